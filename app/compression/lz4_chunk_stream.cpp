/*
 * Writes and reads a stream of LZ4 chunks, each a header of varints (flags, plain size and, for a
 * compressed chunk, packed size) followed by the block. The writer gathers bytes into a block and
 * emits it as one chunk, stored as it is when LZ4 does not make it smaller. The reader parses one
 * header at a time and serves Read from the decoded block or straight from the stored bytes. There
 * is no end marker: input that ends at a chunk boundary ends the stream, and input that ends
 * anywhere else raises.
 */
#include "app/compression/lz4_chunk_stream.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace artifact::compression {

namespace {

// Serves both as the size of the header read-ahead and as the step in which a packed block's
// buffer grows.
constexpr size_t kReadAhead = 64 * 1024;
// LZ4 expands a block at most about 255 times; a claim beyond that cannot be true.
constexpr uint64_t kMaxExpansion = 255;

}  // namespace

// Low seven bits go first, and the top bit of a byte means more follow. 300 becomes 0xAC 0x02: the
// low bits 0x2C with the top bit set, then 300 >> 7 = 2. Zero takes one byte.
void lz4_chunk::PutVarint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// ---- writer ----

Lz4ChunkWriter::Lz4ChunkWriter(std::unique_ptr<vorta::Stream> output)
    : output_(std::move(output)),
      block_(kLz4ChunkSize),
      state_(new char[static_cast<size_t>(LZ4_sizeofStateHC())]) {}

void Lz4ChunkWriter::Write(const uint8_t* buffer, size_t count) {
  CheckOpen();
  while (count > 0) {
    // A full block is emitted only when more bytes arrive, or by Flush or Close, so data that ends
    // exactly on a block boundary leaves no empty chunk behind.
    if (filled_ == kLz4ChunkSize) {
      EmitChunk(block_.data(), filled_);
      filled_ = 0;
    }
    // The direct path needs an empty block_, or these bytes would overtake the buffered ones. A
    // count of exactly one block is copied instead and waits like any full block.
    if (filled_ == 0 && count > kLz4ChunkSize) {
      // A whole block from the caller's bytes: the same chunk, without the copy.
      EmitChunk(buffer, kLz4ChunkSize);
      buffer += kLz4ChunkSize;
      count -= kLz4ChunkSize;
      position_ += static_cast<int64_t>(kLz4ChunkSize);
      continue;
    }
    const size_t n = std::min(count, kLz4ChunkSize - filled_);
    std::memcpy(block_.data() + filled_, buffer, n);
    filled_ += n;
    buffer += n;
    count -= n;
    position_ += static_cast<int64_t>(n);
  }
}

void Lz4ChunkWriter::EmitChunk(const uint8_t* data, size_t n) {
  // The packed buffer is only as large as the input, so LZ4 returns 0 when the result would not
  // fit. That case, and a result of exactly n bytes, is stored plain.
  packed_.resize(n);
  const int packed = LZ4_compress_HC_extStateHC(
      state_.get(), reinterpret_cast<const char*>(data), reinterpret_cast<char*>(packed_.data()),
      static_cast<int>(n), static_cast<int>(n), LZ4HC_CLEVEL_DEFAULT);
  const bool compressed = packed > 0 && static_cast<size_t>(packed) < n;
  std::vector<uint8_t> header;
  header.reserve(3 * lz4_chunk::kMaxVarintBytes);
  lz4_chunk::PutVarint(header,
                       lz4_chunk::kHighCompression | (compressed ? lz4_chunk::kCompressed : 0));
  lz4_chunk::PutVarint(header, n);
  // A stored chunk has no third varint; the reader decides from the kCompressed flag whether to
  // expect one.
  if (compressed) lz4_chunk::PutVarint(header, static_cast<uint64_t>(packed));
  output_->Write(header.data(), header.size());
  if (compressed) {
    output_->Write(packed_.data(), static_cast<size_t>(packed));
  } else {
    output_->Write(data, n);
  }
}

void Lz4ChunkWriter::Flush() {
  CheckOpen();
  // Ends the current chunk early, so frequent flushes give smaller chunks that compress less well.
  // With nothing buffered no chunk is written.
  if (filled_ > 0) EmitChunk(block_.data(), filled_);
  filled_ = 0;
  output_->Flush();
}

void Lz4ChunkWriter::Close() {
  if (closed_) return;
  // Set before the last chunk is emitted, so a second Close returns at once and cannot emit it
  // again.
  closed_ = true;
  if (filled_ > 0) EmitChunk(block_.data(), filled_);
  filled_ = 0;
  output_->Close();
}

// ---- reader ----

Lz4ChunkReader::Lz4ChunkReader(std::unique_ptr<vorta::Stream> input)
    : input_(std::move(input)), ahead_(kReadAhead) {}

// Returns the next byte, or -1 at the end of the input. Only header parsing refills the
// read-ahead, yet a refill may also take in block data, which ReadInput hands out later.
int Lz4ChunkReader::NextByte() {
  if (ahead_pos_ == ahead_len_) {
    ahead_pos_ = 0;
    ahead_len_ = input_->Read(ahead_.data(), ahead_.size());
    if (ahead_len_ == 0) return -1;
  }
  return ahead_[ahead_pos_++];
}

size_t Lz4ChunkReader::ReadInput(uint8_t* buffer, size_t count) {
  // Bytes already read ahead come first to keep the input in order; once they are used up, block
  // data skips the buffer. The result may be shorter than count, so callers loop.
  if (ahead_pos_ < ahead_len_) {
    const size_t n = std::min(count, ahead_len_ - ahead_pos_);
    std::memcpy(buffer, ahead_.data() + ahead_pos_, n);
    ahead_pos_ += n;
    return n;
  }
  return input_->Read(buffer, count);
}

