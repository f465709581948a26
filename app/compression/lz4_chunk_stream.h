#pragma once
// The LZ4 chunk stream: the LZ4 unit's format and the format of every file-pack entry.
//
// A sequence of chunks, with nothing before, between or after them (no magic number, header
// or checksum). Each chunk:
//   flags              unsigned varint  bit 0 (1): the block is compressed
//                                       bit 1 (2): written by the high-compression encoder
//                                       bits 2-4 (28): pass count, always 0
//   uncompressed size  unsigned varint  bytes the chunk stands for (1..1,048,576 as written)
//   compressed size    unsigned varint  only when bit 0 is set; less than the uncompressed size
//   block              bytes            bit 0 set: one raw LZ4 block of compressed-size bytes
//                                       decoding to exactly uncompressed-size bytes;
//                                       bit 0 clear: the uncompressed-size bytes themselves
// An unsigned varint is little-endian base-128: 7 value bits a byte, least significant group
// first, bit 7 set when another byte follows; at most 10 bytes, and the value fits 64 bits.
//
// The writer buffers 1,048,576 bytes and emits a chunk when the buffer is full and more data
// arrives, on Flush and on Close (only when the buffer holds data). Each block is compressed
// with the high-compression encoder into n bytes at most and stored as it is when that fails,
// so flags are always 2 (stored) or 3 (compressed).
//
// The reader: the end of the data before a chunk's first byte is the end of the stream; an end
// inside a chunk, a compressed size above the uncompressed one, a compressed block that does
// not decode to exactly its size, or an uncompressed size above kMaxReaderAllocation (or above
// what LZ4 can expand the block to) is corrupt (vorta::InvalidDataError, vorta::EndOfStreamError
// for an early end); a compressed chunk whose flags are 4 or more (pass bits, or any bit above
// them) is unsupported (vorta::InvalidDataError).
// Chunks of size 0 are skipped and bit 1 is not consulted. Stored chunks are copied through
// without a buffer of their size; a compressed chunk needs its two block buffers only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/compression/codec_stream.h"

namespace artifact::compression {

inline constexpr size_t kLz4ChunkSize = 1048576;

namespace lz4_chunk {
inline constexpr uint64_t kCompressed = 1;
inline constexpr uint64_t kHighCompression = 2;
inline constexpr uint64_t kPassMask = 28;
// Longest varint: ten bytes carry 64 bits.
inline constexpr size_t kMaxVarintBytes = 10;

// Appends the varint form of `value`.
void PutVarint(std::vector<uint8_t>& out, uint64_t value);
}  // namespace lz4_chunk

class Lz4ChunkWriter final : public OneWayWriter {
 public:
  explicit Lz4ChunkWriter(std::unique_ptr<vorta::Stream> output);
  using vorta::Stream::Write;
  void Write(const uint8_t* buffer, size_t count) override;
  // Emits the buffered data as a chunk, then flushes the wrapped stream.
  void Flush() override;
  void Close() override;

 private:
  void EmitChunk(const uint8_t* data, size_t n);

  std::unique_ptr<vorta::Stream> output_;
  std::vector<uint8_t> block_;  // buffered plain bytes
  size_t filled_ = 0;
  std::vector<uint8_t> packed_;    // header and compressed block of one chunk
  std::unique_ptr<char[]> state_;  // the high-compression encoder's state, reused
};

class Lz4ChunkReader final : public OneWayReader {
 public:
  explicit Lz4ChunkReader(std::unique_ptr<vorta::Stream> input);
  size_t Read(uint8_t* buffer, size_t count) override;
  void Close() override;

 private:
  // Reads the next non-empty chunk's header, and its block when compressed: the block decodes
  // straight into `direct` when `room` holds it (the bytes delivered there are returned), else
  // into plain_. A stored block is left for Read to copy through. Nullopt at the end.
  std::optional<size_t> NextChunk(uint8_t* direct, size_t room);
  // One varint; nullopt when the data ends before its first byte.
  std::optional<uint64_t> ReadVarint(bool at_chunk_start);
  // Input bytes, through a small read-ahead buffer.
  int NextByte();
  size_t ReadInput(uint8_t* buffer, size_t count);
  void ReadExact(uint8_t* buffer, size_t count);

  std::unique_ptr<vorta::Stream> input_;
  std::vector<uint8_t> ahead_;
  size_t ahead_pos_ = 0;
  size_t ahead_len_ = 0;
  std::vector<uint8_t> packed_;
  std::vector<uint8_t> plain_;
  size_t plain_pos_ = 0;
  size_t plain_len_ = 0;
  uint64_t stored_left_ = 0;  // bytes of a stored chunk still to copy through
};

}  // namespace artifact::compression
