/*
 * Converts between UTF-8, UTF-16 and UTF-32, replacing malformed input with U+FFFD instead of
 * failing. UTF-8 input goes through one decoder, which reads a code point and moves the position
 * on; validation, counting and conversion are loops around it. UTF-8 output that needs building
 * goes through one encoder, which refuses to write surrogates or values out of range. Byte input
 * in other encodings is first assembled into units and then takes the same path.
 */
#include "engine/text/utf.h"

namespace vorta::text {
namespace {

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Appends the code units of text into `out` one code point at a time.
template <typename Sink>
void ForEachCodePoint(std::string_view text, Sink&& sink) {
  // Ends for any input because each decode moves pos forward by at least one byte.
  std::size_t pos = 0;
  while (pos < text.size()) sink(DecodeUtf8(text, pos));
}

std::size_t Utf16Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

}  // namespace

// The caller must ensure pos < text.size(), since the lead byte is read unchecked. Later bytes are
// checked against the end.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. They fall to
  // the last branch together with stray continuation bytes and leads above 0xF4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    // After 0xE0 a smaller byte would encode a value below U+0800, which belongs in two bytes. The
    // 0xF0 limit below does the same for values under U+10000.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    ++pos;
    return kReplacementChar;
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= text.size() || byte(i) < lo || byte(i) > hi) {
      // Stops on the offending byte without consuming it, so it is decoded afresh. In E2 82 41 the
      // first two bytes give one U+FFFD and the 41 is still read as "A".
      pos = i;
      return kReplacementChar;
    }
    // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | (byte(i) & 0x3F);
    // Only the first continuation byte has a narrowed range.
    lo = 0x80;
    hi = 0xBF;
  }
  pos = i;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Keeps the output valid UTF-8 whatever value is passed in.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // U+1F600 becomes F0 9F 98 80: the top three bits are 0, then come the groups 0x1F, 0x18 and
    // 0.
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string SanitizeUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a hint: one bad byte grows to three, so the string may still have to reallocate.
  out.reserve(bytes.size() + 8);
  ForEachCodePoint(bytes, [&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    // The decoder returns U+FFFD both for an error and for that character itself, so the consumed
    // bytes tell them apart.
    if (DecodeUtf8(bytes, pos) == kReplacementChar &&
        bytes.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, because no sequence yields more units than it has bytes; four bytes give
  // two.
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp) {
    if (cp >= 0x10000) {
      // The 20 bits left after the subtraction are split in half: U+1F600 leaves 0xF600, giving
      // 0xD83D and 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  });
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Skips the low half just used; otherwise it would be read again as a lone surrogate.
      ++i;
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t n = 0;
  // Uses the same decoder as Utf8ToUtf16, so the count equals the length of that result without
  // building it.
  ForEachCodePoint(text, [&](char32_t cp) { n += Utf16Units(cp); });
  return n;
}

std::optional<std::string> Utf16Substring(std::string_view text, std::size_t start,
                                          std::size_t length) {
  const std::u16string units = Utf8ToUtf16(text);
  // Subtracting after the start check avoids the overflow that start + length could have.
  if (start > units.size() || length > units.size() - start) return std::nullopt;
  return Utf16ToUtf8(std::u16string_view(units).substr(start, length));
}

std::optional<std::string> Utf16Substring(std::string_view text, std::size_t start) {
  const std::size_t total = Utf16Length(text);
  if (start > total) return std::nullopt;
  return Utf16Substring(text, start, total - start);
}

BomInfo DetectBom(std::string_view b) {
  if (b.starts_with(kUtf8Bom)) return {TextEncoding::Utf8, 3};
  // The four-byte marks must come before the two-byte ones, since FF FE 00 00 also begins with the
  // UTF-16LE mark. The explicit length keeps the zero bytes in the view.
  if (b.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return {TextEncoding::Utf32LE, 4};
  if (b.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return {TextEncoding::Utf32BE, 4};
  if (b.starts_with("\xFF\xFE")) return {TextEncoding::Utf16LE, 2};
  if (b.starts_with("\xFE\xFF")) return {TextEncoding::Utf16BE, 2};
  return {TextEncoding::Utf8, 0};
}

std::string DecodeText(std::string_view bytes, TextEncoding encoding) {
  const auto at = [&](std::size_t i) -> char32_t { return static_cast<unsigned char>(bytes[i]); };
  switch (encoding) {
    case TextEncoding::Utf8: return SanitizeUtf8(bytes);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
      const bool le = encoding == TextEncoding::Utf16LE;
      std::u16string units;
      units.reserve(bytes.size() / 2);
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(
            static_cast<char16_t>(le ? at(i) | (at(i + 1) << 8) : (at(i) << 8) | at(i + 1)));
      }
      // Converts only after all units are collected, so that surrogate pairs can be joined.
      std::string out = Utf16ToUtf8(units);
      if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacementChar);
      return out;
    }
    case TextEncoding::Utf32LE:
    case TextEncoding::Utf32BE: {
      const bool le = encoding == TextEncoding::Utf32LE;
      std::string out;
      std::size_t i = 0;
      for (; i + 3 < bytes.size(); i += 4) {
        const char32_t cp = le ? at(i) | (at(i + 1) << 8) | (at(i + 2) << 16) | (at(i + 3) << 24)
                               : (at(i) << 24) | (at(i + 1) << 16) | (at(i + 2) << 8) | at(i + 3);
        AppendUtf8(out, cp);  // out of range or surrogate: U+FFFD
      }
      // One to three leftover bytes become a single U+FFFD.
      if (i < bytes.size()) AppendUtf8(out, kReplacementChar);
      return out;
    }
  }
  return {};
}

std::string DecodeTextWithBom(std::string_view bytes) {
  const BomInfo bom = DetectBom(bytes);
  // The mark was matched at the start, so its length never exceeds the input and substr cannot
  // throw.
  return DecodeText(bytes.substr(bom.length), bom.encoding);
}

std::string EncodeUtf16LE(std::string_view text) {
  std::string out;
  for (char16_t u : Utf8ToUtf16(text)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

}  // namespace vorta::text
