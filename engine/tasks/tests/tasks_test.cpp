// Frame tasks: first steps, nesting, waits, exceptions, handles, lifetime, operations.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/main_thread.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/tasks/task_runner.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using testing_support::FrameStepper;
using testing_support::LogCapture;
using vorta::Behaviour;
using vorta::Enumerator;
using vorta::FrameTask;
using vorta::SceneObject;
using vorta::Yield;
using vorta::YieldKind;

using Trace = std::shared_ptr<std::vector<std::string>>;

class Host : public Behaviour {};

Host* MakeHost(const char* name = "host") {
  return SceneObject::Create(name)->CreateComponent<Host>();
}

// With n = 1 the first step records "begin" and parks; the second records "1" and "end" and
// finishes. Parameters taken by value live in the coroutine frame between steps.
Enumerator Frames(Trace t, std::string name, int n) {
  t->push_back(name + " begin");
  for (int i = 0; i < n; ++i) {
    co_yield nullptr;
    t->push_back(name + " " + std::to_string(i + 1));
  }
  t->push_back(name + " end");
}

Enumerator Outer(Trace t) {
  t->push_back("outer begin");
  co_yield Frames(t, "inner", 1);
  t->push_back("outer after inner");
  co_yield nullptr;
  t->push_back("outer end");
}

TEST(TasksTest, FirstStepRunsInsideStartAndNestedRoutinesStepAtOnce) {
  FrameStepper f;
  f.Frames(1);
  auto t = std::make_shared<std::vector<std::string>>();
  FrameTask task = MakeHost()->StartTask(Outer(t));
  EXPECT_EQ(*t, (std::vector<std::string>{"outer begin", "inner begin"}));
  EXPECT_TRUE(task.IsRunning());
  // One frame does three things: inner records "inner 1" and "inner end", its enumerator is
  // popped, and outer runs on to its own yield.
  f.Frames(1);
  EXPECT_EQ(t->back(), "outer after inner");  // the parent continues as the child ends
  f.Frames(1);
  EXPECT_EQ(t->back(), "outer end");
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(f.player().Tasks().RunningCount(), 0u);
}

Enumerator Instant() { co_return; }

TEST(TasksTest, RoutineEndingInFirstStepGivesEndedHandle) {
  FrameStepper f;
  f.Frames(1);
  FrameTask task = MakeHost()->StartTask(Instant());
  // The handle still points at a record, so it is not empty, but the generation has moved on. An
  // invalid Enumerator gets no record at all, hence the empty handle below.
  EXPECT_FALSE(task.IsEmpty());
  EXPECT_FALSE(task.IsRunning());
  EXPECT_TRUE(MakeHost("h2")->StartTask(Enumerator()).IsEmpty());
}

Enumerator Sleeper(Trace t, double seconds) {
  co_yield vorta::WaitSeconds(seconds);
  t->push_back("woke at " + std::to_string(vorta::Clock::GameTime()));
}

// Starts routines from its destructor, as a routine's local may while the routine is stopped.
class StartsOnExit {
 public:
  explicit StartsOnExit(Host* host) : host_(host) {}
  ~StartsOnExit() {
    host_->StartTask(Instant());  // ends at once, so ended records go back to the pool
    host_->StartTask(Parked());
    host_->StartTask(Parked());
  }
  static Enumerator Parked() {
    while (true) co_yield nullptr;
  }

 private:
  Host* host_;
};

Enumerator HoldsAGuard(Host* host) {
  StartsOnExit guard(host);
  while (true) co_yield nullptr;
}

TEST(TasksTest, RoutineFramesDyingOnStopMayStartTasks) {
  FrameStepper f;
  f.Frames(1);
  Host* host = MakeHost();
  FrameTask task = host->StartTask(HoldsAGuard(host));
  ASSERT_TRUE(task.IsRunning());
  // The task is parked, so Stop destroys its frame at once and the guard starts three tasks from
  // within that. Instant's end triggers a compaction, which must leave the dying record listed; if
  // it were pooled, a Parked task could be given a record whose stack is still being emptied.
  task.Stop();
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(f.player().Tasks().RunningCount(), 2u) << "the parked tasks started on exit run";
  f.Frames(2);
  EXPECT_EQ(f.player().Tasks().RunningCount(), 2u);
  host->StopAllTasks();
  EXPECT_EQ(f.player().Tasks().RunningCount(), 0u);
}

