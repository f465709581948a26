/*
 * Enciphers text with AES-CBC and deciphers it again, with UTF-8 as the form on both sides.
 * DeCrypt deciphers first and then normalises the plaintext, since the byte-order mark and
 * encoding can only be read once it is clear. EnCrypt repairs invalid UTF-8 before enciphering. A
 * CryptographicError from the cipher becomes a log entry and an empty optional; other exceptions
 * reach the caller.
 */
#include "app/crypto/crypt_utils.h"

#include <cstring>
#include <string>
#include <string_view>

#include "app/crypto/cipher.h"
#include "app/debug_log/d.h"
#include "engine/text/utf.h"

namespace {

using artifact::crypto::BlockCipher;
using artifact::crypto::CryptographicError;

void LogCipherError(const CryptographicError& error) {
  D::LogError("A Cryptographic error occurred : {0}", std::string_view(error.what()));
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The plaintext as UTF-8 without a mark, in place when it already is valid UTF-8.
void ToUtf8(std::vector<uint8_t>& plain) {
  const std::string_view text = AsText(plain);
  const vorta::text::BomInfo bom = vorta::text::DetectBom(text);
  if (bom.encoding == vorta::text::TextEncoding::Utf8) {
    const std::string_view body = text.substr(bom.length);
    if (vorta::text::IsValidUtf8(body)) {
      // The text view points into plain, so it must not be used after this erase. For EF BB BF 41
      // the mark is 3 bytes long and only 41 stays.
      plain.erase(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(bom.length));
      return;
    }
  }
  // Decoding goes to a separate string because text still views plain, which the assign below
  // overwrites.
  const std::string utf8 = vorta::text::DecodeTextWithBom(text);
  plain.assign(utf8.begin(), utf8.end());
}

}  // namespace

std::optional<std::vector<uint8_t>> CryptUtils::DeCrypt(std::span<const uint8_t> data,
                                                        std::span<const uint8_t> key,
                                                        std::span<const uint8_t> iv) {
  std::vector<uint8_t> plain;
  try {
    plain = artifact::crypto::CbcDecrypt(BlockCipher::Aes, key, iv, data);
  } catch (const CryptographicError& error) {
    LogCipherError(error);
    return std::nullopt;
  }
  ToUtf8(plain);
  return plain;
}

std::optional<std::vector<uint8_t>> CryptUtils::EnCrypt(std::span<const uint8_t> data,
                                                        std::span<const uint8_t> key,
                                                        std::span<const uint8_t> iv) {
  try {
    if (vorta::text::IsValidUtf8(AsText(data))) {
      return artifact::crypto::CbcEncrypt(BlockCipher::Aes, key, iv, data);
    }
    // The repaired copy needs a name: AsBytes only views it, so it must live until CbcEncrypt
    // returns.
    const std::string text = vorta::text::SanitizeUtf8(AsText(data));
    return artifact::crypto::CbcEncrypt(BlockCipher::Aes, key, iv, artifact::crypto::AsBytes(text));
  } catch (const CryptographicError& error) {
    LogCipherError(error);
    return std::nullopt;
  }
}
