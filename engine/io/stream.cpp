/*
 * Implements seekable byte streams over a vector and over a C stdio file, with shared seek
 * arithmetic that refuses a target before the start. The memory stream lets its position lie past
 * the data, where reads give nothing and a write fills the gap. The file stream remembers whether
 * its last transfer was a read or a write, because stdio needs a positioning call when the
 * direction changes and because buffered writes must be flushed before the file size is right.
 * Opening a file reports failure through null and a text, while later operations throw IoError.
 */
#include "engine/io/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace vorta {

namespace {

// The new position of a seek, checked against the start and the int64 range.
int64_t SeekTarget(int64_t offset, SeekOrigin origin, int64_t position, int64_t length) {
  int64_t base = 0;
  switch (origin) {
    case SeekOrigin::Begin: base = 0; break;
    case SeekOrigin::Current: base = position; break;
    case SeekOrigin::End: base = length; break;
    default: throw IoError("Invalid seek origin.");
  }
  int64_t target = 0;
  // From position 10, offset -11 gives -1 and throws; from the end of 10 bytes, offset 5 gives 15
  // and is allowed.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) {
    throw IoError("An attempt was made to move the position before the beginning of the stream.");
  }
  return target;
}

}  // namespace

int64_t Stream::Remaining() const {
  const int64_t left = Length() - Position();
  return left > 0 ? left : 0;
}

int Stream::ReadByte() {
  uint8_t b = 0;
  // The byte is widened to int, so 0xFF comes back as 255 and cannot be confused with -1.
  return Read(&b, 1) == 1 ? b : -1;
}

// ---- MemoryStream ----

MemoryStream::MemoryStream(size_t capacity) { data_.reserve(capacity); }

MemoryStream::MemoryStream(std::span<const uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

void MemoryStream::CheckOpen() const {
  if (closed_) throw IoError("Cannot access a closed stream.");
}

int64_t MemoryStream::Position() const {
  CheckOpen();
  return static_cast<int64_t>(position_);
}

void MemoryStream::SetPosition(int64_t position) {
  CheckOpen();
  if (position < 0) throw IoError("The position must not be negative.");
  position_ = static_cast<size_t>(position);
}

int64_t MemoryStream::Length() const {
  CheckOpen();
  return static_cast<int64_t>(data_.size());
}

void MemoryStream::SetLength(int64_t length) {
  CheckOpen();
  if (length < 0) throw IoError("The length must not be negative.");
  data_.resize(static_cast<size_t>(length));
  // Shrinking from 10 to 4 bytes moves a position of 8 back to 4; bytes added by growing are zero.
  position_ = std::min(position_, data_.size());
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  CheckOpen();
  position_ = static_cast<size_t>(SeekTarget(offset, origin, static_cast<int64_t>(position_),
                                             static_cast<int64_t>(data_.size())));
  return static_cast<int64_t>(position_);
}

size_t MemoryStream::Read(uint8_t* buffer, size_t count) {
  CheckOpen();
  // The position may be past the end, and the unsigned subtraction below would then wrap to a huge
  // count.
  if (position_ >= data_.size()) return 0;
  const size_t n = std::min(count, data_.size() - position_);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

void MemoryStream::Write(const uint8_t* buffer, size_t count) {
  CheckOpen();
  if (count == 0) return;
  // A seek can leave the position very high, so the sum is tested before it is formed.
  if (count > std::numeric_limits<size_t>::max() - position_) throw IoError("Stream too long.");
  const size_t end = position_ + count;
  if (end > data_.size()) {
    // Doubling keeps many small writes cheap: with capacity 8, an end of 9 reserves 16, while an
    // end of 40 reserves exactly 40.
    if (end > data_.capacity()) data_.reserve(std::max(end, data_.capacity() * 2));
    data_.resize(end);  // a gap left by a seek past the end reads as zeros
  }
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = end;
}

std::vector<uint8_t> MemoryStream::TakeBytes() {
  CheckOpen();
  std::vector<uint8_t> out = std::move(data_);
  // A moved-from vector has unspecified contents, so it is cleared explicitly to make the length
  // 0.
  data_.clear();
  position_ = 0;
  return out;
}

// ---- FileStream ----

std::unique_ptr<FileStream> FileStream::Open(const std::string& path, FileMode mode,
                                             FileAccess access, std::string* error) {
  // Close-on-exec keeps the descriptor from leaking into programs this process starts.
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  switch (mode) {
    case FileMode::Open: break;
    case FileMode::Create: flags |= O_CREAT | O_TRUNC; break;
    case FileMode::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileMode::OpenOrCreate: flags |= O_CREAT; break;
    case FileMode::Append: flags |= O_CREAT | O_APPEND; break;
  }
  // Create, CreateNew and Append only make sense with writing. OpenOrCreate stays allowed for
  // reading and yields an empty file when none existed.
  if (access == FileAccess::Read && mode != FileMode::Open && mode != FileMode::OpenOrCreate) {
    if (error) *error = path + ": this file mode needs write access";
    return nullptr;
  }
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // A directory can be opened read-only without an error, so the type is checked, on the
  // descriptor itself rather than by looking the path up again.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = path + ": not a regular file";
    return nullptr;
  }
  // fdopen does not create or truncate, even with "wb"; the flags passed to open have already
  // settled that. The mode only has to agree with the descriptor's access.
  const char* fmode =
      access == FileAccess::Read ? "rb" : (access == FileAccess::Write ? "wb" : "r+b");
  if (mode == FileMode::Append) fmode = access == FileAccess::ReadWrite ? "a+b" : "ab";
  std::FILE* file = ::fdopen(fd, fmode);
  if (file == nullptr) {
    // The text is built before close, which could overwrite errno.
    if (error) *error = path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // The constructor is private, so make_unique cannot call it. From here the FILE owns the
  // descriptor, and fclose releases both.
  return std::unique_ptr<FileStream>(new FileStream(file, path, access));
}

FileStream::FileStream(std::FILE* file, std::string path, FileAccess access)
    : file_(file), path_(std::move(path)), access_(access) {}

FileStream::~FileStream() {
  // The result of fclose is dropped because a destructor must not throw; call Close to learn
  // whether the last buffered bytes were written.
  if (file_ != nullptr) std::fclose(file_);
}

std::FILE* FileStream::CheckOpen() const {
  if (file_ == nullptr) throw IoError("Cannot access a closed file.");
  return file_;
}

// Takes its reason from errno, so call it straight after the failing operation, before another
// call can change it.
void FileStream::Fail(const char* what) const {
  throw IoError(std::string(what) + " " + path_ + ": " + std::strerror(errno));
}

int64_t FileStream::Position() const {
  const off_t pos = ::ftello(CheckOpen());
  if (pos < 0) Fail("tell");
  return pos;
}

void FileStream::SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }

int64_t FileStream::Length() const {
  std::FILE* f = CheckOpen();
  // Buffered writes count; flushing a read buffer would only discard it.
  if (last_ == LastOp::Write && std::fflush(f) != 0) Fail("flush");
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0) Fail("stat");
  return st.st_size;
}