TEST(TasksTest, SecondsWaitFollowsGameTime) {
  // Steps of 0.25 are exact in binary, so the due time 0.25 + 1 and the clock after four more
  // frames are both exactly 1.25.
  FrameStepper f(0.25);
  f.Frames(1);  // game time 0.25
  auto t = std::make_shared<std::vector<std::string>>();
  MakeHost()->StartTask(Sleeper(t, 1.0));
  f.AdvanceRealTime(100);  // real time does not count
  f.Frames(3);             // 1.0: not yet 0.25 + 1
  EXPECT_TRUE(t->empty());
  f.Frames(1);  // 1.25
  ASSERT_EQ(t->size(), 1u);
  EXPECT_EQ((*t)[0], "woke at 1.250000");
}

Enumerator Failing(int good_steps) {
  for (int i = 0; i < good_steps; ++i) co_yield nullptr;
  throw std::runtime_error("step failed");
}

// With two good steps, the first two calls return true and the third throws. The coroutine is then
// done, so a fourth call returns false instead of throwing again.
TEST(TasksTest, ExceptionIsRethrownFromMoveNextWhenSteppedByHand) {
  Enumerator e = Failing(2);
  EXPECT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current().Kind(), YieldKind::Nothing);
  EXPECT_TRUE(e.MoveNext());
  try {
    e.MoveNext();
    FAIL() << "no exception";
  } catch (const std::runtime_error& err) {
    EXPECT_STREQ(err.what(), "step failed");
  }
  EXPECT_FALSE(e.MoveNext());
  EXPECT_THROW(e.Reset(), vorta::NotSupportedError);
}

TEST(TasksTest, RunnerLogsAStepExceptionAndEndsOnlyThatTask) {
  LogCapture log;
  FrameStepper f;
  f.Frames(1);
  auto t = std::make_shared<std::vector<std::string>>();
  Host* h = MakeHost();
  // Parks in StartTask and throws at its second step, in the next frame. Both tasks share a host,
  // so the failure must not spread through the owner.
  FrameTask bad = h->StartTask(Failing(1));
  FrameTask good = h->StartTask(Frames(t, "good", 3));
  f.Frames(1);
  EXPECT_FALSE(bad.IsRunning());
  EXPECT_TRUE(good.IsRunning());
  EXPECT_EQ(log.Count(vorta::LogLevel::Exception, "step failed"), 1u);
}

Enumerator YieldsEverything(std::shared_ptr<vorta::Operation> op, FrameTask other) {
  co_yield vorta::WaitSeconds(2);
  co_yield vorta::WaitEndOfFrame();
  co_yield op;
  co_yield other;
  co_yield Instant();
  co_yield vorta::WaitUntil([] { return true; });
  // A local lives in the coroutine frame, so the borrowed pointer stays valid while the routine is
  // parked on this yield.
  int x = 5;
  co_yield Yield::Object(&x);
}

TEST(TasksTest, HandSteppingShowsEachYieldKind) {
  auto op = std::make_shared<vorta::Operation>();
  // No runner is involved, so no wait is honoured: each MoveNext goes straight to the next yield.
  Enumerator e = YieldsEverything(op, FrameTask());
  std::vector<YieldKind> kinds;
  while (e.MoveNext()) {
    kinds.push_back(e.Current().Kind());
    if (e.Current().Kind() == YieldKind::Seconds) {
      EXPECT_EQ(e.Current().Seconds(), 2.0);
    }
    if (e.Current().Kind() == YieldKind::Operation) {
      EXPECT_EQ(e.Current().GetOperation(), op.get());
    }
    if (e.Current().Kind() == YieldKind::Object) {
      EXPECT_NE(e.Current().ObjectAs<int>(), nullptr);
      EXPECT_EQ(e.Current().ObjectAs<double>(), nullptr);
    }
    if (e.Current().Kind() == YieldKind::Nested) {
      // Taking the value leaves nothing behind, so Current() reads as empty; the child is Instant,
      // whose first MoveNext already returns false.
      Yield nested = e.TakeCurrent();
      EXPECT_TRUE(e.Current().IsNothing());
      Enumerator child = nested.TakeNested();
      EXPECT_FALSE(child.MoveNext());
    }
  }
  EXPECT_EQ(kinds, (std::vector<YieldKind>{YieldKind::Seconds, YieldKind::EndOfFrame,
                                           YieldKind::Operation, YieldKind::Task, YieldKind::Nested,
                                           YieldKind::Custom, YieldKind::Object}));
  EXPECT_TRUE(e.IsFinished());
}

