#pragma once
// The script cipher. A script file is AES-CBC ciphertext with PKCS#7 padding of the script's
// UTF-8 text (optionally preceded by a byte-order mark), with no header, length or checksum.
// The key is 16, 24 or 32 bytes, the IV 16. This is obfuscation: it proves nothing about where
// a script came from.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CryptUtils {
 public:
  // Deciphers a script: a leading byte-order mark selects UTF-8, UTF-16 or UTF-32 and is
  // dropped; invalid UTF-8 becomes U+FFFD. Returns UTF-8 without a mark. A cipher error (key or
  // IV size, bad padding, a length that is not a whole number of blocks) is logged as
  // "A Cryptographic error occurred : " + its message and gives none.
  static std::optional<std::vector<uint8_t>> DeCrypt(std::span<const uint8_t> data,
                                                     std::span<const uint8_t> key,
                                                     std::span<const uint8_t> iv);
  // The data read as UTF-8 (invalid sequences become U+FFFD), enciphered; cipher errors as
  // for DeCrypt.
  static std::optional<std::vector<uint8_t>> EnCrypt(std::span<const uint8_t> data,
                                                     std::span<const uint8_t> key,
                                                     std::span<const uint8_t> iv);
};