void FileStream::SetLength(int64_t length) {
  std::FILE* f = CheckOpen();
  if (!CanWrite()) throw IoError("The file is not open for writing: " + path_);
  if (length < 0) throw IoError("The length must not be negative.");
  // Buffered bytes go out first; flushed after the cut, they could make the file longer again.
  if (last_ == LastOp::Write && std::fflush(f) != 0) Fail("flush");
  const int64_t pos = Position();
  if (::ftruncate(::fileno(f), length) != 0) Fail("truncate");
  Seek(std::min(pos, length), SeekOrigin::Begin);  // also drops read-ahead past the new end
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  std::FILE* f = CheckOpen();
  // Each origin is turned into an absolute target. Length flushes pending writes, so a seek from
  // the end counts them.
  const int64_t target = SeekTarget(offset, origin, Position(), Length());
  if (::fseeko(f, target, SEEK_SET) != 0) Fail("seek");
  // The fseeko above is the positioning call stdio asks for, so either a read or a write may
  // follow.
  last_ = LastOp::None;
  return target;
}

size_t FileStream::Read(uint8_t* buffer, size_t count) {
  std::FILE* f = CheckOpen();
  if (!CanRead()) throw IoError("The file is not open for reading: " + path_);
  // A read after a write needs a positioning call in between (C stdio rule).
  if (last_ == LastOp::Write && ::fseeko(f, 0, SEEK_CUR) != 0) Fail("seek");
  last_ = LastOp::Read;
  const size_t n = std::fread(buffer, 1, count, f);
  if (n < count && std::ferror(f)) {
    // The error flag is sticky: left set, it would make a later short read at the end of the file
    // look like a failure.
    std::clearerr(f);
    Fail("read");
  }
  std::clearerr(f);  // clear end-of-file so the stream can be written or read again later
  return n;
}

void FileStream::Write(const uint8_t* buffer, size_t count) {
  std::FILE* f = CheckOpen();
  if (!CanWrite()) throw IoError("The file is not open for writing: " + path_);
  if (count == 0) return;
  if (last_ == LastOp::Read && ::fseeko(f, 0, SEEK_CUR) != 0) Fail("seek");
  last_ = LastOp::Write;
  if (std::fwrite(buffer, 1, count, f) != count) {
    std::clearerr(f);
    Fail("write");
  }
}

void FileStream::Flush() {
  if (last_ == LastOp::Write && std::fflush(CheckOpen()) != 0) Fail("flush");
}

void FileStream::Sync() {
  std::FILE* f = CheckOpen();
  // fflush hands the stdio buffer to the kernel and fsync sends it on to the device, so fsync
  // alone would miss bytes still buffered here.
  if (std::fflush(f) != 0) Fail("flush");
  if (::fsync(::fileno(f)) != 0) Fail("sync");
}

void FileStream::Close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  // Cleared before fclose because the FILE is gone even when fclose fails; neither a second Close
  // nor the destructor may touch it again.
  file_ = nullptr;
  if (std::fclose(f) != 0) Fail("close");
}

}  // namespace vorta