TEST(TasksTest, CustomWaitHasTheEnumeratorFace) {
  int polls = 0;
  // polls goes 1, 2, 3: 1 < 3 and 2 < 3 keep waiting, 3 < 3 ends the wait.
  vorta::WaitWhile w([&] { return ++polls < 3; });
  EXPECT_TRUE(w.MoveNext());
  EXPECT_TRUE(w.Current().IsNothing());
  EXPECT_TRUE(w.MoveNext());
  EXPECT_FALSE(w.MoveNext());
}

Enumerator WaitFor(Trace t, FrameTask other) {
  co_yield other;
  t->push_back("released at frame " + std::to_string(vorta::Clock::FrameCount()));
}

TEST(TasksTest, WaitOnAnotherTaskIsReleasedWhenItEnds) {
  FrameStepper f;
  f.Frames(1);  // frame 1
  auto t = std::make_shared<std::vector<std::string>>();
  Host* h = MakeHost();
  FrameTask worker = h->StartTask(Frames(t, "w", 2));
  // Started after the worker, so it comes later in the runner's list. In frame 3 the pass ends the
  // worker first and then finds the waiter's handle no longer running; the other order would
  // release it in frame 4.
  h->StartTask(WaitFor(t, worker));
  f.Frames(2);  // worker ends in frame 3; the waiter sees it in frame 3 (it comes later)
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(t->back(), "released at frame 3");

  // Stopping a task releases its waiters too.
  FrameTask forever = h->StartTask(Frames(t, "f", 1000));
  h->StartTask(WaitFor(t, forever));
  // A parked task ends inside this call. The waiter began its wait in frame 3, so it is released
  // in frame 4 and not sooner.
  h->StopTask(forever);
  f.Frames(1);
  EXPECT_EQ(t->back(), "released at frame 4");
}

// Records the moment a routine's locals are destroyed; holding its own Trace, it can write after
// the host is gone.
class Guard {
 public:
  explicit Guard(Trace t) : t_(std::move(t)) {}
  ~Guard() { t_->push_back("locals destroyed"); }

 private:
  Trace t_;
};

Enumerator Guarded(Trace t) {
  Guard g(t);
  while (true) co_yield nullptr;
}

TEST(TasksTest, TaskDiesWithItsSceneObject) {
  FrameStepper f;
  f.Frames(1);
  auto t = std::make_shared<std::vector<std::string>>();
  auto* obj = SceneObject::Create("o");
  FrameTask task = obj->CreateComponent<Host>()->StartTask(Guarded(t));
  f.Frames(2);
  EXPECT_TRUE(task.IsRunning());
  // Destroy is deferred: the task still runs right after the call and is gone once the next frame
  // has passed.
  vorta::Destroy(obj);
  EXPECT_TRUE(task.IsRunning());
  f.Frames(1);
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(*t, (std::vector<std::string>{"locals destroyed"}));
}

class SelfStopper : public Behaviour {
 public:
  Trace t;
  static Enumerator Run(SelfStopper* self) {
    self->t->push_back("step");
    co_yield nullptr;
    self->StopAllTasks();  // ends after this step
    self->t->push_back("after stop");
    co_yield nullptr;
    self->t->push_back("never");
  }
};

// StopAllTasks finds the task in mid-step and just marks it, so "after stop" is still recorded;
// Step then ignores the yield that follows and ends the task.
TEST(TasksTest, TaskStoppingItselfEndsAfterItsStep) {
  FrameStepper f;
  f.Frames(1);
  auto* s = SceneObject::Create("s")->CreateComponent<SelfStopper>();
  s->t = std::make_shared<std::vector<std::string>>();
  FrameTask task = s->StartTask(SelfStopper::Run(s));
  f.Frames(3);
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(*s->t, (std::vector<std::string>{"step", "after stop"}));
}

Enumerator AwaitOp(Trace t, std::shared_ptr<vorta::Operation> op) {
  co_yield op;
  t->push_back("op done, progress " + std::to_string(op->Progress()));
}

