#include "engine/log/main_thread_id.h"

#include <atomic>
#include <thread>

namespace vorta {
namespace {

std::atomic<std::thread::id>& MainId() {
  // Never destroyed: the log asks during exit.
  static auto* id = new std::atomic<std::thread::id>(std::this_thread::get_id());
  return *id;
}

// Taken during static initialisation, i.e. on the thread that starts the process.
const bool kMainRecorded = (MainId(), true);

}  // namespace

bool IsMainThread() {
  (void)kMainRecorded;
  return MainId().load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void SetMainThreadToCurrent() { MainId().store(std::this_thread::get_id()); }

}  // namespace vorta
