/*
 * Wraps OpenSSL's EVP interface in objects that own their contexts and report failure by
 * CryptographicError. One Library object, built on first use, supplies the fetched cipher and
 * digest algorithms to CbcTransform and the MD5 code. A CbcTransform takes key and IV in its
 * constructor, counts the bytes given to Update, and uses that count in Final to check the length;
 * the whole-buffer functions run these steps in that order. Base64 encoding goes through OpenSSL,
 * while decoding is done here by hand.
 */
#include "app/crypto/cipher.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>

#include "engine/log/engine_log.h"

namespace artifact::crypto {
namespace {

// The library context and the algorithms fetched from it, made once and kept for the life of
// the process (so callers running during static destruction still find it).
class Library {
 public:
  // Each step needs the one before it, and a failure leaves the later pointers null, which is how
  // Cipher, Md5 and HasDes report what is missing. The context is tested first because OpenSSL
  // takes a null context to mean its default one, and the providers would be loaded there.
  Library() {
    ctx_ = OSSL_LIB_CTX_new();
    if (ctx_ != nullptr) {
      default_ = OSSL_PROVIDER_load(ctx_, "default");
      legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
    }
    if (default_ != nullptr) {
      aes128_ = EVP_CIPHER_fetch(ctx_, "AES-128-CBC", nullptr);
      aes192_ = EVP_CIPHER_fetch(ctx_, "AES-192-CBC", nullptr);
      aes256_ = EVP_CIPHER_fetch(ctx_, "AES-256-CBC", nullptr);
      md5_ = EVP_MD_fetch(ctx_, "MD5", nullptr);
    }
    if (legacy_ != nullptr) des_ = EVP_CIPHER_fetch(ctx_, "DES-CBC", nullptr);
    // Failed loads and fetches leave entries in the thread's OpenSSL error queue, where later code
    // could mistake them for its own.
    ERR_clear_error();
    // Testing the cipher and not the provider covers both a failed load and a failed fetch.
    if (des_ == nullptr) {
      vorta::EngineLog::Error(
          "OpenSSL legacy provider could not be loaded: DES ciphers are unavailable");
    }
    if (aes128_ == nullptr || md5_ == nullptr) {
      vorta::EngineLog::Error(
          "OpenSSL default provider could not be loaded: AES and MD5 are "
          "unavailable");
    }
  }

  // Null means there is no algorithm for this cipher and key size, for example AES with 20 bytes.
  // CbcTransform turns that into an exception.
  const EVP_CIPHER* Cipher(BlockCipher cipher, size_t key_size) const {
    if (cipher == BlockCipher::Des) return key_size == 8 ? des_ : nullptr;
    switch (key_size) {
      case 16: return aes128_;
      case 24: return aes192_;
      case 32: return aes256_;
      default: return nullptr;
    }
  }
  const EVP_MD* Md5() const { return md5_; }
  OSSL_LIB_CTX* Context() const { return ctx_; }
  bool HasDes() const { return des_ != nullptr; }

