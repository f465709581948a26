/*
 * Converts between UTF-8 text and UTF-16 units laid out low byte first, working directly on the
 * caller's buffers. A caller can size its buffer with Utf16UnitCount and fill it with
 * StoreUtf16LE; AppendUtf16LE goes the other way. ASCII is handled inline, and only other
 * characters go through the engine's text functions.
 */
#include "serializer/streams/utf16_units.h"

#include "engine/text/utf.h"

namespace Kestrune::Serializer {

size_t Utf16UnitCount(std::string_view text) {
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<uint8_t>(text[ascii]) < 0x80) ++ascii;
  if (ascii == text.size()) return ascii;
  return ascii + vorta::text::Utf16Length(text.substr(ascii));
}

size_t StoreUtf16LE(std::string_view text, uint8_t* out, size_t maxUnits) {
  size_t units = 0, pos = 0;
  auto put = [&](char32_t u) {
    out[2 * units] = uint8_t(u);
    out[2 * units + 1] = uint8_t(u >> 8);
    ++units;
  };
  while (units < maxUnits && pos < text.size()) {
    const auto byte = static_cast<uint8_t>(text[pos]);
    if (byte < 0x80) {
      put(byte);
      ++pos;
      continue;
    }
    char32_t cp = vorta::text::DecodeUtf8(text, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // U+1D11E leaves 0xD11E after the subtraction, giving D834 here and DD1E below.
      put(0xD800 + (cp >> 10));
      if (units < maxUnits) put(0xDC00 + (cp & 0x3FF));  // a cut may leave the first half alone
    } else {
      put(cp);
    }
  }
  return units;
}

void AppendUtf16LE(const uint8_t* in, size_t units, std::string& out, bool dropNul) {
  // ASCII runs, the common case, go straight into the result.
  const size_t start = out.size();
  out.resize(start + units);
  size_t i = 0;
  for (; i < units; ++i) {
    const uint8_t lo = in[2 * i];
    // The first unit that is not plain ASCII, or is a zero to be dropped, ends the fast loop; the
    // loop below resumes at that same unit.
    if (in[2 * i + 1] != 0 || lo >= 0x80 || (lo == 0 && dropNul)) break;
    out[start + i] = char(lo);
  }
  // Cuts off the part of the guessed size that the fast loop did not fill.
  out.resize(start + i);
  if (i == units) return;
  for (; i < units; ++i) {
    char32_t u = char32_t(in[2 * i]) | char32_t(in[2 * i + 1]) << 8;
    if (u < 0x80) {
      if (u != 0 || !dropNul) out.push_back(char(u));
      continue;
    }
    // The bound on i keeps a first half in last place from reading past the input.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t low = char32_t(in[2 * i + 2]) | char32_t(in[2 * i + 3]) << 8;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        vorta::text::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = vorta::text::kReplacementChar;
    vorta::text::AppendUtf8(out, u);
  }
}

}  // namespace Kestrune::Serializer
