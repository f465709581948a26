/*
 * Alternates one stepper frame with a test of the condition until it holds or a steady-clock
 * deadline passes.
 */
#include "testing/http_wait.h"

#include <chrono>
#include <thread>

#include "engine/core/main_thread.h"

namespace testing_support {

bool RunFramesUntil(FrameStepper& stepper, const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    stepper.Frames(1);
    if (done()) return true;
    // With posts still pending the next frame starts at once, so a backlog adds no sleeps.
    if (vorta::PendingMainThreadPosts() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return false;
}

}  // namespace testing_support
