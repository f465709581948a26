/*
 * Runs queued reads one at a time, in the order they were started, on a single thread. Start
 * shares the read object with the queue; the thread fills in its bytes, error and flags and sets
 * the done flag last. The mutex guards the queue, the hook and the stop flag, but is not held
 * during file work.
 */
#include "engine/io/async_read.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "engine/io/files.h"
#include "engine/io/stream.h"
#include "engine/types/errors.h"

namespace vorta::io {

// The reader thread: started with the first read, joined at exit.
class AsyncReader {
 public:
  static constexpr int64_t kMaxLength = 2147483647;

  static AsyncReader& Get() {
    static AsyncReader reader;
    return reader;
  }
  // A read in progress is finished before the join, but reads still queued are dropped and never
  // become done.
  ~AsyncReader() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Queue(std::shared_ptr<AsyncRead> read) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(read));
      // Started under the lock, so two first reads queued at once cannot start two threads.
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
  }
  void SetHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  void Run() {
    for (;;) {
      std::shared_ptr<AsyncRead> read;
      std::function<void(const std::string&)> hook;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        read = std::move(queue_.front());
        queue_.pop_front();
        // Copied under the lock and called outside it, so a slow hook does not block callers that
        // queue reads.
        hook = hook_;
      }
      if (hook) hook(read->path_);
      read->ok_ = ReadInto(*read);
      // The release store pairs with the acquire load in IsDone: a caller that sees true also sees
      // the results written before it. The read must not be changed after this.
      read->done_.store(true, std::memory_order_release);
    }
  }

  // The whole file into the read's buffer, resized to the file's length. Nothing escapes to the
  // thread: a file above kMaxLength, or one that does not fit in memory, is a failed read.
  static bool ReadInto(AsyncRead& read) {
    std::unique_ptr<FileStream> stream = FileStream::OpenRead(read.path_, &read.error_);
    if (!stream) {
      // Separates a file that is absent from one that exists but cannot be opened. The buffer is
      // cleared because it may still hold bytes from the caller's earlier read.
      read.missing_ = !FileExists(read.path_);
      read.bytes_.clear();
      return false;
    }
    try {
      const int64_t length = stream->Length();
      if (length > kMaxLength) {
        read.error_ =
            read.path_ + ": too large to read whole (" + std::to_string(length) + " bytes)";
        read.bytes_.clear();
        return false;
      }
      read.bytes_.resize(static_cast<size_t>(length));
      size_t done = 0;
      // One call may return fewer bytes than asked for, so reading goes on until the buffer is
      // full or the stream ends.
      while (done < read.bytes_.size()) {
        const size_t n = stream->Read(read.bytes_.data() + done, read.bytes_.size() - done);
        if (n == 0) break;  // the file shrank
        done += n;
      }
      // A file that shrank counts as a success with the shorter content.
      read.bytes_.resize(done);
      return true;
    } catch (const IoError& e) {
      read.error_ = e.what();
      read.bytes_.clear();
      return false;
    } catch (const std::bad_alloc&) {
      read.error_ = read.path_ + ": out of memory";
      read.bytes_.clear();
      return false;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<AsyncRead>> queue_;
  std::function<void(const std::string&)> hook_;
  std::thread thread_;
  bool stop_ = false;
};

std::shared_ptr<AsyncRead> AsyncRead::Start(std::string path, std::vector<uint8_t> buffer) {
  auto read = std::make_shared<AsyncRead>(std::move(path), std::move(buffer));
  // The queue holds its own reference, so the read stays valid even if the caller drops the
  // returned pointer.
  AsyncReader::Get().Queue(read);
  return read;
}

void AsyncRead::SetReadHook(std::function<void(const std::string& path)> hook) {
  AsyncReader::Get().SetHook(std::move(hook));
}

}  // namespace vorta::io
