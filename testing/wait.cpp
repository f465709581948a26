/*
 * Polls on the calling thread against a steady clock, which changes to the system time don't move.
 */
#include "testing/wait.h"

#include <chrono>
#include <thread>

namespace testing_support {

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the deadline, so zero seconds still checks it once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testing_support
