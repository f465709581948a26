#pragma once
// The shared core of the two frame-task schedulers (CoroutineMgr and Coroutines).
//
// A task is a routine (vorta::Enumerator) stepped by the scheduler itself, one step per engine
// frame task "stretch". Its yields mean:
//   nothing or any other object      wait one frame
//   an engine wait (seconds, end of frame, physics step, operation, another FrameTask)
//                                    handed to the engine, which resumes the stretch after it
//   the scheduler's own event        park: the stretch ends; a trigger starts a new one
//   a nested Enumerator or custom wait
//                                    descend: it takes its first step one frame later, runs to
//                                    its end, then the outer routine continues a frame later
// Each stretch is an engine frame task on the scheduler's component running a Driver, so the
// first step of a new or resumed task runs inside the call that starts or triggers it.
//
// Every step checks, in order: stop request, time-out (game time), the frame budget, then
// advances the routine. A task ends with a completion kind, is notified, unlisted and handed
// back to its scheduler's Traits::Recycle.
//
// Traits (one per scheduler) provide:
//   using Record = ...;   derives TaskState and std::enable_shared_from_this<Record>
//   using Event = ...;    the scheduler's event type, recognised in a Yield::Object
//   static constexpr bool kLogBeforeMessage;   a failing step logs before storing the message
//   static void Notify(Record&, EndKind);      calls the handler, catching and logging errors
//   static void DropHandler(Record&);          drops the handler uncalled (an end without notice)
//   static void Park(Event&, Record&);         queues a parked task on the event
//   static void Recycle(std::shared_ptr<Record>);
//   static vorta::Enumerator DriverFor(const std::shared_ptr<Record>&, SchedulerCore<Traits>&);
//   static int Draw();                         uniform integer in [0, 3] for the budget
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/schedulers/budget.h"
#include "app/schedulers/slot_list.h"
#include "engine/core/clock.h"
#include "engine/core/component.h"
#include "engine/log/engine_log.h"
#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"

namespace artifact::tasks {

// Result of one step.
enum class ExecKind : int { Break = 0, Continue = 1, Error = 2, Pend = 3 };
// How a task ended.
enum class EndKind : int { None = 0, Ok = 1, TimeOut = 2, Break = 3, Error = 4 };

struct TaskState {
  std::vector<vorta::Enumerator> stack;  // outer routines waiting for a nested one
  vorta::Enumerator current;             // the routine being stepped
  vorta::FrameTask crout;                // engine task of the current stretch (empty: parked)
  const void* custom = nullptr;          // owner tag, compared by identity
  std::string error;
  double startTime = 0;
  double timeout = 0;  // game-time deadline; 0 = none
  double lastRunTime = 0;
  bool stopped = false;
  bool ended = false;
  bool parked = false;   // waiting in an event's queue
  bool driving = false;  // an engine task is running a stretch of it
  std::uint8_t delay = 0;
  int index = -1;  // slot in the running list; -1 when not listed

  bool IsRunning() const { return !ended && index >= 0; }
  double ElapsedTime(double now) const { return ended ? 0 : now - startTime; }
  double PendingTime(double now) const { return ended ? 0 : now - lastRunTime; }

  // Destroys the routines, innermost first (a nested routine before the outer ones it came
  // from).
  void DropRoutines() {
    current = vorta::Enumerator();
    while (!stack.empty()) stack.pop_back();
  }

  void Clear() {
    DropRoutines();
    crout = vorta::FrameTask();
    custom = nullptr;
    error.clear();
    startTime = timeout = lastRunTime = 0;
    stopped = ended = parked = driving = false;
    delay = 0;
    index = -1;
  }
};

// A custom wait held by a shared pointer, stepped as a nested enumerator.
class SharedWait final : public vorta::IEnumerator {
 public:
  explicit SharedWait(std::shared_ptr<vorta::CustomWait> wait) : wait_(std::move(wait)) {}
  bool MoveNext() override { return wait_->MoveNext(); }
  const vorta::Yield& Current() const override { return wait_->Current(); }
  vorta::Yield TakeCurrent() override { return wait_->TakeCurrent(); }

 private:
  std::shared_ptr<vorta::CustomWait> wait_;
};

// One step of a task: advances its routine and says what to do with the result. On Continue
// `out` holds the wait for the engine; on Pend `event` is the event to park on.
template <class Event>
ExecKind StepTask(TaskState& t, double now, vorta::Yield& out, Event*& event,
                  bool logBeforeMessage) {
  t.lastRunTime = now;
  if (!t.current) {
    if (t.stack.empty()) return ExecKind::Break;
    t.current = std::move(t.stack.back());
    t.stack.pop_back();
    if (!t.current) return ExecKind::Break;
  }

  bool more = false;
  std::string failure;
  bool failed = false;
  try {
    more = t.current.MoveNext();
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  } catch (...) {
    failed = true;
    failure = "unknown error";
  }
  if (failed) {
    if (logBeforeMessage) {
      vorta::EngineLog::Write(vorta::LogLevel::Error, failure);
      t.error = failure;
    } else {
      t.error = failure;
      vorta::EngineLog::Write(vorta::LogLevel::Error, failure);
    }
    t.current = vorta::Enumerator();
    return ExecKind::Error;
  }

  if (!more) {
    t.current = vorta::Enumerator();
    if (t.stack.empty()) return ExecKind::Break;
    out = vorta::Yield();
    return ExecKind::Continue;
  }

  if (Event* e = t.current.Current().template ObjectAs<Event>()) {
    event = e;
    return ExecKind::Pend;
  }
  vorta::Yield y = t.current.TakeCurrent();
  switch (y.Kind()) {
    case vorta::YieldKind::Nested: {
      vorta::Enumerator nested = y.TakeNested();
      t.stack.push_back(std::move(t.current));
      t.current = std::move(nested);
      out = vorta::Yield();
      return ExecKind::Continue;
    }
    case vorta::YieldKind::Custom: {
      auto nested = vorta::Enumerator::Make<SharedWait>(y.SharedCustom());
      t.stack.push_back(std::move(t.current));
      t.current = std::move(nested);
      out = vorta::Yield();
      return ExecKind::Continue;
    }
    default: out = std::move(y); return ExecKind::Continue;
  }
}

template <class Traits>
class SchedulerCore {
 public:
  using Record = typename Traits::Record;
  using Event = typename Traits::Event;

