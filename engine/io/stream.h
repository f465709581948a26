#pragma once
// Byte streams: the seekable stream interface, a growable memory stream and a file stream.
// Binary readers and writers (binary_reader.h, binary_writer.h) sit on top of these.
//
// Errors: opening a file is a status result (FileStream::Open returns null and an error text);
// operations on an open stream raise IoError, or one of its subclasses EndOfStreamError and
// InvalidDataError (engine/types/errors.h), because the readers, writers and serializer
// adapters that use them pass those errors through unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/types/errors.h"

namespace vorta {

// Seek origins; the values are those of the stream layer that callers and peers number.
enum class SeekOrigin : int { Begin = 0, Current = 1, End = 2 };

class Stream {
 public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual bool CanRead() const = 0;
  virtual bool CanWrite() const = 0;
  virtual bool CanSeek() const = 0;

  virtual int64_t Position() const = 0;
  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t Length() const = 0;
  virtual void SetLength(int64_t length) = 0;
  // Moves the position and returns the new one; a position before the start is an error,
  // one past the end is allowed (a later write fills the gap with zeros).
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

  // Copies up to `count` bytes; returns how many were read (0 at the end of the stream).
  virtual size_t Read(uint8_t* buffer, size_t count) = 0;
  // Writes all `count` bytes or raises.
  virtual void Write(const uint8_t* buffer, size_t count) = 0;
  virtual void Flush() {}
  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;

  // Bytes between the position and the end (0 when the position is past the end).
  int64_t Remaining() const;
  // Reads one byte; -1 at the end of the stream.
  int ReadByte();
  void Write(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
};

// A growable in-memory stream. Length is the number of bytes written (or set); capacity grows
// by doubling. Always readable, writable and seekable until closed.
class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(size_t capacity);
  // A stream over a copy of the bytes, positioned at 0.
  explicit MemoryStream(std::span<const uint8_t> bytes);
  explicit MemoryStream(std::vector<uint8_t> bytes);

  bool CanRead() const override { return !closed_; }
  bool CanWrite() const override { return !closed_; }
  bool CanSeek() const override { return !closed_; }
  int64_t Position() const override;
  void SetPosition(int64_t position) override;
  int64_t Length() const override;
  void SetLength(int64_t length) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  size_t Read(uint8_t* buffer, size_t count) override;
  using Stream::Write;
  void Write(const uint8_t* buffer, size_t count) override;
  void Close() override { closed_ = true; }
  bool IsClosed() const override { return closed_; }

  size_t Capacity() const { return data_.capacity(); }
  // The stream's bytes (Length() of them); valid until the next write.
  std::span<const uint8_t> Bytes() const { return {data_.data(), data_.size()}; }
  std::vector<uint8_t> ToArray() const { return data_; }
  // Moves the bytes out and leaves the stream empty at position 0.
  std::vector<uint8_t> TakeBytes();

 private:
  void CheckOpen() const;

  std::vector<uint8_t> data_;
  size_t position_ = 0;
  bool closed_ = false;
};

enum class FileMode {
  Open,          // the file must exist
  Create,        // create, or truncate an existing file
  CreateNew,     // create; an existing file is an error
  OpenOrCreate,  // open, creating the file when missing
  Append,        // open or create, every write goes to the end
};

enum class FileAccess { Read, Write, ReadWrite };

// A buffered stream over one open file.
class FileStream final : public Stream {
 public:
  // Null when the file cannot be opened in that mode; `error` (when given) receives the reason.
  static std::unique_ptr<FileStream> Open(const std::string& path, FileMode mode, FileAccess access,
                                          std::string* error = nullptr);
  static std::unique_ptr<FileStream> OpenRead(const std::string& path,
                                              std::string* error = nullptr) {
    return Open(path, FileMode::Open, FileAccess::Read, error);
  }
  ~FileStream() override;

  bool CanRead() const override { return file_ != nullptr && access_ != FileAccess::Write; }
  bool CanWrite() const override { return file_ != nullptr && access_ != FileAccess::Read; }
  bool CanSeek() const override { return file_ != nullptr; }
  int64_t Position() const override;
  void SetPosition(int64_t position) override;
  int64_t Length() const override;
  void SetLength(int64_t length) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  size_t Read(uint8_t* buffer, size_t count) override;
  using Stream::Write;
  void Write(const uint8_t* buffer, size_t count) override;
  void Flush() override;
  void Close() override;
  bool IsClosed() const override { return file_ == nullptr; }

  const std::string& Path() const { return path_; }
  // Flushes and forces the bytes to the storage device.
  void Sync();

 private:
  enum class LastOp { None, Read, Write };
  FileStream(std::FILE* file, std::string path, FileAccess access);
  std::FILE* CheckOpen() const;
  [[noreturn]] void Fail(const char* what) const;

  std::FILE* file_;
  std::string path_;
  FileAccess access_;
  LastOp last_ = LastOp::None;  // stdio needs a seek between a read and a write
};

}  // namespace vorta
