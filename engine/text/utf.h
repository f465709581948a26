#pragma once
// UTF-8 / UTF-16 helpers. Text is UTF-8 std::string everywhere; where a caller counts characters
// it means UTF-16 code units, so counts and substrings here are in code units. Decoding never
// fails: each maximal invalid UTF-8 subsequence, and each unpaired surrogate, becomes U+FFFD.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorta::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one code point at `pos` and advances `pos`; invalid input yields U+FFFD and advances
// past the maximal invalid subsequence (at least one byte).
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);

// Valid UTF-8 copy of arbitrary bytes.
std::string SanitizeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Number of UTF-16 code units of the (sanitized) text.
std::size_t Utf16Length(std::string_view text);
// The code units [start, start + length) as UTF-8; nullopt when start > length of the text or
// the range runs past its end. A surrogate half left at a cut becomes U+FFFD.
std::optional<std::string> Utf16Substring(std::string_view text, std::size_t start,
                                          std::size_t length);
std::optional<std::string> Utf16Substring(std::string_view text, std::size_t start);

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

struct BomInfo {
  BomInfo(TextEncoding e, std::size_t n) : encoding(e), length(n) {}
  TextEncoding encoding;
  std::size_t length;  // bytes of the mark; 0 when there is none
};

// Byte-order mark at the start of `bytes`; without one: UTF-8, length 0.
BomInfo DetectBom(std::string_view bytes);

// Bytes in the given encoding as UTF-8 (no mark added or removed).
std::string DecodeText(std::string_view bytes, TextEncoding encoding);
// Bytes as text: a leading mark selects the encoding and is dropped; without one, UTF-8.
std::string DecodeTextWithBom(std::string_view bytes);
// UTF-8 text as UTF-16LE bytes, no mark.
std::string EncodeUtf16LE(std::string_view text);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace vorta::text
