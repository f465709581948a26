/*
 * Converts between bits, numbers, text and colours without keeping any state. The flag methods
 * share FlagBit for their range check, the money overloads share Grouped, and ToInt and WithColor
 * build on TryParseInt and ToHex. Unusable input mostly gives a neutral result, such as false, "0"
 * or the value unchanged; Get8Char and GetLengthCharFromEnd throw instead.
 */
#include "app/utils/common_utils.h"

#include <cmath>
#include <stdexcept>

#include "app/crypto/cipher.h"
#include "engine/text/format.h"
#include "engine/text/hex.h"
#include "engine/text/utf.h"

namespace {

// The view shares the caller's memory and must not outlive it.
std::string_view AsChars(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<uint8_t> AsBytes(std::string_view text) { return {text.begin(), text.end()}; }

// Flag index (1-based) within `bitCount` bits, or -1.
int64_t FlagBit(int index, int64_t bitCount) {
  // For two bytes (16 bits), index 16 gives bit 15, while 0 and 17 give -1.
  return index >= 1 && index <= bitCount ? index - 1 : -1;
}

template <typename T>
std::string Grouped(T value) {
  // In this pattern # prints no digit for zero, so callers answer "0" themselves. 1234567 becomes
  // 1,234,567.
  return vorta::text::Format("{0:#,#}", value);
}

// The range covers tab, line feed, vertical tab, form feed and carriage return.
bool IsFormatWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Clamping comes before the cast because converting an out-of-range float to a byte is undefined.
// A channel of 0.5 gives 127.5 and so 127.
uint8_t ChannelByte(float channel) {
  const float scaled = channel * 255.0f;
  if (!(scaled > 0.0f)) return 0;  // negative and NaN
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(scaled);
}

}  // namespace

bool CommonUtils::GetFlag(uint8_t flag, int index) {
  const int64_t bit = FlagBit(index, 8);
  return bit >= 0 && (flag & FlagTrueValue[bit]) != 0;
}

bool CommonUtils::GetFlag(std::span<const uint8_t> bytes, int index) {
  const int64_t bit = FlagBit(index, static_cast<int64_t>(bytes.size()) * 8);
  // Index 10 is bit 9: byte 1, mask 2.
  return bit >= 0 && (bytes[bit / 8] & FlagTrueValue[bit % 8]) != 0;
}

std::span<uint8_t> CommonUtils::SetFlag(std::span<uint8_t> bytes, int index, bool value) {
  const int64_t bit = FlagBit(index, static_cast<int64_t>(bytes.size()) * 8);
  if (bit >= 0) {
    uint8_t& b = bytes[bit / 8];
    // Setting ORs in the one bit; clearing ANDs with its complement, so the other seven bits stay.
    b = value ? (b | FlagTrueValue[bit % 8]) : (b & FlagFalseValue[bit % 8]);
  }
  return bytes;
}

uint8_t CommonUtils::SetFlag(uint8_t flag, int index, bool value) {
  const int64_t bit = FlagBit(index, 8);
  if (bit < 0) return flag;
  // Flag 5 with index 2 set gives 7; with index 1 cleared it gives 4.
  return value ? (flag | FlagTrueValue[bit]) : (flag & FlagFalseValue[bit]);
}

std::string CommonUtils::ToMoneyString(int64_t value) { return value <= 0 ? "0" : Grouped(value); }
std::string CommonUtils::ToMoneyString(int32_t value) { return value <= 0 ? "0" : Grouped(value); }
std::string CommonUtils::ToMoneyString(uint64_t value) { return value == 0 ? "0" : Grouped(value); }
std::string CommonUtils::ToMoneyString(uint32_t value) { return value == 0 ? "0" : Grouped(value); }
std::string CommonUtils::ToMoneyString(uint16_t value) { return value == 0 ? "0" : Grouped(value); }
std::string CommonUtils::ToMoneyString(double value) {
  const double whole = std::round(value);
  // Written as a negation so that NaN also ends here; 0.4 rounds to 0, but 0.5 rounds to 1 and
  // goes on.
  if (!(whole >= 1)) return "0";
  // Exact digits while the value fits an int64; beyond that the double's own.
  if (whole < 9.2e18) return Grouped(static_cast<int64_t>(whole));
  // The bound 9.2e18 lies just under the int64 maximum, which keeps the cast above in range.
  // Infinity also comes this way.
  return Grouped(whole);
}

std::string CommonUtils::PadLeftZero(int64_t num, uint8_t width) {
  std::string digits = std::to_string(num);
  // The size test also keeps the unsigned subtraction from wrapping. 42 at width 5 becomes 00042.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::vector<uint8_t> CommonUtils::ToBytes(std::string_view text) {
  // The encoded string may hold zero bytes, which the copy by range keeps.
  return AsBytes(vorta::text::EncodeUtf16LE(text));
}

std::vector<uint8_t> CommonUtils::ToUTF8Bytes(std::string_view text) { return AsBytes(text); }

std::string CommonUtils::MD5(std::span<const uint8_t> bytes) {
  return vorta::text::ToHexString(artifact::crypto::Md5(bytes), vorta::text::HexCase::Upper);
}

std::string CommonUtils::MD5(std::string_view text) {
  return MD5(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string CommonUtils::Get8Char(std::string_view text) {
  auto head = vorta::text::Utf16Substring(text, 0, 8);
  if (!head) throw std::out_of_range("Get8Char: text is shorter than 8 characters");
  return *head;
}

std::string CommonUtils::GetLengthCharFromEnd(std::string_view text, int n) {
  // Checked before the cast below, which would turn a negative n into a huge count.
  if (n < 0) throw std::out_of_range("GetLengthCharFromEnd: negative length");
  const std::size_t length = vorta::text::Utf16Length(text);
  const auto count = static_cast<std::size_t>(n);
  if (length < count) return std::string(text);
  // The start cannot wrap, as length is at least count here: abcdef with n = 4 starts at 2 and
  // gives cdef.
  return *vorta::text::Utf16Substring(text, length - count);
}

int32_t CommonUtils::ToInt(std::string_view text) { return TryParseInt(text).value_or(0); }

std::optional<int32_t> CommonUtils::TryParseInt(std::string_view text) {
  while (!text.empty() && IsFormatWhite(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsFormatWhite(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches empty text, white space alone and a lone sign.
  if (text.empty()) return std::nullopt;
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Testing at each digit keeps long input from overflowing int64. The extra 1 lets 2147483648
    // through, which is valid only with a minus sign; the range test after the loop settles that.
    if (magnitude > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

// True does not promise that ToInt can parse the text: the empty text and 99999999999 both pass.
bool CommonUtils::IsNumber(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string CommonUtils::ToUnicodeString(std::span<const uint8_t> bytes) {
  return vorta::text::DecodeText(AsChars(bytes), vorta::text::TextEncoding::Utf16LE);
}

// This reads UTF-16; UTF-8 bytes belong in ToDefaultText.
std::string CommonUtils::ToText(std::span<const uint8_t> bytes) { return ToUnicodeString(bytes); }

std::string CommonUtils::ToDefaultText(std::span<const uint8_t> bytes) {
  return vorta::text::SanitizeUtf8(AsChars(bytes));
}

std::string CommonUtils::ToHex(const vorta::Color& colour) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (float channel : {colour.r, colour.g, colour.b}) {
    const uint8_t b = ChannelByte(channel);
    // High half first, so red 1, green 0.5 and blue 0 give ff7f00.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string CommonUtils::WithColor(std::string_view text, const vorta::Color& colour) {
  // The text goes in as an argument, so braces in it are not read as placeholders.
  return vorta::text::Format("[{0}]{1}[-]", ToHex(colour), text);
}
