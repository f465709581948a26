#pragma once
// The engine's main thread, and the one way other threads hand work to it.
#include <cstddef>
#include <functional>

#include "engine/log/main_thread_id.h"  // IsMainThread, SetMainThreadToCurrent

// Debug builds: a main-thread entry point called from another thread prints which one on
// stderr and aborts, so the fault shows in every test run instead of racing. Compiled out
// under NDEBUG. `entry` is a string literal naming the call ("Player::RunFrame").
#ifdef NDEBUG
#define VORTA_ASSERT_MAIN_THREAD(entry) static_cast<void>(0)
#else
#define VORTA_ASSERT_MAIN_THREAD(entry) \
  (::vorta::IsMainThread() ? static_cast<void>(0) : ::vorta::detail::OffMainThread(entry))
#endif

namespace vorta {

namespace detail {
[[noreturn]] void OffMainThread(const char* entry);
}  // namespace detail

// Any thread: runs `callback` on the main thread at the next posting point of the frame
// (after update callbacks, before the tasks waiting on operations are checked). Callbacks run
// in the order posted; one that throws is logged and the rest still run.
void PostToMainThread(std::function<void()> callback);
// Main thread: runs the callbacks posted before the call (those they post wait for the next
// call). The Player calls it
// once per frame; tests without a Player may call it directly. Returns how many ran.
std::size_t RunMainThreadPosts();
// Number of callbacks waiting (any thread).
std::size_t PendingMainThreadPosts();

}  // namespace vorta
