/*
 * Brings an operation to its end once: PostComplete queues Complete on the main thread, and
 * Complete sets the done flag, runs OnComplete and raises the event.
 */
#include "engine/tasks/operation.h"

#include "engine/core/main_thread.h"

namespace vorta {

Operation::Operation() = default;
Operation::~Operation() = default;

EventToken Operation::AddCompletion(std::function<void(Operation&)> handler) {
  if (!handler) return 0;
  if (IsDone()) {
    try {
      handler(*this);
    } catch (...) {
      detail::LogHandlerException(std::current_exception());
    }
    return 0;
  }
  return completed.Add(std::move(handler));
}

void Operation::Complete() {
  // The exchange lets the first caller through; OnComplete and the handlers already see IsDone()
  // as true.
  if (done_.exchange(true, std::memory_order_acq_rel)) return;
  progress_.store(1.0f, std::memory_order_relaxed);
  try {
    OnComplete();
  } catch (...) {
    detail::LogHandlerException(std::current_exception());
  }
  completed.Invoke(*this);
}

void Operation::PostComplete() {
  if (IsDone() || posted_.exchange(true)) return;
  std::shared_ptr<Operation> self;
  try {
    self = shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    // Not owned by a shared_ptr: the caller keeps it alive until it completes.
  }
  if (self) {
    // The captured shared_ptr keeps the operation alive while the call is queued.
    PostToMainThread([self] { self->Complete(); });
  } else {
    PostToMainThread([this] { Complete(); });
  }
}

}  // namespace vorta
