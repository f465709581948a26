#pragma once
// Small stateless helpers shared across the client: bit flags over bytes, money and number
// texts, text encodings, MD5 digests as hexadecimal text and colour tags.
//
// Flags are numbered from 1: flag n is bit n - 1 of a byte, and over a byte array flag n is
// bit (n - 1) mod 8 of byte (n - 1) / 8. "Characters" are UTF-16 code units, as everywhere in
// the client's text handling.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math/color.h"

class CommonUtils {
 public:
  static constexpr std::array<uint8_t, 8> FlagTrueValue = {1, 2, 4, 8, 16, 32, 64, 128};
  static constexpr std::array<uint8_t, 8> FlagFalseValue = {254, 253, 251, 247, 239, 223, 191, 127};

  // False when index lies outside 1..8.
  static bool GetFlag(uint8_t flag, int index);
  // False when index lies outside 1..8 × bytes.size() (an empty span stands for no array).
  static bool GetFlag(std::span<const uint8_t> bytes, int index);
  // Sets or clears the flag in place when index lies in 1..8 × bytes.size(); returns bytes.
  static std::span<uint8_t> SetFlag(std::span<uint8_t> bytes, int index, bool value);
  // The byte with the flag set or cleared; an index outside 1..8 leaves it as it is.
  static uint8_t SetFlag(uint8_t flag, int index, bool value);

  // "0" for zero (and for negative signed values); otherwise digits grouped by three with ','.
  static std::string ToMoneyString(int64_t value);
  static std::string ToMoneyString(int32_t value);
  static std::string ToMoneyString(uint64_t value);
  static std::string ToMoneyString(uint32_t value);
  static std::string ToMoneyString(uint16_t value);
  // The nearest whole number (halves away from zero), grouped the same way; "0" for anything
  // that rounds to 0 or below, and for NaN.
  static std::string ToMoneyString(double value);

  // Decimal text of num, left-padded with '0' to width characters; never cut.
  static std::string PadLeftZero(int64_t num, uint8_t width);

  // UTF-16 little-endian bytes / UTF-8 bytes of the text, no byte-order mark. Text is UTF-8
  // already, so its UTF-8 bytes are its bytes as they are.
  static std::vector<uint8_t> ToBytes(std::string_view text);
  static std::vector<uint8_t> ToUTF8Bytes(std::string_view text);

  // MD5 digest as 32 upper-case hexadecimal digits; text is hashed as its UTF-8 bytes.
  static std::string MD5(std::span<const uint8_t> bytes);
  static std::string MD5(std::string_view text);

  // The first 8 characters; throws std::out_of_range for a shorter text.
  static std::string Get8Char(std::string_view text);
  // The whole text when it has fewer than n characters, else its last n characters.
  // Throws std::out_of_range for a negative n.
  static std::string GetLengthCharFromEnd(std::string_view text, int n);

  // Decimal int32 with optional surrounding white space and sign; 0 when it does not parse or
  // does not fit.
  static int32_t ToInt(std::string_view text);
  // The same parse, nullopt where ToInt falls back to 0.
  static std::optional<int32_t> TryParseInt(std::string_view text);
  // True when every character is '0'..'9' (so also for the empty text).
  static bool IsNumber(std::string_view text);

  // Bytes decoded as UTF-16 little-endian.
  static std::string ToUnicodeString(std::span<const uint8_t> bytes);
  static std::string ToText(std::span<const uint8_t> bytes);
  // Bytes decoded with the platform's default encoding (UTF-8).
  static std::string ToDefaultText(std::span<const uint8_t> bytes);

  // "rrggbb" in lower case; each channel × 255 clamped to 0..255 and truncated. Alpha ignored.
  static std::string ToHex(const vorta::Color& colour);
  // "[rrggbb]text[-]".
  static std::string WithColor(std::string_view text, const vorta::Color& colour);
};
