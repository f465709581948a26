/*
 * Enciphers or deciphers a buffer with AES-CBC under a key stretched from a password and salt.
 * Both public methods go through one routine, so the two directions share the same derivation and
 * stay each other's inverse. The key is derived afresh on each call and wiped once the cipher has
 * run or has raised a CryptographicError.
 */
#include "app/crypto/encrypt_helper.h"

#include <string>

#include "app/crypto/cipher.h"
#include "engine/log/engine_log.h"
#include "engine/text/utf.h"

namespace {

using artifact::crypto::CryptographicError;
using artifact::crypto::Direction;

// The iteration count and the sizes below shape the derived key, so changing one makes existing
// ciphertext undecipherable.
constexpr int kIterations = 1000;
constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 16;
constexpr size_t kMinSaltBytes = 8;

std::optional<std::vector<uint8_t>> Run(Direction direction, std::span<const uint8_t> data,
                                        std::string_view password, std::string_view salt) {
  // Declared outside the try so that the handler can wipe it too; it is still empty when the salt
  // is refused.
  std::vector<uint8_t> key;
  try {
    const std::string salt_bytes = vorta::text::EncodeUtf16LE(salt);
    // The limit counts encoded bytes, not characters: "salt" gives 8 bytes and passes, "abc" gives
    // 6 and is refused.
    if (salt_bytes.size() < kMinSaltBytes) {
      throw CryptographicError("the salt is shorter than 8 bytes");
    }
    key = artifact::crypto::Pbkdf2HmacSha1(artifact::crypto::AsBytes(password),
                                           artifact::crypto::AsBytes(salt_bytes), kIterations,
                                           kKeySize);
    // This is a view of the key's start, not a copy, so the key may be cleared only after the
    // cipher has run.
    const std::span<const uint8_t> iv(key.data(), kIvSize);
    std::vector<uint8_t> out =
        direction == Direction::Encrypt
            ? artifact::crypto::CbcEncrypt(artifact::crypto::BlockCipher::Aes, key, iv, data)
            : artifact::crypto::CbcDecrypt(artifact::crypto::BlockCipher::Aes, key, iv, data);
    artifact::crypto::SecureClear(key);
    return out;
  } catch (const CryptographicError& error) {
    artifact::crypto::SecureClear(key);
    vorta::EngineLog::Error(std::string("EncryptHelper: ") + error.what());
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> EncryptHelper::Encrypt(std::span<const uint8_t> data,
                                                           std::string_view password,
                                                           std::string_view salt) {
  return Run(Direction::Encrypt, data, password, salt);
}

std::optional<std::vector<uint8_t>> EncryptHelper::Decrypt(std::span<const uint8_t> data,
                                                           std::string_view password,
                                                           std::string_view salt) {
  return Run(Direction::Decrypt, data, password, salt);
}
