#pragma once
// The engine's main thread, and the one way other threads hand work to it.
#include <cstddef>
#include <functional>

#include "engine/log/main_thread_id.h"  // IsMainThread, SetMainThreadToCurrent

namespace vorta {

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
