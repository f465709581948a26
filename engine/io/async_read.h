#pragma once
// Whole-file reads on the engine's one reader thread. The main thread starts a read with a full
// path, polls IsDone() and then takes the bytes; the reader thread touches nothing else.
// A caller that reads many files hands each read the buffer it took from an earlier one, so the
// storage is reused instead of allocated per file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorta::io {

class AsyncRead {
 public:
  // Queues the read of `path` and returns at once. The file is read into `buffer`, resized to
  // the file's length (its storage is kept when large enough).
  static std::shared_ptr<AsyncRead> Start(std::string path, std::vector<uint8_t> buffer = {});

  // Test hook, run on the reader thread before each read; empty to remove.
  static void SetReadHook(std::function<void(const std::string& path)> hook);

  const std::string& Path() const { return path_; }
  bool IsDone() const { return done_.load(std::memory_order_acquire); }
  // Once done: whether the whole file was read, and why not.
  bool Ok() const { return ok_; }
  // Once done: the read failed because no file is at the path.
  bool Missing() const { return missing_; }
  const std::string& Error() const { return error_; }
  // Once done: the file's bytes (moved out).
  std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }

  AsyncRead(std::string path, std::vector<uint8_t> buffer)
      : path_(std::move(path)), bytes_(std::move(buffer)) {}

 private:
  friend class AsyncReader;
  std::string path_;
  std::vector<uint8_t> bytes_;
  std::string error_;
  bool ok_ = false;
  bool missing_ = false;
  std::atomic<bool> done_{false};
};

}  // namespace vorta::io
