/*
 * Feeds file bytes block by block into a running CRC-32 or MD5 state, then turns the final state
 * into an integer or hex text. The immediate and task forms share the same opening and hashing
 * helpers, so they agree on the same bytes whatever the block size. The tasks keep the open file
 * and the hash state across their pauses. CRC-lite instead gathers one small area and hashes it in
 * a single step.
 */
#include "bundles/file_digests.h"

#include <zlib.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "app/crypto/cipher.h"
#include "engine/text/hex.h"
#include "engine/types/errors.h"

namespace artifact::bundles {
namespace {

std::unique_ptr<vorta::FileStream> OpenForDigest(const std::string& path) {
  std::string error;
  auto file = vorta::FileStream::OpenRead(path, &error);
  if (!file) throw vorta::IoError(error);
  return file;
}

uLong CrcStart() { return crc32(0L, Z_NULL, 0); }

// crc32_z takes a size_t length where crc32 takes a uInt, so a large count is not cut short.
uLong CrcAdd(uLong crc, const uint8_t* bytes, size_t count) { return crc32_z(crc, bytes, count); }

std::string Md5Hex(artifact::crypto::Md5Hasher& hasher) {
  const std::array<uint8_t, 16> digest = hasher.Final();
  return vorta::text::ToHexString(digest, vorta::text::HexCase::Lower);
}

}  // namespace

size_t ReadFully(vorta::Stream& stream, uint8_t* buffer, size_t count) {
  size_t got = 0;
  // A read may return less than was asked, so one call is not enough; only 0 means the end.
  while (got < count) {
    const size_t n = stream.Read(buffer + got, count - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

int64_t CrcLite(vorta::Stream& stream) {
  const int64_t length = stream.Length();
  std::array<uint8_t, kCrcLiteHead + 8> area{};
  const size_t n =
      length < static_cast<int64_t>(kCrcLiteHead) ? static_cast<size_t>(length) : kCrcLiteHead;
  ReadFully(stream, area.data(), n);
  const auto bits = static_cast<uint64_t>(length);
  // The length follows the n content bytes directly. For 1000 bytes n is 504, area[504] and
  // area[505] get 0xE8 and 0x03, and 512 bytes are hashed; for 3 bytes, 11 are.
  for (size_t i = 0; i < 8; ++i) area[n + i] = static_cast<uint8_t>(bits >> (8 * i));
  return static_cast<int64_t>(CrcAdd(CrcStart(), area.data(), n + 8));
}

int64_t FileCrcLite(const std::string& path) {
  auto file = OpenForDigest(path);
  return CrcLite(*file);
}

int64_t FileCrc(const std::string& path) {
  auto file = OpenForDigest(path);
  std::vector<uint8_t> block(kFileDigestBlock);
  uLong crc = CrcStart();
  while (const size_t n = file->Read(block.data(), block.size())) {
    crc = CrcAdd(crc, block.data(), n);
  }
  return static_cast<int64_t>(crc);
}

vorta::Enumerator FileCrcTask(std::string path, std::span<uint8_t> buffer,
                              std::function<void(int64_t, int64_t)> callback) {
  // An empty buffer would read nothing and report any file as empty.
  if (buffer.empty()) throw vorta::ArgumentError("The buffer is empty.", "buffer");
  std::unique_ptr<vorta::FileStream> file = OpenForDigest(path);
  uLong crc = CrcStart();
  int64_t length = 0;
  size_t pending = 0;
  const size_t limit = 8 * buffer.size();
  for (;;) {
    const size_t n = file->Read(buffer.data(), buffer.size());
    if (n == 0) break;
    crc = CrcAdd(crc, buffer.data(), n);
    length += static_cast<int64_t>(n);
    pending += n;
    // The excess carries over: with a 1000-byte buffer and full reads the limit is 8000, so the
    // pauses come after reads 9, 17 and 25.
    if (pending > limit) {
      pending -= limit;
      co_yield nullptr;
    }
  }
  // Closed before the callback, which may then replace or delete the file.
  file.reset();
  if (callback) callback(static_cast<int64_t>(crc), length);
}

std::string FileMd5(const std::string& path) {
  auto file = OpenForDigest(path);
  std::vector<uint8_t> block(kFileDigestBlock);
  artifact::crypto::Md5Hasher hasher;
  while (const size_t n = file->Read(block.data(), block.size())) {
    hasher.Update(std::span<const uint8_t>(block.data(), n));
  }
  return Md5Hex(hasher);
}

// The path is taken by value because the task outlives the call, and with it perhaps the caller's
// string.
vorta::Enumerator FileMd5Task(std::string path, std::function<void(const std::string&)> callback) {
  std::unique_ptr<vorta::FileStream> file = OpenForDigest(path);
  std::vector<uint8_t> buffer(kMd5TaskRead);
  artifact::crypto::Md5Hasher hasher;
  int reads = 0;
  for (;;) {
    const size_t n = file->Read(buffer.data(), buffer.size());
    if (n == 0) break;
    hasher.Update(std::span<const uint8_t>(buffer.data(), n));
    if (++reads % kMd5ReadsPerFrame == 0) co_yield nullptr;
  }
  file.reset();
  std::string digest = Md5Hex(hasher);
  if (callback) callback(digest);
}

}  // namespace artifact::bundles
