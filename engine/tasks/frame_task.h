#pragma once
// Handle to a frame task run by the engine (Behaviour::StartTask). Copyable and cheap; reads
// as not running once the task has ended, been stopped or died with its scene object. A task
// may wait on another by yielding its handle.
#include <cstdint>

namespace vorta {

class Behaviour;
namespace detail {
struct TaskRecord;
}

class FrameTask {
 public:
  FrameTask() noexcept = default;

  bool IsRunning() const noexcept;
  bool IsEmpty() const noexcept { return record_ == nullptr; }
  // Ends the task before its next step (at once when it is parked on a wait).
  void Stop() const;
  // The behaviour that started it; null when ended or started without one.
  Behaviour* Owner() const noexcept;

  bool operator==(const FrameTask& o) const noexcept {
    return record_ == o.record_ && generation_ == o.generation_;
  }

 private:
  friend class TaskRunner;
  FrameTask(detail::TaskRecord* record, uint32_t generation) noexcept
      : record_(record), generation_(generation) {}
  detail::TaskRecord* record_ = nullptr;
  uint32_t generation_ = 0;
};

}  // namespace vorta
