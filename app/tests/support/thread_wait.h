#pragma once
// Bounded waits for tests that run real threads.
#include <chrono>
#include <functional>
#include <thread>

namespace app_test {

// A safety net against a hung test, not a timing check: generous for loaded sanitizer runs.
inline constexpr std::chrono::milliseconds kThreadTimeout{30000};

// Polls `done` until it holds or the time-out passes; returns whether it held.
inline bool PollUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = kThreadTimeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace app_test