void Lz4ChunkReader::ReadExact(uint8_t* buffer, size_t count) {
  while (count > 0) {
    const size_t n = ReadInput(buffer, count);
    if (n == 0) throw vorta::EndOfStreamError("The LZ4 chunk stream ends inside a block.");
    buffer += n;
    count -= n;
  }
}

// Gives no value only when the input ends before the first byte and at_chunk_start is set. With
// false it returns a value or throws, which is why NextChunk dereferences those results unchecked.
std::optional<uint64_t> Lz4ChunkReader::ReadVarint(bool at_chunk_start) {
  uint64_t value = 0;
  for (size_t i = 0; i < lz4_chunk::kMaxVarintBytes; ++i) {
    const int b = NextByte();
    if (b < 0) {
      if (i == 0 && at_chunk_start) return std::nullopt;
      throw vorta::EndOfStreamError("The LZ4 chunk stream ends inside a chunk header.");
    }
    const uint64_t group = static_cast<uint64_t>(b & 0x7F);
    // The tenth byte holds bit 63 only.
    if (i == 9 && group > 1) throw vorta::InvalidDataError("LZ4 chunk varint overflows 64 bits.");
    // Group i lands at bit 7 * i: 0xAC 0x02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
    value |= group << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  throw vorta::InvalidDataError("LZ4 chunk varint is longer than 10 bytes.");
}

// Returns the byte count when a block was decoded straight into direct, 0 when data now waits in
// plain_ or stored_left_, and no value at the end of the stream. Call it only when both of those
// are used up, since it overwrites them.
std::optional<size_t> Lz4ChunkReader::NextChunk(uint8_t* direct, size_t room) {
  for (;;) {
    const auto flags = ReadVarint(true);
    if (!flags) return std::nullopt;
    const uint64_t plain = *ReadVarint(false);
    if ((*flags & lz4_chunk::kCompressed) == 0) {
      if (plain == 0) continue;
      // Stored data is not loaded here; Read copies it straight from the input, so its size needs
      // no allocation limit.
      stored_left_ = plain;
      return 0;
    }
    const uint64_t packed = *ReadVarint(false);
    if (packed > plain) {
      throw vorta::InvalidDataError("LZ4 chunk's compressed size exceeds its uncompressed size.");
    }
    if (*flags > (lz4_chunk::kCompressed | lz4_chunk::kHighCompression)) {
      throw vorta::InvalidDataError("LZ4 chunk with encoder passes is not supported.");
    }
    // The first test bounds plain, and through the check above packed too, before the
    // multiplication and the int casts below. Ten packed bytes may claim at most 10 * 255 + 255 =
    // 2805 plain bytes.
    if (plain > kMaxReaderAllocation || plain > packed * kMaxExpansion + kMaxExpansion) {
      throw vorta::InvalidDataError("LZ4 chunk's uncompressed size is out of range.");
    }
    // packed cannot exceed plain, so it is 0 here as well and there is no block to skip.
    if (plain == 0) continue;
    // The block is read in pieces, so its buffer grows only as far as the data really goes.
    packed_.clear();
    for (size_t have = 0; have < packed;) {
      const size_t piece = std::min<size_t>(packed - have, kReadAhead);
      packed_.resize(have + piece);
      ReadExact(packed_.data() + have, piece);
      have += piece;
    }
    // Decoding into the caller's buffer saves a copy but needs room for the whole block; otherwise
    // it goes through plain_ and is handed out in parts.
    const bool fits = room >= plain;
    if (!fits) plain_.resize(plain);
    uint8_t* target = fits ? direct : plain_.data();
    const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(packed_.data()),
                                        reinterpret_cast<char*>(target), static_cast<int>(packed),
                                        static_cast<int>(plain));
    // A block that decodes to fewer bytes than the header claims is rejected too, not just one LZ4
    // reports as malformed.
    if (got < 0 || static_cast<uint64_t>(got) != plain) {
      throw vorta::InvalidDataError("LZ4 chunk's block is corrupt.");
    }
    if (fits) return plain;
    plain_pos_ = 0;
    plain_len_ = plain;
    return 0;
  }
}

size_t Lz4ChunkReader::Read(uint8_t* buffer, size_t count) {
  CheckOpen();
  size_t total = 0;
  // Keeps going across chunks until count is reached, so a short result means the stream has
  // ended.
  while (total < count) {
    if (plain_pos_ < plain_len_) {
      const size_t n = std::min(count - total, plain_len_ - plain_pos_);
      std::memcpy(buffer + total, plain_.data() + plain_pos_, n);
      plain_pos_ += n;
      total += n;
    } else if (stored_left_ > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(count - total, stored_left_));
      const size_t n = ReadInput(buffer + total, want);
      if (n == 0) throw vorta::EndOfStreamError("The LZ4 chunk stream ends inside a block.");
      stored_left_ -= n;
      // An engaged result of 0 still enters the branch below; the next pass then finds the waiting
      // data.
      total += n;
    } else if (const auto direct = NextChunk(buffer + total, count - total)) {
      total += *direct;
    } else {
      break;
    }
  }
  position_ += static_cast<int64_t>(total);
  return total;
}

void Lz4ChunkReader::Close() {
  if (closed_) return;
  closed_ = true;
  input_->Close();
}

}  // namespace artifact::compression
