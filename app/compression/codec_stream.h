#pragma once
// One-way streams for the compression units: a compressing writer and a decompressing reader
// around a push codec, plus the small stream adaptors the units wrap their sources and
// targets in.
//
// A writer owns the stream it writes into; Close finishes the format (last block, trailer) and
// closes that stream. A reader owns the stream it reads from; Close closes it; Read fills the
// caller's buffer unless the content ends first. Destroying a
// writer without Close abandons the format: the output is incomplete. Neither is seekable;
// Position counts the plain bytes that went through.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/io/stream.h"

namespace artifact::compression {

// The most a reader allocates for anything the data claims (a block length, a dictionary).
inline constexpr size_t kMaxReaderAllocation = size_t{64} << 20;

// Stream faces shared by the one-way streams: no seeking, no length.
class OneWayStream : public vorta::Stream {
 public:
  bool CanSeek() const override { return false; }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t) override { NotSeekable(); }
  int64_t Length() const override { NotSeekable(); }
  void SetLength(int64_t) override { NotSeekable(); }
  int64_t Seek(int64_t, vorta::SeekOrigin) override { NotSeekable(); }
  bool IsClosed() const override { return closed_; }

 protected:
  [[noreturn]] static void NotSeekable();
  [[noreturn]] static void Unsupported(const char* what);
  void CheckOpen() const;

  int64_t position_ = 0;
  bool closed_ = false;
};

class OneWayReader : public OneWayStream {
 public:
  bool CanRead() const override { return !closed_; }
  bool CanWrite() const override { return false; }
  using vorta::Stream::Write;
  void Write(const uint8_t*, size_t) override { Unsupported("write to a reading stream"); }
};

class OneWayWriter : public OneWayStream {
 public:
  bool CanRead() const override { return false; }
  bool CanWrite() const override { return !closed_; }
  size_t Read(uint8_t*, size_t) override { Unsupported("read from a writing stream"); }
};

// A streaming encoder or decoder. Process consumes some of `in` and produces some of `out`;
// `finish` says that no input follows `in`. `ended` is set once the format's end has been
// produced (encoder) or read (decoder). A decoder that buffers its input may have consumed
// bytes past its end: TakeUnused hands them back, for whatever follows.
// Corrupt data raises vorta::InvalidDataError.
class Codec {
 public:
  class Result {
   public:
    Result() = default;
    Result(size_t c, size_t p, bool e) : consumed(c), produced(p), ended(e) {}
    size_t consumed = 0;
    size_t produced = 0;
    bool ended = false;
  };
  virtual ~Codec() = default;
  virtual Result Process(std::span<const uint8_t> in, std::span<uint8_t> out, bool finish) = 0;
  // After the end: the consumed bytes that lie past it.
  virtual std::vector<uint8_t> TakeUnused() { return {}; }
};

// Compresses what is written to it onto the wrapped stream.
class CodecWriter final : public OneWayWriter {
 public:
  CodecWriter(std::unique_ptr<vorta::Stream> output, std::unique_ptr<Codec> codec);
  using vorta::Stream::Write;
  void Write(const uint8_t* buffer, size_t count) override;
  // Passes the wrapped stream's buffered bytes on; the codec keeps what it has not emitted.
  void Flush() override;
  void Close() override;

 private:
  std::unique_ptr<vorta::Stream> output_;
  std::unique_ptr<Codec> codec_;
  std::vector<uint8_t> out_;
};

// Reads the decompressed content of the wrapped stream. The end of the format ends the
// stream: bytes after it are not read. Input that ends before the format does raises
// vorta::EndOfStreamError.
class CodecReader final : public OneWayReader {
 public:
  CodecReader(std::unique_ptr<vorta::Stream> input, std::unique_ptr<Codec> codec);
  size_t Read(uint8_t* buffer, size_t count) override;
  void Close() override;

 private:
  std::unique_ptr<vorta::Stream> input_;
  std::unique_ptr<Codec> codec_;
  std::vector<uint8_t> in_;
  size_t in_pos_ = 0;
  size_t in_len_ = 0;
  bool input_ended_ = false;
  bool ended_ = false;
};

// A read-only stream over bytes the caller keeps alive.
class ByteSource final : public OneWayReader {
 public:
  explicit ByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t Read(uint8_t* buffer, size_t count) override;
  void Close() override { closed_ = true; }

 private:
  std::span<const uint8_t> bytes_;
};

// Forwards to a stream the caller owns; Close only flushes it, so the owner decides how the
// stream ends (an atomic file writer commits it, a memory stream is read afterwards).
class BorrowedStream final : public vorta::Stream {
 public:
  explicit BorrowedStream(vorta::Stream& inner) : inner_(inner) {}
  bool CanRead() const override { return !closed_ && inner_.CanRead(); }
  bool CanWrite() const override { return !closed_ && inner_.CanWrite(); }
  bool CanSeek() const override { return !closed_ && inner_.CanSeek(); }
  int64_t Position() const override { return inner_.Position(); }
  void SetPosition(int64_t position) override { inner_.SetPosition(position); }
  int64_t Length() const override { return inner_.Length(); }
  void SetLength(int64_t length) override { inner_.SetLength(length); }
  int64_t Seek(int64_t offset, vorta::SeekOrigin origin) override {
    return inner_.Seek(offset, origin);
  }
  size_t Read(uint8_t* buffer, size_t count) override { return inner_.Read(buffer, count); }
  using vorta::Stream::Write;
  void Write(const uint8_t* buffer, size_t count) override { inner_.Write(buffer, count); }
  void Flush() override { inner_.Flush(); }
  void Close() override;
  bool IsClosed() const override { return closed_; }

 private:
  vorta::Stream& inner_;
  bool closed_ = false;
};

}  // namespace artifact::compression
