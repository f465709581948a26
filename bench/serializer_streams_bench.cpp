// The memory writer and reader against hand-written memcpy code: 10 million mixed integers and
// 1 million short texts, each written and read back once per iteration. The ratio of the
// stream figure to the hand figure is the cost of the stream layer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "serializer/streams/memory_reader.h"
#include "serializer/streams/memory_writer.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Memory;

// Runs the same values through the stream classes and through a bare cursor over a byte array.
// WriteMixed and ReadMixed are templates so that both sides share one pattern of widths. Each
// iteration rewinds, writes everything, rewinds again and reads everything back. Sums and text
// lengths are handed to DoNotOptimize, which keeps the compiler from dropping the reads.
constexpr int kInts = 10'000'000;
constexpr int kTexts = 1'000'000;

// Only 5,000 texts differ, "item-0" to "item-4999", so lengths run from 6 to 9 characters. The
// benchmarks call this before their loops, which keeps the building out of the timing.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (int i = 0; i < kTexts; ++i) {
      std::string text = "item-";
      text += std::to_string(i % 5000);
      t.push_back(std::move(text));
    }
    return t;
  }();
  return texts;
}

// One of four widths by index, as a record of mixed fields would have them.
template <class W>
void WriteMixed(W& w, int i) {
  // The low two bits pick the width, and the narrow casts keep only the low bits of the index: 200
  // goes to case 0 and is written as int8_t -56. Reader and writer need only agree on the index.
  switch (i & 3) {
    case 0: w.Write(int8_t(i)); break;
    case 1: w.Write(int16_t(i)); break;
    case 2: w.Write(int32_t(i)); break;
    default: w.Write(int64_t(i)); break;
  }
}

// Has to be called with the same indexes in the same order as WriteMixed, because the width is not
// stored in the data. Narrow values are widened with their sign.
template <class R>
int64_t ReadMixed(R& r, int i) {
  switch (i & 3) {
    case 0: return r.ReadInt8();
    case 1: return r.ReadInt16();
    case 2: return r.ReadInt32();
    default: return r.ReadInt64();
  }
}

// The hand code: a cursor over a fixed array with one bounds check per value.
struct Hand {
  // The array gets its full size here and never grows; running past it throws.
  explicit Hand(size_t capacity) : data(capacity) {}
  std::vector<uint8_t> data;
  size_t pos = 0;
  template <class T>
  void Write(T v) {
    if (pos + sizeof v > data.size()) throw std::overflow_error("Write");
    // memcpy is used because values are packed without padding: the first four mixed values start
    // at 0, 1, 3 and 7, so a typed pointer would often be misaligned.
    std::memcpy(data.data() + pos, &v, sizeof v);
    pos += sizeof v;
  }
  template <class T>
  T Read() {
    if (pos + sizeof(T) > data.size()) throw std::overflow_error("Read");
    T v;
    std::memcpy(&v, data.data() + pos, sizeof v);
    pos += sizeof v;
    return v;
  }
  // These carry the names of the stream reader's methods, so ReadMixed compiles against either.
  int8_t ReadInt8() { return Read<int8_t>(); }
  int16_t ReadInt16() { return Read<int16_t>(); }
  int32_t ReadInt32() { return Read<int32_t>(); }
  int64_t ReadInt64() { return Read<int64_t>(); }
  // Stores a 16-bit length, then two bytes per character with the second one zero; "item-7" takes
  // 2 + 12 = 14 bytes. The length must fit in 16 bits, so a text may have at most 65,535
  // characters.
  void WriteText(const std::string& s) {
    Write(uint16_t(s.size()));
    // One check covers the whole text, which lets the loop below store bytes without testing each
    // one.
    if (pos + 2 * s.size() > data.size()) throw std::overflow_error("Write");
    for (char c : s) {
      data[pos++] = uint8_t(c);
      data[pos++] = 0;
    }
  }
  // Takes the first byte of each pair and passes over the second, so it restores only what
  // WriteText wrote.
  std::string ReadText() {
    const size_t n = Read<uint16_t>();
    if (pos + 2 * n > data.size()) throw std::overflow_error("Read");
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(data[pos + 2 * i]);
    pos += 2 * n;
    return s;
  }
};

// Four consecutive values take 1 + 2 + 4 + 8 = 15 bytes, giving 37,500,000 in all. The division is
// exact because kInts is a multiple of four.
constexpr int32_t kIntBytes = kInts / 4 * 15;
// Allows 32 bytes per text, while the hand layout needs at most 2 + 2 * 9 = 20.
constexpr int32_t kTextBytes = kTexts * 2 * 16;

void BM_StreamInts(benchmark::State& state) {
  LittleEndianMemoryWriter writer(kIntBytes);
  LittleEndianMemoryReader reader;
  IWriter& w = writer;
  IReader& r = reader;
  for (auto _ : state) {
    w.Seek(0, SeekFlag::Begin);
    for (int i = 0; i < kInts; ++i) WriteMixed(w, i);
    // Done after writing, so that the reader's limit is the length just written.
    reader.SetBuffer(writer.Buffer());
    reader.SetBufferSize(int32_t(writer.Length()));
    r.Seek(0, SeekFlag::Begin);
    // 64 bits are needed: the four-byte values alone add up to about 12.5 trillion.
    int64_t sum = 0;
    for (int i = 0; i < kInts; ++i) sum += ReadMixed(r, i);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_StreamInts)->Unit(benchmark::kMillisecond);

void BM_HandInts(benchmark::State& state) {
  Hand h(kIntBytes);
  for (auto _ : state) {
    h.pos = 0;
    for (int i = 0; i < kInts; ++i) WriteMixed(h, i);
    // Writing and reading share one cursor, so without this second reset the first read would
    // start at the end of the data and throw.
    h.pos = 0;
    int64_t sum = 0;
    for (int i = 0; i < kInts; ++i) sum += ReadMixed(h, i);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_HandInts)->Unit(benchmark::kMillisecond);

void BM_StreamTexts(benchmark::State& state) {
  const auto& texts = Texts();
  LittleEndianMemoryWriter writer(kTextBytes);
  LittleEndianMemoryReader reader;
  IWriter& w = writer;
  IReader& r = reader;
  for (auto _ : state) {
    w.Seek(0, SeekFlag::Begin);
    for (const auto& t : texts) w.Write(t);
    reader.SetBuffer(writer.Buffer());
    reader.SetBufferSize(int32_t(writer.Length()));
    r.Seek(0, SeekFlag::Begin);
    // Adding up the lengths gives every text read a use, at little cost beside the read itself.
    size_t total = 0;
    for (int i = 0; i < kTexts; ++i) total += r.ReadString().size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_StreamTexts)->Unit(benchmark::kMillisecond);

void BM_HandTexts(benchmark::State& state) {
  const auto& texts = Texts();
  Hand h(kTextBytes);
  for (auto _ : state) {
    h.pos = 0;
    for (const auto& t : texts) h.WriteText(t);
    h.pos = 0;
    size_t total = 0;
    for (int i = 0; i < kTexts; ++i) total += h.ReadText().size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_HandTexts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
