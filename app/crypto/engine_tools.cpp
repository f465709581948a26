/*
 * Gathers helpers for DES, zlib, stream copying, MD5, dates and bit flags. The text cipher and the
 * zlib helpers catch exceptions and answer with the input text, null or an empty optional, while
 * the file cipher, the stream copy and the date conversion let them reach the caller. File
 * encryption and decryption share one transform, as do compression and inflation, with a direction
 * argument to choose between them. The methods keep no state between calls; the one shared value
 * is the constant default IV.
 */
#include "app/crypto/engine_tools.h"

#include <zlib.h>

#include <cmath>
#include <vector>

#include "app/compression/codec_stream.h"
#include "app/compression/codecs.h"
#include "app/config/build_settings.h"
#include "app/crypto/cipher.h"
#include "engine/io/files.h"
#include "engine/text/hex.h"
#include "engine/text/utf.h"

namespace KREngine::Memory {

using artifact::crypto::AsBytes;
using artifact::crypto::BlockCipher;
using artifact::crypto::CbcTransform;
using artifact::crypto::Direction;

namespace {

constexpr std::array<uint8_t, 8> MakeKeys() {
  std::array<uint8_t, 8> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = artifact::build_settings::kLogCipherIv[i];
  return keys;
}

// UTF-8 of the first 8 characters of the key text; nullopt when it has fewer. A key whose
// characters are not all ASCII comes to more than 8 bytes, which DES refuses.
std::optional<std::string> DesKey(std::string_view key) {
  // "password1" gives "password", which fits. "pässword" also has 8 characters but comes to 9
  // bytes, so the cipher raises an error and the text methods return their input.
  return vorta::text::Utf16Substring(key, 0, 8);
}

// Runs the DES file transform: the input in pieces of up to 100 bytes into the output. The
// output is written under a temporary name and replaces the target only once complete, so a
// failure (bad key, bad padding) leaves the old target, and input and output may be one file.
void TransformFile(const std::string& in_path, const std::string& out_path,
                   std::span<const uint8_t> key, std::span<const uint8_t> iv, Direction direction) {
  std::string error;
  auto input = vorta::FileStream::OpenRead(in_path, &error);
  if (!input) throw vorta::IoError(error);
  // The input and the cipher are set up before the writer begins, so a failure in either leaves no
  // output started.
  CbcTransform transform(BlockCipher::Des, direction, key, iv);
  auto writer = vorta::AtomicFileWriter::Begin(out_path, &error);
  if (!writer) throw vorta::IoError(error);
  vorta::FileStream* output = &writer->Stream();
  // 100 is not a multiple of the 8-byte DES block: a first full piece holds 12 blocks and 4 bytes
  // over, which the transform carries into the next call.
  uint8_t piece[100];
  std::vector<uint8_t> out;
  const int64_t length = input->Length();
  for (int64_t done = 0; done < length;) {
    size_t n = input->Read(piece, sizeof piece);
    if (n == 0) break;
    done += static_cast<int64_t>(n);
    // Update appends to the vector, so without this clear earlier pieces would be written again.
    out.clear();
    transform.Update({piece, n}, out);
    output->Write(out);
  }
  out.clear();
  // Final handles the last block and its padding, and must run even when the loop did not: an
  // empty file still enciphers to one 8-byte block of padding.
  transform.Final(out);
  output->Write(out);
  // Closed before the commit because the commit may replace this very file.
  input->Close();
  if (!writer->Commit(&error)) throw vorta::IoError(error);
}

// Feeds everything left in the source through a zlib deflate or inflate stream into a new
// memory stream; null on any error.
std::unique_ptr<vorta::MemoryStream> Zlib(vorta::Stream& source, bool compress) {
  using namespace artifact::compression;
  try {
    // Created before the codec that borrows it, so it outlives the codec on every way out of the
    // block.
    auto result = std::make_unique<vorta::MemoryStream>();
    uint8_t piece[2000];
    if (compress) {
      CodecWriter deflater(std::make_unique<BorrowedStream>(*result),
                           MakeDeflateEncoder(ZlibWrapper::Zlib, Z_DEFAULT_COMPRESSION));
      for (size_t n; (n = source.Read(piece, sizeof piece)) > 0;) deflater.Write(piece, n);
      // Closing writes out what the encoder still holds and the end of the zlib stream. Without it
      // the result would be cut short and could not be inflated fully.
      deflater.Close();
    } else {
      CodecReader inflater(std::make_unique<BorrowedStream>(source),
                           MakeInflateDecoder(ZlibWrapper::Zlib));
      for (size_t n; (n = inflater.Read(piece, sizeof piece)) > 0;) result->Write(piece, n);
    }
    return result;
  } catch (const std::exception&) {
    // Output produced before the error is discarded with result, so a caller gets the whole stream
    // or null, not a part.
    return nullptr;
  }
}

std::optional<std::vector<uint8_t>> ZlibBytes(std::span<const uint8_t> bytes, bool compress) {
  vorta::MemoryStream source(bytes);
  auto result = Zlib(source, compress);
  if (!result) return std::nullopt;
  return result->TakeBytes();
}

}  // namespace

// In CBC the IV affects only the first block on deciphering, so another value here would change
// the first 8 bytes recovered from text already stored.
const std::array<uint8_t, 8> EngineTools::Keys = MakeKeys();

std::string EngineTools::EncryptDES(std::string_view text, std::string_view key) {
  return EncryptDES(text, key, Keys);
}

std::string EngineTools::DecryptDES(std::string_view text, std::string_view key) {
  return DecryptDES(text, key, Keys);
}

std::string EngineTools::EncryptDES(std::string_view text, std::string_view key,
                                    std::span<const uint8_t> iv) {
  try {
    auto key_text = DesKey(key);
    if (!key_text) return std::string(text);
    // Padding always adds 1 to 8 bytes: "abc" becomes one 8-byte block, stored as 12 Base64
    // characters, the last of them "=".
    auto cipher =
        artifact::crypto::CbcEncrypt(BlockCipher::Des, AsBytes(*key_text), iv, AsBytes(text));
    return artifact::crypto::Base64Encode(cipher);
  } catch (const std::exception&) {
    return std::string(text);
  }
}

std::string EngineTools::DecryptDES(std::string_view text, std::string_view key,
                                    std::span<const uint8_t> iv) {
  try {
    auto key_text = DesKey(key);
    if (!key_text) return std::string(text);
    // Text that was never enciphered usually drops out here or in the cipher and comes back as it
    // was. "Zm9v" is valid Base64 but decodes to 3 bytes, not a whole block, so CbcDecrypt raises
    // and the handler returns "Zm9v".
    auto cipher = artifact::crypto::Base64Decode(text);
    if (!cipher) return std::string(text);
    auto plain = artifact::crypto::CbcDecrypt(BlockCipher::Des, AsBytes(*key_text), iv, *cipher);
    // A wrong key can by chance yield acceptable padding, so the result is still forced into valid
    // UTF-8.
    return vorta::text::SanitizeUtf8(
        std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  } catch (const std::exception&) {
    return std::string(text);
  }
}

void EngineTools::EncryptData(const std::string& inPath, const std::string& outPath,
                              std::span<const uint8_t> key, std::span<const uint8_t> iv) {
  TransformFile(inPath, outPath, key, iv, Direction::Encrypt);
}

void EngineTools::DecryptData(const std::string& inPath, const std::string& outPath,
                              std::span<const uint8_t> key, std::span<const uint8_t> iv) {
  TransformFile(inPath, outPath, key, iv, Direction::Decrypt);
}

void EngineTools::CopyStream(vorta::Stream& source, vorta::Stream& target) {
  CopyStream(source, target, 2000);
}

void EngineTools::CopyStream(vorta::Stream& source, vorta::Stream& target, size_t pieceSize) {
  std::vector<uint8_t> piece(pieceSize);
  // Only the n bytes just read are written, since a short read leaves older data in the rest of
  // the buffer.
  for (size_t n; (n = source.Read(piece.data(), piece.size())) > 0;) target.Write(piece.data(), n);
  target.Flush();
}

std::unique_ptr<vorta::MemoryStream> EngineTools::CompressStream(vorta::Stream& source) {
  return Zlib(source, true);
}

std::unique_ptr<vorta::MemoryStream> EngineTools::DecompressStream(vorta::Stream& source) {
  return Zlib(source, false);
}

std::optional<std::vector<uint8_t>> EngineTools::CompressBytes(std::span<const uint8_t> bytes) {
  return ZlibBytes(bytes, true);
}

std::optional<std::vector<uint8_t>> EngineTools::DeCompressBytes(std::span<const uint8_t> bytes) {
  return ZlibBytes(bytes, false);
}

std::string EngineTools::CalculateMD5Hash(std::span<const uint8_t> bytes) {
  return vorta::text::ToHexString(artifact::crypto::Md5(bytes), vorta::text::HexCase::Lower);
}

vorta::DateTime EngineTools::DayCountToDateTime(double days) {
  // 693,593 is the number of days from 0001-01-01 to 1899-12-30, and a day has 864,000,000,000
  // ticks of 100 ns. For 1.5 this gives 693,594.5 days or 599,265,648,000,000,000 ticks, which is
  // 1899-12-31 12:00.
  const double ticks = (days + 693593.0) * 864000000000.0;
  // Beyond 2^63 the conversion to a 64-bit integer is undefined; DateTime checks the rest.
  if (std::isnan(ticks) || ticks <= -1.0 || ticks >= 9223372036854775808.0) {
    throw std::out_of_range("DayCountToDateTime: day count outside the date-time range");
  }
  return vorta::DateTime(static_cast<int64_t>(ticks));
}

double EngineTools::DateTimeToDayCount(const vorta::DateTime& time) {
  // The inverse of DayCountToDateTime, but not to the exact tick: present-day tick counts exceed
  // 2^53, beyond which a double cannot hold every integer.
  return static_cast<double>(time.Ticks()) / 864000000000.0 - 693593.0;
}

uint8_t EngineTools::SetBitsBoolean(uint8_t value, uint8_t bit, bool flag) {
  // Bit 33 becomes 1, so setting it in 5 (binary 101) gives 7, while bit 9 stays 9 and the value
  // is returned as it came.
  const unsigned n = bit % 32u;
  if (n >= 8) return value;
  const uint8_t mask = static_cast<uint8_t>(1u << n);
  return flag ? static_cast<uint8_t>(value | mask) : static_cast<uint8_t>(value & ~mask);
}

bool EngineTools::GetBitsBoolean(uint8_t value, uint8_t bit) {
  const unsigned n = bit % 32u;
  // The range test comes first, so bits 8 to 31 read as false, matching SetBitsBoolean, which does
  // not store them.
  return n < 8 && ((value >> n) & 1u) != 0;
}

std::span<uint8_t> EngineTools::EncryptionBytes(std::span<uint8_t> bytes) {
  // With a single byte, first and last are the same, so there is nothing to exchange.
  if (bytes.size() < 2) return bytes;
  uint8_t& first = bytes.front();
  uint8_t& last = bytes.back();
  // Both bits are read before either byte is written; otherwise the second write would use the
  // changed first byte. For 41 and 42 in hex, a is 1 and b is 0, giving 40 and 43.
  const uint8_t a = first & 1u;
  const uint8_t b = last & 1u;
  first = static_cast<uint8_t>((first & ~1u) | b);
  last = static_cast<uint8_t>((last & ~1u) | a);
  return bytes;
}

}  // namespace KREngine::Memory
