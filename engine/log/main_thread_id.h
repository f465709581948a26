#pragma once
// Which thread is the engine's main thread. It is kept beside the log, which routes entries by
// it, so that the log needs nothing above it; the rest of the engine reads it through
// engine/core/main_thread.h.

namespace vorta {

// True on the thread that runs the engine: the one that created the current Player, or,
// before any Player exists, the thread that started the process.
bool IsMainThread();
// Makes the calling thread the main thread (the Player does this in its constructor).
void SetMainThreadToCurrent();

}  // namespace vorta
