#pragma once
// Pieces shared by the two workers: the locked action queue, routine stepping with condition
// waits, and error texts.
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/threads/coroutine_visitor.h"
#include "engine/tasks/enumerator.h"

namespace artifact::threads {

using Action = std::function<void()>;

// First-in first-out; the lock is held only while adding or taking.
class ActionQueue {
 public:
  void Push(Action action) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(action));
  }
  // Runs the actions oldest first, outside the lock, until the queue is empty or `stop` is
  // set; an error an action raises goes to `on_error` and the next one runs.
  template <class OnError>
  void RunAll(const std::atomic<bool>& stop, OnError&& on_error) {
    while (!stop.load(std::memory_order_acquire)) {
      std::optional<Action> action = TryPop();
      if (!action) return;
      try {
        (*action)();
      } catch (...) {
        on_error(std::current_exception());
      }
    }
  }

 private:
  std::optional<Action> TryPop() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    Action a = std::move(queue_.front());
    queue_.pop_front();
    return a;
  }

  std::mutex mutex_;
  std::deque<Action> queue_;
};

// One step of a routine on a worker: a condition wait in progress (wait-until, wait-while) is
// polled first and, while it still wants to wait, the routine is not stepped. A condition
// wait the routine yields is kept for the next steps; any other value only ends the turn.
// True when the routine has finished; an error from the routine or a condition propagates.
bool StepRoutine(Kestrune::Utilities::CoroutineVisitor& routine,
                 std::shared_ptr<vorta::CustomWait>& wait);

// what() of the error, or a fixed text for one that is not a std::exception.
std::string ErrorMessage(const std::exception_ptr& error);

// Writes the error's text to the engine log at error level.
void LogError(const std::exception_ptr& error);

}  // namespace artifact::threads
