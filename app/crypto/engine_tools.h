#pragma once
// Cipher, compression, digest, marshalling, date and bit helpers.
//
// DES text cipher (the log line cipher): DES-CBC with PKCS#7 padding over the UTF-8 bytes of
// the text; the key is the UTF-8 of the first 8 characters (UTF-16 code units) of the key text,
// which must come to exactly 8 bytes; the IV is Keys. The stored form is standard Base64 with
// "=" padding and no line breaks. Any failure returns the input text unchanged.
//
// zlib helpers use the zlib format (RFC 1950) at zlib's default level and return none on error.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/io/stream.h"
#include "engine/text/date_time.h"

namespace KREngine::Memory {

class EngineTools {
 public:
  // IV of the DES text cipher, a build setting.
  static const std::array<uint8_t, 8> Keys;

  static std::string EncryptDES(std::string_view text, std::string_view key);
  static std::string DecryptDES(std::string_view text, std::string_view key);
  // The same under another IV (8 bytes), for tools and tests that bring their own.
  static std::string EncryptDES(std::string_view text, std::string_view key,
                                std::span<const uint8_t> iv);
  static std::string DecryptDES(std::string_view text, std::string_view key,
                                std::span<const uint8_t> iv);

  // DES-CBC with PKCS#7 of a whole file into another, with the caller's 8-byte key and IV. The
  // output is created or replaced once complete; on an error it is left as it was. Errors
  // raise (vorta::IoError, CryptographicError).
  static void EncryptData(const std::string& inPath, const std::string& outPath,
                          std::span<const uint8_t> key, std::span<const uint8_t> iv);
  static void DecryptData(const std::string& inPath, const std::string& outPath,
                          std::span<const uint8_t> key, std::span<const uint8_t> iv);

  // Copies the source from its position to its end in pieces of up to pieceSize bytes (2,000
  // unless given), then flushes the target. Errors raise.
  static void CopyStream(vorta::Stream& source, vorta::Stream& target);
  static void CopyStream(vorta::Stream& source, vorta::Stream& target, size_t pieceSize);

  // zlib compression or inflation of everything left in the source into a new memory stream
  // positioned at its end; null on any error.
  static std::unique_ptr<vorta::MemoryStream> CompressStream(vorta::Stream& source);
  static std::unique_ptr<vorta::MemoryStream> DecompressStream(vorta::Stream& source);
  static std::optional<std::vector<uint8_t>> CompressBytes(std::span<const uint8_t> bytes);
  static std::optional<std::vector<uint8_t>> DeCompressBytes(std::span<const uint8_t> bytes);

  // 32 lower-case hexadecimal digits.
  static std::string CalculateMD5Hash(std::span<const uint8_t> bytes);

  // The record's bytes in its declared layout.
  template <typename T>
  static std::vector<uint8_t> StructToBytes(const T& record) {
    static_assert(std::is_trivially_copyable_v<T>, "StructToBytes needs a plain record");
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
  }
  // A record filled from the first sizeof(T) bytes; raises std::out_of_range when there are
  // fewer.
  template <typename T>
  static T BytesToStruct(std::span<const uint8_t> bytes) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>,
                  "BytesToStruct needs a plain record");
    if (bytes.size() < sizeof(T)) {
      throw std::out_of_range("BytesToStruct: " + std::to_string(bytes.size()) +
                              " bytes for a record of " + std::to_string(sizeof(T)));
    }
    T record;
    std::memcpy(&record, bytes.data(), sizeof(T));
    return record;
  }

  // Day counts since 1899-12-30 00:00, the time of day as the fraction: ticks =
  // (days + 693,593) x 864,000,000,000, truncated toward zero. Raises std::out_of_range for
  // NaN or a count outside the date-time range.
  static vorta::DateTime DayCountToDateTime(double days);
  static double DateTimeToDayCount(const vorta::DateTime& time);

  // The bit number is taken modulo 32; a number of 8 or more leaves the value unchanged (Set)
  // or gives false (Get).
  static uint8_t SetBitsBoolean(uint8_t value, uint8_t bit, bool flag);
  static bool GetBitsBoolean(uint8_t value, uint8_t bit);

  static std::string GetMacAddress() { return "00-00-00-00-00-00"; }

  // Exchange bit 0 of the first byte with bit 0 of the last, in place, and return the same
  // bytes; applying either twice restores them. An empty span stays empty.
  static std::span<uint8_t> EncryptionBytes(std::span<uint8_t> bytes);
  static std::span<uint8_t> DecryptionBytes(std::span<uint8_t> bytes) {
    return EncryptionBytes(bytes);
  }
};

}  // namespace KREngine::Memory
