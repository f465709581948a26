#pragma once
// An asynchronous engine operation (bundle open, asset load, scene load, web request).
// Frame tasks wait on it by yielding a shared_ptr to it. It completes on the main thread:
// a worker thread calls PostComplete(), which runs Complete() at the frame's posting point,
// before the tasks waiting on operations are checked.
#include <atomic>
#include <functional>
#include <memory>

#include "engine/core/event.h"
#include "engine/core/object.h"

namespace vorta {

class Operation : public Object, public std::enable_shared_from_this<Operation> {
 public:
  VORTA_OBJECT_TYPE("Vorta.Operation")
  Operation();
  ~Operation() override;

  bool IsDone() const noexcept { return done_.load(std::memory_order_acquire); }
  // 0..1; any thread may set it.
  float Progress() const noexcept { return progress_.load(std::memory_order_relaxed); }
  void SetProgress(float value) noexcept { progress_.store(value, std::memory_order_relaxed); }

  // Raised once, on the main thread, when the operation completes. AddCompletion on an
  // operation that is already done calls the handler at once.
  Event<Operation&> completed;
  EventToken AddCompletion(std::function<void(Operation&)> handler);

  // Main thread: marks the operation done (progress 1), runs OnComplete, then raises
  // `completed`. Later calls do nothing.
  void Complete();
  // Any thread: Complete() runs on the main thread at the next posting point. The operation
  // is kept alive until then.
  void PostComplete();

 protected:
  // Called on the main thread just before `completed` is raised.
  virtual void OnComplete() {}

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> posted_{false};
  std::atomic<float> progress_{0.0f};
};

}  // namespace vorta
