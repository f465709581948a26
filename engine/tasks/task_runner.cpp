/*
 * Runs routines as frame tasks. Start takes a TaskRecord from a process-wide pool, lists it in
 * active_ and calls Step, which advances the innermost enumerator until a yield parks the task or
 * the stack empties. The Resume methods for the frame phases scan active_ for parked tasks whose
 * wait is over and step them again. End bumps the record's generation, which cuts off old handles,
 * and destroys the routine frames; Compact later returns the record to the pool. While iterating_
 * is above zero, active_ may grow but is not compacted, so indexes stay valid.
 */
#include "engine/tasks/task_runner.h"

#include <memory>
#include <utility>

#include "engine/core/clock.h"
#include "engine/core/component.h"
#include "engine/log/engine_log.h"

namespace vorta {
namespace detail {

// Nested has no entry because Step enters the child at once; a yielded Object is waited on as
// Frame.
enum class WaitKind : uint8_t { Frame, Seconds, EndOfFrame, PhysicsStep, Operation, Task, Custom };

struct TaskRecord {
  TaskRunner* runner = nullptr;
  Behaviour* owner = nullptr;
  uint32_t generation = 1;
  bool active = false;    // listed and not ended
  bool stepping = false;  // inside Step
  bool stop = false;      // end after the current step
  WaitKind wait = WaitKind::Frame;
  int64_t yield_frame = 0;  // frame in which the current wait began
  double until = 0;
  std::shared_ptr<Operation> operation;
  std::shared_ptr<CustomWait> custom;
  FrameTask awaited;
  std::vector<Enumerator> stack;  // innermost last; keeps its capacity in the pool
};

}  // namespace detail

namespace {
using detail::TaskRecord;
using detail::WaitKind;

// Records live for the whole process, so handles never dangle; main thread only.
struct RecordPool {
  // Owns the records; the free list points at those ready for reuse.
  std::vector<std::unique_ptr<TaskRecord>> all;
  std::vector<TaskRecord*> free;
};
RecordPool& Pool() {
  static RecordPool* pool = new RecordPool();
  return *pool;
}

TaskRecord* Acquire() {
  auto& p = Pool();
  if (p.free.empty()) {
    p.all.push_back(std::make_unique<TaskRecord>());
    return p.all.back().get();
  }
  TaskRecord* r = p.free.back();
  p.free.pop_back();
  return r;
}

}  // namespace

bool FrameTask::IsRunning() const noexcept {
  return record_ && record_->generation == generation_ && record_->active;
}

void FrameTask::Stop() const {
  if (IsRunning()) record_->runner->Stop(*this);
}

Behaviour* FrameTask::Owner() const noexcept { return IsRunning() ? record_->owner : nullptr; }

TaskRunner::TaskRunner() = default;

TaskRunner::~TaskRunner() {
  StopEverything();
  Compact();
}

std::size_t TaskRunner::PooledCount() const { return Pool().free.size(); }

FrameTask TaskRunner::Start(Behaviour* owner, Enumerator routine) {
  if (!routine.IsValid()) return FrameTask();
  TaskRecord* r = Acquire();
  r->runner = this;
  r->owner = owner;
  if (owner) ++owner->task_count_;
  r->active = true;
  r->stop = false;
  r->stack.push_back(std::move(routine));
  active_.push_back(r);
  ++running_;
  // Made before Step: if the routine ends in its first step, End raises the generation, say from 1
  // to 2, and this handle, still holding 1, reads as not running.
  FrameTask handle(r, r->generation);
  Step(*r);
  return handle;
}

void TaskRunner::Step(TaskRecord& r) {
  r.stepping = true;
  bool ended = false;
  while (true) {
    // May be set before the first MoveNext by a custom wait that threw in ResumeFrame, or by the
    // destructor of a child frame popped below.
    if (r.stop) {
      ended = true;
      break;
    }
    Enumerator& top = r.stack.back();
    bool more;
    try {
      more = top.MoveNext();
    } catch (...) {
      EngineLog::Exception(std::current_exception());
      ended = true;
      break;
    }
    if (r.stop) {
      ended = true;
      break;
    }
    if (!more) {
      r.stack.pop_back();
      if (r.stack.empty()) {
        ended = true;
        break;
      }
      continue;  // the parent continues at once
    }
    Enumerator& cur = r.stack.back();
    const Yield& y = cur.Current();
    r.yield_frame = Clock::FrameCount();
    switch (y.Kind()) {
      case YieldKind::Nested: {
        // The child is move-only and Current() is const, so it has to be taken out; y must not be
        // relied on after this.
        Yield taken = cur.TakeCurrent();
        Enumerator child = taken.TakeNested();
        if (!child.IsValid()) {
          SetWait(r, WaitKind::Frame);
          break;
        }
        r.stack.push_back(std::move(child));
        continue;  // a nested routine takes its first step at once
      }
      case YieldKind::Seconds:
        SetWait(r, WaitKind::Seconds);
        // With game time 0.25 and a wait of 1 second, the task is due at 1.25.
        r.until = Clock::GameTime() + y.Seconds();
        break;
      case YieldKind::EndOfFrame: SetWait(r, WaitKind::EndOfFrame); break;
      case YieldKind::PhysicsStep: SetWait(r, WaitKind::PhysicsStep); break;
      case YieldKind::Operation:
        SetWait(r, WaitKind::Operation);
        r.operation = y.SharedOperation();
        break;
      case YieldKind::Task:
        SetWait(r, WaitKind::Task);
        r.awaited = y.Task();
        break;
      case YieldKind::Custom:
        SetWait(r, WaitKind::Custom);
        r.custom = y.SharedCustom();
        break;
      case YieldKind::Nothing:
      case YieldKind::Object: SetWait(r, WaitKind::Frame); break;
    }
    break;
  }
  r.stepping = false;
  if (ended) End(r);
}

// Every change of r.wait goes through here, so the two counters match the records' wait kinds and
// a physics or end-of-frame phase with no waiters can return early.
void TaskRunner::SetWait(TaskRecord& r, detail::WaitKind kind) {
  if (r.wait == WaitKind::PhysicsStep) --waiting_physics_;
  if (r.wait == WaitKind::EndOfFrame) --waiting_end_of_frame_;
  r.wait = kind;
  if (kind == WaitKind::PhysicsStep) ++waiting_physics_;
  if (kind == WaitKind::EndOfFrame) ++waiting_end_of_frame_;
}

void TaskRunner::Resume(TaskRecord& r) {
  r.operation.reset();
  r.custom.reset();
  r.awaited = FrameTask();
  Step(r);
}

void TaskRunner::End(TaskRecord& r) {
  if (!r.active) return;
  // State is settled before the frames are destroyed: code run by their destructors sees an ended
  // task, and a second End returns at the guard above.
  r.active = false;
  SetWait(r, WaitKind::Frame);
  ++r.generation;
  if (r.owner) --r.owner->task_count_;
  r.owner = nullptr;
  r.stop = false;
  r.operation.reset();
  r.custom.reset();
  r.awaited = FrameTask();
  --running_;
  ++dead_;
  // Routine frames die last: their destructors may start or stop other tasks. Meanwhile the
  // record counts as stepping, so a compaction they cause cannot hand it out again.
  r.stepping = true;
  while (!r.stack.empty()) r.stack.pop_back();
  r.stepping = false;
  MaybeCompact();
}

void TaskRunner::Stop(const FrameTask& task) {
  if (!task.IsRunning() || task.record_->runner != this) return;
  TaskRecord& r = *task.record_;
  // A task in the middle of a step has its frame on the call stack, so it cannot be destroyed
  // here.
  if (r.stepping) {
    r.stop = true;  // ended when its step returns
  } else {
    End(r);
  }
}

void TaskRunner::StopAll(const Behaviour* owner) {
  if (owner && owner->task_count_ == 0) return;
  StopWhere([owner](const TaskRecord& r) { return r.owner == owner; });
}

void TaskRunner::StopEverything() {
  StopWhere([](const TaskRecord&) { return true; });
}

template <class Pred>
void TaskRunner::StopWhere(Pred match) {
  ++iterating_;
  // The size is read again on each turn, so matching tasks started by dying frames are stopped
  // too.
  for (std::size_t i = 0; i < active_.size(); ++i) {
    TaskRecord* r = active_[i];
    if (r->active && match(*r)) Stop(FrameTask(r, r->generation));
  }
  --iterating_;
  MaybeCompact();
}

void TaskRunner::MaybeCompact() {
  // Holds off until the dead make up half the list or number 64: 3 dead of 6 compacts, 3 of 7 does
  // not.
  if (iterating_ == 0 && dead_ > 0 && (dead_ >= 64 || dead_ * 2 >= active_.size())) Compact();
}

void TaskRunner::Compact() {
  if (iterating_ != 0 || dead_ == 0) return;
  auto& pool = Pool();
  std::size_t out = 0;
  std::size_t kept_dead = 0;  // ended records whose frames are still being destroyed
  // Moves survivors down in place and keeps their order, which decides who is resumed first within
  // a pass.
  for (std::size_t i = 0; i < active_.size(); ++i) {
    TaskRecord* r = active_[i];
    if (r->active || r->stepping) {
      active_[out++] = r;
      if (!r->active) ++kept_dead;
    } else {
      r->runner = nullptr;
      pool.free.push_back(r);
    }
  }
  active_.resize(out);
  dead_ = kept_dead;
}

template <class Pred>
void TaskRunner::ResumeWhere(Pred ready) {
  ++iterating_;
  const std::size_t n = active_.size();  // tasks started during the pass have had their step
  for (std::size_t i = 0; i < n; ++i) {
    TaskRecord* r = active_[i];
    // A stepping record is already on the call stack and must not be resumed inside itself.
    if (!r->active || r->stepping) continue;
    if (ready(*r)) Resume(*r);
  }
  --iterating_;
  Compact();
}

void TaskRunner::ResumePhysicsStep() {
  if (waiting_physics_ == 0) return;
  ResumeWhere([](const TaskRecord& r) { return r.wait == WaitKind::PhysicsStep; });
}

void TaskRunner::ResumeFrame(double game_time) {
  const int64_t frame = Clock::FrameCount();
  ResumeWhere([&](TaskRecord& r) {
    if (r.yield_frame >= frame) return false;  // every wait lasts at least to the next frame
    switch (r.wait) {
      case WaitKind::Frame: return true;
      case WaitKind::Seconds: return game_time >= r.until;
      // A null operation counts as finished, so the wait lasts just to the next frame.
      case WaitKind::Operation: return !r.operation || r.operation->IsDone();
      // An empty handle also reads as not running, so yielding one does not park the task for
      // good.
      case WaitKind::Task: return !r.awaited.IsRunning();
      case WaitKind::Custom: {
        if (!r.custom) return true;
        try {
          return !r.custom->KeepWaiting();
        } catch (...) {
          EngineLog::Exception(std::current_exception());
          r.stop = true;
          return true;  // Step sees the stop and ends the task
        }
      }
      case WaitKind::EndOfFrame:
      case WaitKind::PhysicsStep: return false;
    }
    return false;
  });
}

void TaskRunner::ResumeEndOfFrame() {
  if (waiting_end_of_frame_ == 0) return;
  ResumeWhere([](const TaskRecord& r) { return r.wait == WaitKind::EndOfFrame; });
}

}  // namespace vorta
