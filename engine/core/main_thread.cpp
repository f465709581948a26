#include "engine/core/main_thread.h"

#include <atomic>
#include <vector>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/log/engine_log.h"

namespace vorta {
namespace {

struct MainThreadState {
  std::mutex mutex;
  std::vector<std::function<void()>> queue;
  std::atomic<std::thread::id> main_id{std::this_thread::get_id()};
};

MainThreadState& State() {
  static MainThreadState* state = new MainThreadState();  // lives through exit
  return *state;
}

// Taken during static initialisation, i.e. on the thread that starts the process.
const bool kMainRecorded = (State(), true);

}  // namespace

bool IsMainThread() {
  (void)kMainRecorded;
  return State().main_id.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void SetMainThreadToCurrent() { State().main_id.store(std::this_thread::get_id()); }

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
