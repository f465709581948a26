#pragma once
// Bounded waits for tests that run real threads.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace testing_support {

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

// Runs `call` on a thread of its own and waits (bounded) for it to return. On a time-out the
// thread is left behind, still blocked, so that a deadlock fails the test instead of hanging
// the run.
inline bool ReturnsInTime(std::function<void()> call,
                          std::chrono::milliseconds timeout = kThreadTimeout) {
  auto returned = std::make_shared<std::atomic<bool>>(false);
  std::thread runner([call = std::move(call), returned] {
    call();
    returned->store(true);
  });
  if (!PollUntil([&] { return returned->load(); }, timeout)) {
    runner.detach();
    return false;
  }
  runner.join();
  return true;
}

}  // namespace testing_support
