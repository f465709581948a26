#include "engine/core/threading.h"

namespace vorta {

void AutoResetEvent::Set() {
  // Notified under the lock: a woken waiter may destroy the event as soon as it returns.
  std::lock_guard lock(mutex_);
  set_ = true;
  cv_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool AutoResetEvent::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return set_; })) return false;
  set_ = false;
  return true;
}

bool SetThreadPriority(std::thread& /*thread*/, ThreadPriority /*priority*/) { return false; }

}  // namespace vorta