TEST(TasksTest, OperationCompletedFromAWorkerThreadResumesOnTheMainThread) {
  FrameStepper f;
  f.Frames(1);
  auto t = std::make_shared<std::vector<std::string>>();
  auto op = std::make_shared<vorta::Operation>();
  bool completed_on_main = false;
  op->completed.Add([&](vorta::Operation&) { completed_on_main = vorta::IsMainThread(); });
  MakeHost()->StartTask(AwaitOp(t, op));
  std::thread worker([op] {
    op->SetProgress(0.5f);
    op->PostComplete();
  });
  // Joining first makes sure the completion has been queued, so the next check shows that queueing
  // alone does not mark the operation done.
  worker.join();
  EXPECT_FALSE(op->IsDone());  // only at the frame's posting point
  f.Frames(1);
  EXPECT_TRUE(op->IsDone());
  EXPECT_TRUE(completed_on_main);
  EXPECT_EQ(*t, (std::vector<std::string>{"op done, progress 1.000000"}));

  int late = 0;
  op->AddCompletion([&](vorta::Operation&) { ++late; });  // already done: at once
  EXPECT_EQ(late, 1);
}

Enumerator Until(Trace t, std::shared_ptr<bool> flag) {
  vorta::WaitUntil wait([flag] { return *flag; });  // named: see the co_yield rules
  co_yield std::move(wait);
  t->push_back("condition met");
}

TEST(TasksTest, CustomWaitIsPolledEachFrame) {
  FrameStepper f;
  f.Frames(1);
  auto t = std::make_shared<std::vector<std::string>>();
  auto flag = std::make_shared<bool>(false);
  MakeHost()->StartTask(Until(t, flag));
  f.Frames(3);
  EXPECT_TRUE(t->empty());
  *flag = true;
  f.Frames(1);
  EXPECT_EQ(t->size(), 1u);
}

// A pooled, hand-written enumerator that yields `n` frames.
class Countdown : public vorta::IEnumerator {
 public:
  int left = 0;
  // With left = 2 the calls return true, true, false: the first inside StartTask, the other two in
  // the following frames.
  bool MoveNext() override { return left-- > 0; }
  const Yield& Current() const override { return nothing_; }
  Yield TakeCurrent() override { return Yield(); }

 private:
  Yield nothing_;
};

TEST(TasksTest, BorrowedHandWrittenEnumeratorRunsAndRecordsArePooled) {
  FrameStepper f;
  f.Frames(1);
  Host* h = MakeHost();
  // Sized up front and not resized, since each task borrows the address of its counter until it
  // ends.
  std::vector<Countdown> counters(10);
  for (auto& c : counters) {
    c.left = 2;
    h->StartTask(Enumerator::Borrow(c));
  }
  EXPECT_EQ(f.player().Tasks().RunningCount(), 10u);
  f.Frames(3);
  EXPECT_EQ(f.player().Tasks().RunningCount(), 0u);
  // At least, not exactly: the pool is shared by the whole process and may hold records from
  // earlier tests.
  EXPECT_GE(f.player().Tasks().PooledCount(), 10u);
}

}  // namespace

namespace {

class Suicidal : public vorta::Behaviour {
 public:
  Trace t;
  int counter = 0;
  static Enumerator Run(Suicidal* self) {
    Guard g(self->t);
    co_yield nullptr;
    // Destroys the host in mid-step. The frame running this code has to survive until its next
    // yield, so the task is ended after the step.
    vorta::DestroyNow(self);
    ++self->counter;  // memory stays valid until the end of the frame
    self->t->push_back("after destroy");
    co_yield nullptr;
    self->t->push_back("never");
  }
};

TEST(TasksTest, BehaviourDestroyedFromItsOwnTaskEndsTheTaskSafely) {
  FrameStepper f;
  f.Frames(1);
  auto* s = SceneObject::Create("s")->CreateComponent<Suicidal>();
  s->t = std::make_shared<std::vector<std::string>>();
  // Copied first, because s must not be read once the behaviour is destroyed.
  auto trace = s->t;
  vorta::Ref<Suicidal> ref(s);
  FrameTask task = s->StartTask(Suicidal::Run(s));
  f.Frames(2);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(*trace, (std::vector<std::string>{"after destroy", "locals destroyed"}));
}

}  // namespace
