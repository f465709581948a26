#pragma once
// The engine's main thread, and the one way other threads hand work to it.
#include <cstddef>
#include <functional>

namespace vorta {

// True on the thread that runs the engine: the one that created the current Player, or,
// before any Player exists, the thread that started the process.
bool IsMainThread();
// Makes the calling thread the main thread (the Player does this in its constructor).
void SetMainThreadToCurrent();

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
