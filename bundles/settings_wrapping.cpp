// The hub's text and binary wrapping, its compression and cipher forms, and MD5 of text.
#include <array>
#include <utility>

#include "app/crypto/cipher.h"
#include "bundles/settings.h"
#include "bundles/text_md5.h"
#include "engine/text/hex.h"
#include "engine/text/utf.h"
#include "engine/types/errors.h"

namespace AssetSystem {
namespace {

namespace crypto = artifact::crypto;

// Wrap and Unwrap both log this through LogError when compression is on without encryption. It is
// a notice only: the work goes on and the result is still returned.
constexpr std::string_view kTextWarning = "Json is compressed but not encrypted";
constexpr std::string_view kDataWarning = "Data is compressed but not encrypted";

std::vector<uint8_t> Bytes(std::string_view text) { return Settings::TextEncoding.GetBytes(text); }
std::string Text(std::span<const uint8_t> bytes) { return Settings::TextEncoding.GetString(bytes); }

// Turns an absent result into an exception, so Wrap can't pass on an empty payload in place of the
// input. The public CompressTo and CompressString call CompressBytes directly and hand the absent
// result to their caller instead.
std::vector<uint8_t> Compressed(std::span<const uint8_t> bytes) {
  std::optional<std::vector<uint8_t>> out = Settings::CompressBytes(bytes);
  if (!out) throw vorta::InvalidOperationError("CompressBytes gave no data.");
  return std::move(*out);
}

// Compressed, then enciphered, as the switches say.
std::vector<uint8_t> Wrap(std::span<const uint8_t> plain, bool encrypted, bool compressed,
                          std::string_view warning) {
  if (compressed && !encrypted) Settings::LogError(warning);
  // Compression has to come first, because enciphered bytes have almost no repetition left to
  // squeeze out, and because Unwrap deciphers before it decompresses.
  std::vector<uint8_t> bytes =
      compressed ? Compressed(plain) : std::vector<uint8_t>(plain.begin(), plain.end());
  if (encrypted) bytes = Settings::EncryptFunction(bytes);
  return bytes;
}

// Deciphered, then decompressed when that succeeds (data stored without compression comes
// back as deciphered).
std::vector<uint8_t> Unwrap(std::span<const uint8_t> stored, bool encrypted, bool compressed,
                            std::string_view warning) {
  if (compressed && !encrypted) Settings::LogError(warning);
  std::vector<uint8_t> bytes = encrypted ? Settings::DecryptFunction(stored)
                                         : std::vector<uint8_t>(stored.begin(), stored.end());
  // Returning here keeps a payload that is itself a compressed stream from being unpacked when the
  // caller didn't ask for it.
  if (!compressed) return bytes;
  // An absent result is not an error here. Data written with encryption alone and read with both
  // switches on is deciphered, fails to decompress and is returned as it stands, so turning
  // compression on later keeps such files readable.
  std::optional<std::vector<uint8_t>> inflated = Settings::DeCompressBytes(bytes);
  if (inflated) return std::move(*inflated);
  return bytes;
}

// The 16 digest bytes become 24 characters in Base64, padding included, or 32 lower-case hex
// digits. A format other than Base64 gets the hex form.
std::string DigestText(const std::array<uint8_t, 16>& digest, Settings::MD5TextFormat format) {
  if (format == Settings::MD5TextFormat::Base64) return crypto::Base64Encode(digest);
  return vorta::text::ToHexString(digest, vorta::text::HexCase::Lower);
}

// Keeps failure apart from empty data: an absent vector stays absent, while a present but empty
// one becomes a present, empty string.
std::optional<std::string> Base64OrNone(std::optional<std::vector<uint8_t>> bytes) {
  if (!bytes) return std::nullopt;
  return crypto::Base64Encode(*bytes);
}

std::optional<std::string> TextOrNone(std::optional<std::vector<uint8_t>> bytes) {
  if (!bytes) return std::nullopt;
  return Text(*bytes);
}

}  // namespace

// The switches are read at each call and not recorded in the output, so a reader must know which
// encryption setting the text was written under.
std::string Settings::TextToFile(std::string_view json) {
  return TextToFile(json, GetBool(eBoolVarFlag::EncryptText), GetBool(eBoolVarFlag::CompressText));
}

std::string Settings::TextToFile(std::string_view json, bool encrypted, bool compressed) {
  // With both switches off the text is stored as it is, without Base64. Turning either one on
  // makes the whole result Base64, since the wrapped bytes need not be valid text.
  if (!encrypted && !compressed) return std::string(json);
  return crypto::Base64Encode(Wrap(Bytes(json), encrypted, compressed, kTextWarning));
}

std::string Settings::FileToText(std::string_view data) {
  return FileToText(data, GetBool(eBoolVarFlag::EncryptText), GetBool(eBoolVarFlag::CompressText));
}

std::string Settings::FileToText(std::string_view data, bool encrypted, bool compressed) {
  // Must mirror the test in TextToFile, as it decides whether Base64 is expected. Plain JSON such
  // as {"a":1} read with either switch on reaches SafeFromBase64 and throws, because a brace is
  // not a Base64 character.
  if (!encrypted && !compressed) return std::string(data);
  return Text(Unwrap(SafeFromBase64(data), encrypted, compressed, kTextWarning));
}

// Binary data follows the same two text switches as TextToFile; there is no separate pair for it
// here.
std::vector<uint8_t> Settings::BinaryToFile(std::span<const uint8_t> binary) {
  return BinaryToFile(binary, GetBool(eBoolVarFlag::EncryptText),
                      GetBool(eBoolVarFlag::CompressText));
}

std::vector<uint8_t> Settings::BinaryToFile(std::span<const uint8_t> binary, bool encrypted,
                                            bool compressed) {
  // The bytes are not put into Base64, unlike the text form. With both switches off the result is
  // a plain copy of the input.
  return Wrap(binary, encrypted, compressed, kDataWarning);
}

std::vector<uint8_t> Settings::FileToBinary(std::span<const uint8_t> data) {
  return FileToBinary(data, GetBool(eBoolVarFlag::EncryptText),
                      GetBool(eBoolVarFlag::CompressText));
}

std::vector<uint8_t> Settings::FileToBinary(std::span<const uint8_t> data, bool encrypted,
                                            bool compressed) {
  return Unwrap(data, encrypted, compressed, kDataWarning);
}

// For the names ending in To, the argument type picks the direction: text gives raw bytes, and
// bytes give Base64 text. CompressString stays with text on both sides.
std::optional<std::vector<uint8_t>> Settings::CompressTo(std::string_view uncompressed) {
  return CompressBytes(Bytes(uncompressed));
}

std::optional<std::string> Settings::CompressTo(std::span<const uint8_t> uncompressed) {
  return Base64OrNone(CompressBytes(uncompressed));
}

std::optional<std::string> Settings::CompressString(std::string_view uncompressed) {
  return Base64OrNone(CompressBytes(Bytes(uncompressed)));
}

std::optional<std::string> Settings::DeCompressTo(std::span<const uint8_t> compressed) {
  return TextOrNone(DeCompressBytes(compressed));
}

// Two failures look different to the caller: malformed Base64 throws ArgumentError, while
// well-formed Base64 whose bytes don't decompress gives nullopt.
std::optional<std::vector<uint8_t>> Settings::DeCompressTo(std::string_view compressed) {
  return DeCompressBytes(SafeFromBase64(compressed));
}

std::optional<std::string> Settings::DeCompressString(std::string_view compressed) {
  return TextOrNone(DeCompressBytes(SafeFromBase64(compressed)));
}

// Encrypt and Decrypt return the kind of data they were given, and EncryptTo and DecryptTo return
// the other kind. Enciphered text is always carried as Base64.
std::string Settings::Encrypt(std::string_view plainData) {
  return crypto::Base64Encode(EncryptFunction(Bytes(plainData)));
}

std::string Settings::EncryptTo(std::span<const uint8_t> plainData) {
  return crypto::Base64Encode(EncryptFunction(plainData));
}

std::vector<uint8_t> Settings::EncryptTo(std::string_view plainData) {
  return EncryptFunction(Bytes(plainData));
}

std::vector<uint8_t> Settings::Encrypt(std::span<const uint8_t> plainData) {
  return EncryptFunction(plainData);
}

std::string Settings::Decrypt(std::string_view encrypted) {
  return Text(DecryptFunction(SafeFromBase64(encrypted)));
}

std::vector<uint8_t> Settings::DecryptTo(std::string_view encrypted) {
  return DecryptFunction(SafeFromBase64(encrypted));
}

std::string Settings::DecryptTo(std::span<const uint8_t> encrypted) {
  return Text(DecryptFunction(encrypted));
}

std::vector<uint8_t> Settings::Decrypt(std::span<const uint8_t> encrypted) {
  return DecryptFunction(encrypted);
}

std::vector<uint8_t> Settings::SafeFromBase64(std::string_view data) {
  std::optional<std::vector<uint8_t>> bytes = crypto::Base64Decode(data);
  if (!bytes) throw vorta::ArgumentError("The input is not a valid Base-64 string.", "data");
  return std::move(*bytes);
}

std::string Settings::GetMD5FromString(std::string_view data, MD5TextFormat format) {
  // Well-formed text is hashed in place; other input is hashed from a sanitised copy, so its
  // digest is that of the sanitised text and not of the raw bytes.
  if (vorta::text::IsValidUtf8(data)) return DigestText(crypto::Md5(crypto::AsBytes(data)), format);
  const std::string text = vorta::text::SanitizeUtf8(data);
  return DigestText(crypto::Md5(crypto::AsBytes(text)), format);
}

// Feeds one chunk to the shared digest and returns text only when Feed reports Finished. A nullopt
// means either that the digest isn't finished or that the chunk was refused; only the refusal is
// logged.
std::optional<std::string> Settings::GetMD5FromStringAsync(bool finished, std::string_view data,
                                                           int32_t dataLen, MD5TextFormat format,
                                                           const void* owner) {
  std::array<uint8_t, 16> digest{};
  switch (artifact::bundles::HubTextMd5().Feed(finished, data, dataLen, owner, digest)) {
    case artifact::bundles::ChunkedTextMd5::Fed::Finished: return DigestText(digest, format);
    case artifact::bundles::ChunkedTextMd5::Fed::Refused:
      LogError("Settings.GetMD5FromStringAsync: another chunked digest is in progress");
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Reads the same shared object that GetMD5FromStringAsync feeds.
size_t Settings::MD5BufferLength() { return artifact::bundles::HubTextMd5().BufferLength(); }

}  // namespace AssetSystem