 private:
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  EVP_CIPHER* aes128_ = nullptr;
  EVP_CIPHER* aes192_ = nullptr;
  EVP_CIPHER* aes256_ = nullptr;
  EVP_CIPHER* des_ = nullptr;
  EVP_MD* md5_ = nullptr;
};

// C++ runs the initialisation of a local static once even when several threads arrive together, so
// the others wait for the first to finish. The object is never deleted, so no destructor runs at
// exit.
const Library& Lib() {
  static const Library* library = new Library();
  return *library;
}

const char* CipherName(BlockCipher cipher) { return cipher == BlockCipher::Des ? "DES" : "AES"; }

// The header stores the context as void* and so needs no OpenSSL include; this cast restores the
// type.
EVP_CIPHER_CTX* Ctx(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }

// OpenSSL's lengths are int.
constexpr size_t kMaxPiece = 1u << 30;

}  // namespace

size_t BlockSize(BlockCipher cipher) { return cipher == BlockCipher::Des ? 8 : 16; }

// Checks all sizes before creating the context. When a constructor throws, the destructor does not
// run, so a failed initialisation has to free the context here.
CbcTransform::CbcTransform(BlockCipher cipher, Direction direction, std::span<const uint8_t> key,
                           std::span<const uint8_t> iv, Padding padding)
    : ctx_(nullptr), cipher_(cipher), direction_(direction), padding_(padding) {
  const Library& lib = Lib();
  // Has to come before the lookup: a missing DES algorithm also gives null there and would be
  // reported as a bad key size.
  if (cipher == BlockCipher::Des && !lib.HasDes()) {
    throw CryptographicError("DES is not available: the legacy provider is not loaded");
  }
  const EVP_CIPHER* algorithm = lib.Cipher(cipher, key.size());
  if (algorithm == nullptr) {
    throw CryptographicError(std::string("key size not valid for ") + CipherName(cipher));
  }
  // OpenSSL receives only a pointer to the IV, so a shorter one would be read past its end.
  if (iv.size() != BlockSize(cipher)) {
    throw CryptographicError(std::string("initialisation vector size not valid for ") +
                             CipherName(cipher));
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) throw CryptographicError("out of memory for a cipher context");
  ctx_ = ctx;
  if (EVP_CipherInit_ex2(ctx, algorithm, key.data(), iv.data(),
                         direction == Direction::Encrypt ? 1 : 0, nullptr) != 1) {
    ERR_clear_error();
    EVP_CIPHER_CTX_free(ctx);
    ctx_ = nullptr;
    throw CryptographicError(std::string(CipherName(cipher)) + " cipher could not be initialised");
  }
  // OpenSSL pads by default, so only the unpadded mode needs a call, made once the context has its
  // cipher.
  if (padding == Padding::None) EVP_CIPHER_CTX_set_padding(ctx, 0);
}

CbcTransform::~CbcTransform() { EVP_CIPHER_CTX_free(Ctx(ctx_)); }

// OpenSSL holds back an incomplete block between calls, so one call can write more than it was
// given. With AES, 10 bytes yield nothing; 22 more complete two blocks and yield 32. The extra
// block of room covers this, 22 + 16 = 38, and the vector is then cut to what was written.
void CbcTransform::Update(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
  while (!input.empty()) {
    std::span<const uint8_t> piece = input.first(std::min(input.size(), kMaxPiece));
    input = input.subspan(piece.size());
    size_t at = out.size();
    out.resize(at + piece.size() + BlockSize(cipher_));
    int written = 0;
    if (EVP_CipherUpdate(Ctx(ctx_), out.data() + at, &written, piece.data(),
                         static_cast<int>(piece.size())) != 1) {
      ERR_clear_error();
      // Takes back the room added for this piece; the output of earlier pieces stays in the
      // vector.
      out.resize(at);
      throw CryptographicError(std::string(CipherName(cipher_)) + " cipher failed");
    }
    out.resize(at + static_cast<size_t>(written));
    fed_ += piece.size();
  }
}

void CbcTransform::Final(std::vector<uint8_t>& out) {
  // Counts over all Update calls, so single pieces may have any length as long as the total fits.
  const bool whole = fed_ % BlockSize(cipher_) == 0;
  if (padding_ == Padding::None && !whole) {
    throw CryptographicError("data without padding is not a whole number of blocks");
  }
  // Padded data holds at least one block, so empty input is refused as well. Checking here keeps a
  // wrong length from being reported as invalid padding.
  if (padding_ == Padding::Pkcs7 && direction_ == Direction::Decrypt && (fed_ == 0 || !whole)) {
    throw CryptographicError("data to decrypt is not a whole number of blocks");
  }
  // At most one block is still to come. Encrypting 20 bytes with AES and padding gives 16 in
  // Update and 16 here; without padding nothing is left to write.
  size_t at = out.size();
  out.resize(at + BlockSize(cipher_));
  int written = 0;
  if (EVP_CipherFinal_ex(Ctx(ctx_), out.data() + at, &written) != 1) {
    ERR_clear_error();
    out.resize(at);
    // The length was checked above, so a failed decryption is put down to the padding bytes.
    // Success does not prove the key right, since a wrong key can produce bytes that look like
    // padding.
    throw CryptographicError(direction_ == Direction::Decrypt
                                 ? "invalid padding"
                                 : std::string(CipherName(cipher_)) + " cipher failed");
  }
  out.resize(at + static_cast<size_t>(written));
}

namespace {
std::vector<uint8_t> Whole(BlockCipher cipher, Direction direction, std::span<const uint8_t> key,
                           std::span<const uint8_t> iv, std::span<const uint8_t> data,
                           Padding padding) {
  CbcTransform transform(cipher, direction, key, iv, padding);
  std::vector<uint8_t> out;
  // The output never outgrows the input by more than one block, so this single reservation serves
  // both Update and Final.
  out.reserve(data.size() + BlockSize(cipher));
  transform.Update(data, out);
  transform.Final(out);
  return out;
}
}  // namespace

std::vector<uint8_t> CbcEncrypt(BlockCipher cipher, std::span<const uint8_t> key,
                                std::span<const uint8_t> iv, std::span<const uint8_t> data,
                                Padding padding) {
  return Whole(cipher, Direction::Encrypt, key, iv, data, padding);
}

std::vector<uint8_t> CbcDecrypt(BlockCipher cipher, std::span<const uint8_t> key,
                                std::span<const uint8_t> iv, std::span<const uint8_t> data,
                                Padding padding) {
  return Whole(cipher, Direction::Decrypt, key, iv, data, padding);
}

std::vector<uint8_t> Pbkdf2HmacSha1(std::span<const uint8_t> password,
                                    std::span<const uint8_t> salt, int iterations, size_t length) {
  // An empty span may hold a null pointer. This gives OpenSSL a real address instead, and with a
  // length of 0 the byte is not read.
  static const unsigned char kEmpty[1] = {0};
  std::vector<uint8_t> out(length);
  // The size tests come first in the condition, so the casts to int below are reached only with
  // values that fit.
  if (password.size() > kMaxPiece || salt.size() > kMaxPiece || length > kMaxPiece ||
      iterations < 1 ||
      PKCS5_PBKDF2_HMAC_SHA1(
          reinterpret_cast<const char*>(password.empty() ? kEmpty : password.data()),
          static_cast<int>(password.size()), salt.empty() ? kEmpty : salt.data(),
          static_cast<int>(salt.size()), iterations, static_cast<int>(length), out.data()) != 1) {
    ERR_clear_error();
    throw CryptographicError("PBKDF2 key derivation failed");
  }
  return out;
}

std::array<uint8_t, 16> Md5(std::span<const uint8_t> data) {
  std::array<uint8_t, 16> digest{};
  const EVP_MD* md5 = Lib().Md5();
  // Filled in by OpenSSL but not needed, since an MD5 digest has a fixed length of 16 bytes.
  unsigned int size = 0;
  if (md5 == nullptr ||
      EVP_Digest(data.data(), data.size(), digest.data(), &size, md5, nullptr) != 1) {
    ERR_clear_error();
    throw CryptographicError("MD5 is not available");
  }
  return digest;
}

namespace {
EVP_MD_CTX* MdCtx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

[[noreturn]] void Md5Unavailable() {
  ERR_clear_error();
  throw CryptographicError("MD5 is not available");
}
}  // namespace

Md5Hasher::Md5Hasher() : ctx_(nullptr) {
  if (Lib().Md5() == nullptr) Md5Unavailable();
  ctx_ = EVP_MD_CTX_new();
  if (ctx_ == nullptr) throw CryptographicError("out of memory for a digest context");
  // Starts the first digest, so Update can follow construction directly.
  Reset();
}

Md5Hasher::~Md5Hasher() { EVP_MD_CTX_free(MdCtx(ctx_)); }

// The source is left with a null context: its Update, Final and Reset then throw, and its
// destructor passes null to EVP_MD_CTX_free, which ignores it.
Md5Hasher::Md5Hasher(Md5Hasher&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

Md5Hasher& Md5Hasher::operator=(Md5Hasher&& other) noexcept {
  // On self-assignment the context would be freed and then kept in use.
  if (this != &other) {
    EVP_MD_CTX_free(MdCtx(ctx_));
    ctx_ = other.ctx_;
    other.ctx_ = nullptr;
  }
  return *this;
}

void Md5Hasher::Update(std::span<const uint8_t> data) {
  if (ctx_ == nullptr) throw CryptographicError("MD5 digest was moved from");
  // Empty input adds nothing to the digest, and its pointer may be null, so the call is left out.
  if (!data.empty() && EVP_DigestUpdate(MdCtx(ctx_), data.data(), data.size()) != 1) {
    Md5Unavailable();
  }
}

std::array<uint8_t, 16> Md5Hasher::Final() {
  if (ctx_ == nullptr) throw CryptographicError("MD5 digest was moved from");
  std::array<uint8_t, 16> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(MdCtx(ctx_), digest.data(), &size) != 1) Md5Unavailable();
  // A finished context accepts no more data until it is initialised again, so this makes the
  // object ready for the next digest.
  Reset();
  return digest;
}

// Initialises the existing context again instead of allocating a new one, which discards whatever
// was fed since the last start.
void Md5Hasher::Reset() {
  if (ctx_ == nullptr) throw CryptographicError("MD5 digest was moved from");
  if (EVP_DigestInit_ex2(MdCtx(ctx_), Lib().Md5(), nullptr) != 1) Md5Unavailable();
}

std::string Base64Encode(std::span<const uint8_t> data) {
  std::string out;
  if (data.empty()) return out;
  // Four characters for each started group of 3 bytes, plus one for the terminating zero that
  // EVP_EncodeBlock writes. For 5 bytes: (5 + 2) / 3 * 4 + 1 = 9, of which 8 are text.
  out.resize((data.size() + 2) / 3 * 4 + 1);
  size_t written = 0;
  // EVP_EncodeBlock writes no line breaks; feed it whole groups of 3 bytes per call.
  constexpr size_t kGroup = 3u << 20;
  // Each call but the last takes a multiple of 3 bytes, so "=" can appear only at the very end.
  // The returned length leaves out the terminating zero, and the next call overwrites it.
  for (size_t at = 0; at < data.size(); at += kGroup) {
    size_t n = std::min(kGroup, data.size() - at);
    written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[written]),
                                                   data.data() + at, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  // Gives the 6-bit value of a character, or -1 for one outside the alphabet. "=" also gives -1,
  // so padding anywhere but in the last two places is rejected.
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  if (!text.empty() && text.back() == '=')
    pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  for (size_t i = 0; i < text.size() - pad; ++i) {
    int v = value(text[i]);
    if (v < 0) return std::nullopt;
    // Four characters gather 24 bits, which make 3 bytes. "TWFu" has the values 19, 22, 5 and 46,
    // giving 0x4D616E, the bytes of "Man".
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (i % 4 == 3) {
      out.push_back(static_cast<uint8_t>(acc >> 16));
      out.push_back(static_cast<uint8_t>(acc >> 8));
      out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
    }
  }
  // Two characters are left, holding 12 bits, of which the upper 8 are the byte. For "TQ==": 19 *
  // 64 + 16 = 1232, and 1232 >> 4 = 77, the letter M.
  if (pad == 2) {
    out.push_back(static_cast<uint8_t>(acc >> 4));
  } else if (pad == 1) {
    // Three characters hold 18 bits: two bytes and 2 spare bits at the bottom, hence the shifts by
    // 10 and 2.
    out.push_back(static_cast<uint8_t>(acc >> 10));
    out.push_back(static_cast<uint8_t>(acc >> 2));
  }
  return out;
}

void SecureClear(std::span<uint8_t> bytes) {
  // An empty span may have a null pointer, so there is nothing to pass on.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

// The first call may build the Library, and so may itself write the log lines about missing
// providers.
bool DesAvailable() { return Lib().HasDes(); }

}  // namespace artifact::crypto
