#pragma once
// Thread helpers for worker code: an auto-reset wake event, a monotonic stopwatch and thread
// priorities.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vorta {

// Wakes one waiter per Set and then resets itself. A Set with nobody waiting stays pending,
// so the next Wait returns at once.
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initially_set = false) : set_(initially_set) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits until the event is set or the time-out passes; true (and reset) when it was set.
  bool Wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

// Elapsed time on the steady clock.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  void Restart() { start_ = std::chrono::steady_clock::now(); }
  int64_t ElapsedMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

enum class ThreadPriority : int {
  Lowest = 0,
  BelowNormal = 1,
  Normal = 2,
  AboveNormal = 3,
  Highest = 4,
};

// Asks the platform to run `thread` at `priority`. Headless, every thread keeps the
// scheduler's default policy, so this records nothing and returns false.
bool SetThreadPriority(std::thread& thread, ThreadPriority priority);

}  // namespace vorta
