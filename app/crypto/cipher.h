#pragma once
// The standard primitives under the client's ciphers, over raw bytes: AES and DES in CBC mode
// with PKCS#7 padding or none, PBKDF2 with HMAC-SHA1, MD5 (at once or in pieces), and Base64
// (RFC 4648, "=" padding, no line breaks).
//
// Everything runs in a library context of our own with OpenSSL's "default" and "legacy"
// providers; single DES exists only in the legacy one. When that provider cannot be loaded, the
// first use of this unit writes the fact once to the engine log at error level, and every DES
// transform then raises.
//
// Thread-safe: no shared mutable state after the first use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace artifact::crypto {

// A cipher refused its input: a key or IV of the wrong size, a length that is not a whole
// number of blocks, bad padding, or an unavailable algorithm.
class CryptographicError : public std::runtime_error {
 public:
  explicit CryptographicError(const std::string& what) : std::runtime_error(what) {}
};

enum class BlockCipher {
  Aes,  // 128-bit blocks; 16, 24 or 32-byte keys
  Des,  // 64-bit blocks; 8-byte keys
};

enum class Direction { Encrypt, Decrypt };

enum class Padding {
  Pkcs7,  // the output of encryption is rounded up to the next block, a whole block added
  None,   // the data must be a whole number of blocks, in both directions
};

size_t BlockSize(BlockCipher cipher);

// One CBC transform, fed in pieces. Every call raises CryptographicError on failure; after
// Final the transform is spent.
class CbcTransform {
 public:
  CbcTransform(BlockCipher cipher, Direction direction, std::span<const uint8_t> key,
               std::span<const uint8_t> iv, Padding padding = Padding::Pkcs7);
  ~CbcTransform();
  CbcTransform(const CbcTransform&) = delete;
  CbcTransform& operator=(const CbcTransform&) = delete;

  // Appends the output for `input` to `out`.
  void Update(std::span<const uint8_t> input, std::vector<uint8_t>& out);
  // Appends the last output (the padded block, or the unpadded end) to `out`.
  void Final(std::vector<uint8_t>& out);

 private:
  void* ctx_;  // EVP_CIPHER_CTX
  BlockCipher cipher_;
  Direction direction_;
  Padding padding_;
  size_t fed_ = 0;
};

// Whole-buffer forms of CbcTransform.
std::vector<uint8_t> CbcEncrypt(BlockCipher cipher, std::span<const uint8_t> key,
                                std::span<const uint8_t> iv, std::span<const uint8_t> data,
                                Padding padding = Padding::Pkcs7);
std::vector<uint8_t> CbcDecrypt(BlockCipher cipher, std::span<const uint8_t> key,
                                std::span<const uint8_t> iv, std::span<const uint8_t> data,
                                Padding padding = Padding::Pkcs7);

// `length` bytes of PBKDF2-HMAC-SHA1; raises CryptographicError when the primitive fails.
std::vector<uint8_t> Pbkdf2HmacSha1(std::span<const uint8_t> password,
                                    std::span<const uint8_t> salt, int iterations, size_t length);

std::array<uint8_t, 16> Md5(std::span<const uint8_t> data);

// MD5 fed in pieces: Update any number of times, then Final, which returns the digest of
// everything fed since the last Final or Reset and starts the next digest. Reset drops what
// was fed. Raises CryptographicError when MD5 is unavailable. One digest per object: give each
// digest in progress its own.
class Md5Hasher {
 public:
  Md5Hasher();
  ~Md5Hasher();
  Md5Hasher(Md5Hasher&& other) noexcept;
  Md5Hasher& operator=(Md5Hasher&& other) noexcept;
  Md5Hasher(const Md5Hasher&) = delete;
  Md5Hasher& operator=(const Md5Hasher&) = delete;

  void Update(std::span<const uint8_t> data);
  std::array<uint8_t, 16> Final();
  void Reset();

 private:
  void* ctx_;  // EVP_MD_CTX
};

std::string Base64Encode(std::span<const uint8_t> data);
// Strict: the standard alphabet only, no white space, a length that is a multiple of 4, at
// most two "=" and only at the end. nullopt otherwise.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// Overwrites key material with zeros in a way the compiler keeps.
void SecureClear(std::span<uint8_t> bytes);

// Whether DES is available (the legacy provider loaded).
bool DesAvailable();

inline std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace artifact::crypto
