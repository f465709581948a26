/*
 * Converts between a version text and its enciphered block of fixed size. Encode builds the plain
 * block in memory and then enciphers it; Decode deciphers first and parses the string afterwards.
 * Write and Read wrap these two around a stream, and the key and IV, fixed at construction, are
 * the only state.
 */
#include "bundles/version_block.h"

#include <algorithm>
#include <vector>

#include "app/crypto/cipher.h"
#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/types/errors.h"

namespace artifact::bundles {
namespace {

using artifact::crypto::BlockCipher;
using artifact::crypto::Padding;

std::array<uint8_t, 8> EightBytes(std::span<const uint8_t> bytes, const char* what) {
  if (bytes.size() != 8) {
    throw vorta::ArgumentError(std::string("version block ") + what + " must be 8 bytes", what);
  }
  std::array<uint8_t, 8> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// Checks only that the text decodes; the length of the result is left to the constructor, through
// EightBytes.
std::vector<uint8_t> FromBase64Text(std::string_view text, const char* what) {
  auto bytes = artifact::crypto::Base64Decode(text);
  if (!bytes) {
    throw vorta::ArgumentError(std::string("version block ") + what + " is not Base64", what);
  }
  return *bytes;
}

}  // namespace

VersionBlock::VersionBlock(std::span<const uint8_t> key, std::span<const uint8_t> iv)
    : key_(EightBytes(key, "key")), iv_(EightBytes(iv, "iv")) {}

VersionBlock VersionBlock::FromBase64(std::string_view key, std::string_view iv) {
  return VersionBlock(FromBase64Text(key, "key"), FromBase64Text(iv, "iv"));
}

std::array<uint8_t, VersionBlock::kSize> VersionBlock::Encode(std::string_view text) const {
  vorta::MemoryStream plain(kSize);
  vorta::BinaryWriter writer(plain);
  writer.WriteString(text);
  // The length includes the prefix: a text of 55 bytes takes 1 + 55 = 56 and fits, one of 56 bytes
  // takes 57 and throws.
  if (plain.Length() > static_cast<int64_t>(kTextArea)) {
    throw vorta::ArgumentError(
        "version text of " + std::to_string(text.size()) + " bytes does not fit the version block",
        "ver");
  }
  std::array<uint8_t, kSize> block{};
  std::copy(plain.Bytes().begin(), plain.Bytes().end(), block.begin());
  // 64 is a multiple of the 8-byte cipher block, so no padding is needed. A padding mode that adds
  // a whole block would give 72 bytes and overrun the copy into block.
  const auto cipher =
      artifact::crypto::CbcEncrypt(BlockCipher::Des, key_, iv_, block, Padding::None);
  std::copy(cipher.begin(), cipher.end(), block.begin());
  return block;
}

std::optional<std::string> VersionBlock::Decode(std::span<const uint8_t> block) const {
  // This check also lets the later first(kTextArea) rely on having enough bytes.
  if (block.size() != kSize) return std::nullopt;
  std::vector<uint8_t> plain;
  try {
    plain = artifact::crypto::CbcDecrypt(BlockCipher::Des, key_, iv_, block, Padding::None);
  } catch (const artifact::crypto::CryptographicError&) {
    return std::nullopt;  // DES unavailable: the cipher unit has logged why
  }
  // Only the text area is readable, so a prefix running past it is an end-of-stream error.
  vorta::MemoryStream area(std::span<const uint8_t>(plain).first(kTextArea));
  vorta::BinaryReader reader(area);
  try {
    return reader.ReadString();
  } catch (const vorta::IoError&) {
    return std::nullopt;
  }
}

void VersionBlock::Write(vorta::Stream& stream, std::string_view text) const {
  const auto block = Encode(text);
  stream.Write(block.data(), block.size());
}

std::optional<std::string> VersionBlock::Read(vorta::Stream& stream) const {
  std::array<uint8_t, kSize> block{};
  size_t got = 0;
  // A stream may return fewer bytes than asked for, so reading goes on until the block is full or
  // a read gives 0.
  while (got < kSize) {
    const size_t n = stream.Read(block.data() + got, kSize - got);
    if (n == 0) break;
    got += n;
  }
  // Passing on only the bytes received lets Decode reject a short block by its size: with 40 bytes
  // left, it sees 40 and returns nothing.
  return Decode(std::span<const uint8_t>(block).first(got));
}

}  // namespace artifact::bundles
