/*
 * Both generators draw from a 64-bit Mersenne Twister, whose output the C++ standard fixes, and
 * reduce it with plain remainders, so a seed gives the same bytes on any platform. Adding,
 * removing or reordering draws changes the data that follows.
 */
#include "testing/mixed_data.h"

#include <algorithm>
#include <array>
#include <random>
#include <string_view>

namespace testing_support {

std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t v = rng();
    // Shifts take the low byte first whatever the machine's byte order. For size 10 the second
    // draw supplies only two bytes.
    for (size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return out;
}

std::vector<uint8_t> MixedData(size_t size, uint64_t seed) {
  static constexpr std::array<std::string_view, 12> kWords = {
      "bundle ", "texture ", "mesh ",    "the ",     "scene ", "player ",
      "quest ",  "sword ",   "{\"id\":", "\"name\"", ", ",     "\n"};
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    // Between 256 and 4351 bytes; runs and noise use half of it.
    const size_t piece = 256 + rng() % 4096;
    switch (rng() % 4) {
      case 0: {  // word text
        const size_t end = out.size() + piece;
        while (out.size() < end) {
          const auto w = kWords[rng() % kWords.size()];
          out.insert(out.end(), w.begin(), w.end());
        }
        break;
      }
      case 1: {  // records: an index, a slowly changing value, a flag word
        const uint32_t base = static_cast<uint32_t>(rng());
        // A record takes 12 bytes, so a piece of 256 gives 21 records, or 252 bytes.
        for (uint32_t i = 0; i < piece / 12; ++i) {
          const uint32_t fields[3] = {i, base + i * 3, 0x00010000u * (i % 4)};
          for (uint32_t f : fields) {
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(f >> (8 * k)));
          }
        }
        break;
      }
      case 2:  // a run
        out.insert(out.end(), piece / 2, static_cast<uint8_t>(rng()));
        break;
      default: {  // noise
        const auto noise = RandomBytes(piece / 2, rng());
        out.insert(out.end(), noise.begin(), noise.end());
        break;
      }
    }
  }
  // The last piece may overshoot the requested size, so the surplus is cut off.
  out.resize(size);
  return out;
}

}  // namespace testing_support
