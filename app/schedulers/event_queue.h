#pragma once
// First-in first-out queue of parked tasks behind both schedulers' events. Resuming is the
// scheduler's: Resume(handle) starts the task's next stretch (its next step runs inside the
// trigger call) and returns false for a handle that is no longer parked.
#include <cstddef>
#include <deque>
#include <utility>

namespace artifact::tasks {

template <class Handle>
class EventQueue {
 public:
  void Pend(Handle h) { pendings_.push_back(std::move(h)); }

  template <class ResumeFn>
  void TriggerOne(ResumeFn&& resume) {
    if (pendings_.empty()) return;
    Handle h = std::move(pendings_.front());
    pendings_.pop_front();
    resume(h);
  }

  // Resumes the oldest min(queued, cnt); tasks that park again meanwhile wait for the next
  // trigger.
  template <class ResumeFn>
  void Trigger(std::size_t cnt, ResumeFn&& resume) {
    std::size_t n = pendings_.size() < cnt ? pendings_.size() : cnt;
    while (n-- > 0 && !pendings_.empty()) TriggerOne(resume);
  }

  template <class ResumeFn>
  void TriggerAll(ResumeFn&& resume) {
    Trigger(pendings_.size(), resume);
  }

  void Reset() { pendings_.clear(); }
  std::size_t Count() const { return pendings_.size(); }

 private:
  std::deque<Handle> pendings_;
};

}  // namespace artifact::tasks
