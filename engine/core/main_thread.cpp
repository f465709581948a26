/*
 * Keeps a mutex-guarded queue that other threads append to and the main thread empties in batches,
 * plus the abort behind the debug thread check. Posting and draining share one State() object, and
 * the lock is held only while the queue itself is touched.
 */
#include "engine/core/main_thread.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/log/engine_log.h"

namespace vorta {
namespace {

struct MainThreadState {
  std::mutex mutex;
  std::vector<std::function<void()>> queue;
};

MainThreadState& State() {
  static MainThreadState* state = new MainThreadState();  // lives through exit
  return *state;
}

}  // namespace

void detail::OffMainThread(const char* entry) {
  std::fprintf(stderr, "%s called off the main thread\n", entry);
  std::abort();
}

void PostToMainThread(std::function<void()> callback) {
  if (!callback) return;
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.queue.push_back(std::move(callback));
}

std::size_t RunMainThreadPosts() {
  auto& s = State();
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(s.mutex);
    if (s.queue.empty()) return 0;
    // Taking the whole queue lets callbacks run with the lock released; one that posts again would
    // otherwise lock this non-recursive mutex twice.
    batch.swap(s.queue);
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (...) {
      EngineLog::Exception(std::current_exception());
    }
  }
  return batch.size();
}

std::size_t PendingMainThreadPosts() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.queue.size();
}

}  // namespace vorta
