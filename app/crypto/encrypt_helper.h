#pragma once
// AES-CBC with PKCS#7 under a key derived from a password and a salt: PBKDF2-HMAC-SHA1 over
// the password's UTF-8 and the salt's UTF-16LE (at least 8 bytes), 1,000 iterations; the key is
// the first 32 derived bytes, the IV the first 16 (so the key's start). Kept for the format;
// the fixed derivation gives no real protection.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class EncryptHelper {
 public:
  // Any error (a salt under 8 bytes, bad padding) is written to the engine's error log and
  // gives none.
  static std::optional<std::vector<uint8_t>> Encrypt(std::span<const uint8_t> data,
                                                     std::string_view password,
                                                     std::string_view salt);
  static std::optional<std::vector<uint8_t>> Decrypt(std::span<const uint8_t> data,
                                                     std::string_view password,
                                                     std::string_view salt);
};