  SchedulerCore(vorta::Behaviour& host, int initialCapacity, int growBy)
      : host_(host), list_(initialCapacity, growBy) {}

  SlotList<Record>& list() { return list_; }
  const SlotList<Record>& list() const { return list_; }
  Budget& budget() { return budget_; }

  // Lists a prepared record and runs its first stretch.
  void Launch(const std::shared_ptr<Record>& rec, vorta::Enumerator routine, const void* custom,
              double timeout) {
    const double now = vorta::Clock::GameTime();
    rec->current = std::move(routine);
    rec->custom = custom;
    rec->startTime = now;
    rec->timeout = timeout > 0 ? now + timeout : 0;
    list_.Add(rec);
    Run(rec);
  }

  // Starts a new stretch of a parked task listed here; false (nothing done) otherwise.
  bool Resume(const std::shared_ptr<Record>& rec) {
    if (!rec || !rec->parked || rec->ended || !list_.InList(rec.get())) return false;
    rec->parked = false;
    Run(rec);
    return true;
  }

  // One step of the driving routine; false when the stretch is over (ended or parked).
  bool Drive(Record& r, vorta::Yield& out) {
    const double now = vorta::Clock::GameTime();
    if (r.stopped) {
      End(r, EndKind::Break);
      return false;
    }
    if (r.timeout > 0 && now > r.timeout) {
      End(r, EndKind::TimeOut);
      return false;
    }
    if (budget_.Skip(r.delay, &vorta::Clock::RealTime, &Traits::Draw)) {
      out = vorta::Yield();
      return true;
    }
    Event* event = nullptr;
    switch (StepTask(r, now, out, event, Traits::kLogBeforeMessage)) {
      case ExecKind::Break: End(r, EndKind::Ok); return false;
      case ExecKind::Continue: return true;
      case ExecKind::Pend:
        r.driving = false;
        r.parked = true;
        r.crout = vorta::FrameTask();
        Traits::Park(*event, r);
        return false;
      case ExecKind::Error: End(r, EndKind::Error); return false;
    }
    return false;
  }

  void StopAll() {
    for (int i = 0; i < list_.count(); ++i) {
      if (!list_[i]->ended) list_[i]->stopped = true;
    }
  }

  void StopAll(const void* custom) {
    for (int i = 0; i < list_.count(); ++i) {
      Record* r = list_[i];
      if (!r->ended && r->custom == custom) r->stopped = true;
    }
  }

  void FrameUpdate() { budget_.FrameUpdate(vorta::Clock::RealTime(), vorta::Clock::FrameDelta()); }
  void MarkStart() { budget_.elapse = vorta::Clock::RealTime(); }

  // The component is going away: its engine tasks stop, and its tasks end without notice.
  void Abandon() {
    host_.StopAllTasks();
    for (auto& rec : list_.TakeAll()) {
      rec->ended = true;
      rec->driving = rec->parked = false;
      rec->crout = vorta::FrameTask();
      rec->DropRoutines();
      Traits::DropHandler(*rec);
      Traits::Recycle(std::move(rec));
    }
  }

 private:
  void Run(const std::shared_ptr<Record>& rec) {
    rec->driving = true;
    vorta::FrameTask task = host_.StartTask(Traits::DriverFor(rec, *this));
    // The first step may already have ended or parked the task.
    if (rec->driving) rec->crout = task;
  }

  void End(Record& r, EndKind kind) {
    r.ended = true;
    r.driving = false;
    r.parked = false;
    r.crout = vorta::FrameTask();
    Traits::Notify(r, kind);
    std::shared_ptr<Record> owned = list_.Remove(&r);
    r.DropRoutines();
    if (owned) Traits::Recycle(std::move(owned));
  }

  vorta::Behaviour& host_;
  SlotList<Record> list_;
  Budget budget_;
};

// The engine routine of one stretch: each MoveNext is one Drive step. `hold` keeps the record
// alive while the engine owns the driver; a pooled record embeds its own driver, which the
// engine borrows, and passes none.
template <class Traits>
class Driver final : public vorta::IEnumerator {
 public:
  using Record = typename Traits::Record;

  Driver() = default;
  Driver(SchedulerCore<Traits>& core, std::shared_ptr<Record> hold)
      : core_(&core), rec_(hold.get()), hold_(std::move(hold)) {}

  void Bind(SchedulerCore<Traits>& core, Record& rec) {
    core_ = &core;
    rec_ = &rec;
  }

  // Drive touches neither the record nor this driver after ending the task, so a pooled
  // record that is dropped on recycling may take its driver with it.
  bool MoveNext() override { return core_->Drive(*rec_, current_); }
  const vorta::Yield& Current() const override { return current_; }
  vorta::Yield TakeCurrent() override {
    vorta::Yield y = std::move(current_);
    current_ = vorta::Yield();
    return y;
  }

 private:
  SchedulerCore<Traits>* core_ = nullptr;
  Record* rec_ = nullptr;
  std::shared_ptr<Record> hold_;
  vorta::Yield current_;
};

}  // namespace artifact::tasks
