/*
 * Steps a simulated player frame by frame and checks when a scheduled task runs, ends and reports.
 * The tests start tasks from the small routines below or the shared ones, advance frames, then
 * compare step counters and what a Seen recorded. The first step runs inside the start call, so an
 * unhindered task has taken N + 1 steps after N frames. A stop or a time-out is noticed at a later
 * step, while an event trigger steps a parked task on the spot. Scheduler state is static, which
 * is why several tests compare list or pool sizes with a value read beforehand.
 */
#include "app/schedulers/coroutine_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/debug_log/d.h"
#include "app/tests/support/routines.h"
#include "engine/core/clock.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/tasks/enumerator.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using app_test::Forever;
using app_test::Immediate;
using app_test::Parker;

using Kind = CoroutineMgr::CrNotifyKind;
using CoroutineEx = CoroutineMgr::CoroutineEx;
using CoroutineEvent = CoroutineMgr::CoroutineEvent;

// What a notify handler saw.
struct Seen {
  int calls = 0;
  Kind kind = Kind::nkNone;
  std::string error;
  int countInside = -1;
  double time = -1;
  CoroutineEx handle;
  // The lambda captures this, so a Seen must stay in place and outlive each task that can still
  // notify it. A second notification overwrites the other fields and only raises calls.
  CoroutineMgr::CoroutineResNotify Handler() {
    return [this](CoroutineEx cex, Kind k) {
      ++calls;
      handle = cex;
      kind = k;
      // The message is copied while the handler runs, because the record behind the handle can
      // later be reused by another task.
      error = cex.error();
      countInside = CoroutineMgr::CoroutineCount();
      time = vorta::Clock::GameTime();
    };
  }
};

// Step 1 runs in the start call and steps 2 and 3 take one frame each, so the throw comes in the
// second frame.
vorta::Enumerator FailOnThirdStep(int* steps) {
  ++*steps;
  co_yield nullptr;
  ++*steps;
  co_yield nullptr;
  ++*steps;
  throw std::runtime_error("third step failed");
}

// Takes n + 1 steps: n that yield, and a last one that only leaves the loop.
vorta::Enumerator Frames(int n) {
  for (int i = 0; i < n; ++i) co_yield nullptr;
}

// Notes the frame of the yield and the frame in which control comes back, so that a test can
// subtract them.
vorta::Enumerator Outer(std::int64_t* yieldedAt, std::int64_t* resumedAt) {
  *yieldedAt = vorta::Clock::FrameCount();
  vorta::Enumerator nested = Frames(2);
  co_yield std::move(nested);
  *resumedAt = vorta::Clock::FrameCount();
}

// An engine wait by game time, then a custom wait, which the scheduler steps as a nested
// routine.
vorta::Enumerator Waits(const bool* flag, double* afterSeconds, std::int64_t* afterCustom) {
  vorta::WaitSeconds seconds(1.0);
  co_yield seconds;
  *afterSeconds = vorta::Clock::GameTime();
  // The predicate holds the pointer and not the value, so it sees a change the test makes between
  // frames.
  vorta::WaitUntil until([flag] { return *flag; });
  co_yield std::move(until);
  *afterCustom = vorta::Clock::FrameCount();
}

// One frame, then parks once, then finishes.
vorta::Enumerator ParkOnceLater(CoroutineEvent* ev, int* steps) {
  // The counter reads 1 after the start call, 2 once the task has parked, and 3 after the trigger
  // that lets it finish.
  ++*steps;
  co_yield nullptr;
  ++*steps;
  co_yield vorta::Yield::Object(ev);
  ++*steps;
}

// Triggers the event and records the parked task's step count right after.
vorta::Enumerator Trigger(CoroutineEvent* ev, const int* parkedSteps, int* seenAfter) {
  // If the resume were put off to a later frame, the copy taken next would still show the old
  // count.
  ev->TriggerOne();
  *seenAfter = *parkedSteps;
  // The body has no co_yield, so this co_return is what makes the function a coroutine.
  co_return;
}

// Waits on the engine's task handle and not on the CoroutineEx, so the release follows the handle
// even while the scheduler still lists the task.
vorta::Enumerator WaitFor(CoroutineEx target, std::int64_t* releasedAt) {
  vorta::FrameTask task = target.coroutine();
  co_yield task;
  *releasedAt = vorta::Clock::FrameCount();
}

// Steps count, and the first task of a frame burns real time.
vorta::Enumerator Worker(int* steps, double burn) {
  // Never ends by itself, so a test that starts it has to stop it.
  for (;;) {
    ++*steps;
    if (burn > 0) vorta::Player::Current()->AdvanceRealTime(burn);
    co_yield nullptr;
  }
}

class CoroutineMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { stepper.Start(); }
  void TearDown() override {
    // The budget test installs a lambda that refers to a local of its own body. That local is gone
    // by now, so the source is removed before anything draws from it again.
    CoroutineMgr::SetRandomSource(nullptr);
    D::SetDebugMode(false);
  }
  testing_support::FrameStepper stepper;
};

TEST_F(CoroutineMgrTest, LivesOnThePersistentManagerObject) {
  CoroutineMgr& mgr = CoroutineMgr::Singleton();
  EXPECT_EQ(&CoroutineMgr::Singleton(), &mgr);
  EXPECT_EQ(mgr.Owner().Name(), "ManagerObject");
  EXPECT_TRUE(mgr.Owner().IsPersistent());
  // This test starts no task, so the list has had no reason to grow.
  EXPECT_EQ(mgr.crouts().capacity(), CoroutineMgr::init_capacity);
}

TEST_F(CoroutineMgrTest, FinishingInTheFirstStepIsNotifiedInsideStart) {
  const int before = CoroutineMgr::CoroutineCount();
  int steps = 0;
  Seen seen;
  // Immediate ends in its first step, so the handler has already run when this call returns and no
  // frame is needed.
  CoroutineEx cex = CoroutineMgr::StartCoroutineEx(Immediate(&steps), seen.Handler());
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.kind, Kind::nkOk);
  EXPECT_EQ(seen.countInside, before + 1) << "still listed while its handler runs";
  EXPECT_TRUE(seen.handle == cex) << "the handler gets the value the start call returns";
  EXPECT_EQ(CoroutineMgr::CoroutineCount(), before);
  EXPECT_FALSE(cex.IsRunning());
  EXPECT_FALSE(CoroutineMgr::IsExists(cex));
  EXPECT_FALSE(cex.coroutine().IsRunning());
}

TEST_F(CoroutineMgrTest, ErrorInTheThirdStepEndsWithItsMessage) {
  D::SetDebugMode(false);
  testing_support::LogCapture log;
  int steps = 0;
  Seen seen;
  CoroutineEx cex = CoroutineMgr::StartCoroutineEx(FailOnThirdStep(&steps), seen.Handler());
  // Step 2 runs here and yields normally. The next frame brings step 3 and the throw.
  stepper.Frames(1);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_TRUE(cex.IsRunning());
  stepper.Frames(1);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.kind, Kind::nkError);
  EXPECT_EQ(seen.error, "third step failed");
  EXPECT_EQ(cex.error(), "third step failed") << "readable until the record is reused";
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "third step failed"), 1u)
      << "logged at error level even with debug mode off";
  EXPECT_FALSE(cex.IsRunning());
}

TEST_F(CoroutineMgrTest, TimeOutEndsAtTheFirstStepAfterTheDeadline) {
  int steps = 0;
  Seen seen;
  const double start = vorta::Clock::GameTime();
  CoroutineEx cex = CoroutineMgr::StartCoroutineEx(Forever(&steps), seen.Handler(), 2.0);
  stepper.RunUntil([&] { return seen.calls > 0; }, 200);
  // Without a notification seen.time would still be -1 and the bounds below would mean nothing.
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.kind, Kind::nkTimeOut);
  // The two bounds pin down one frame: it lies past the deadline, and the frame before it did not.
  // With a start of 0 and a dt of 0.1, for example, 2.0 is not yet late and 2.1 is, as 2.1 - 0.1
  // does not exceed 2.0.
  EXPECT_GT(seen.time, start + 2.0);
  EXPECT_LE(seen.time - stepper.dt(), start + 2.0 + 1e-9);
  EXPECT_FALSE(cex.IsRunning());
}

TEST_F(CoroutineMgrTest, StopByTagStopsOnlyThatTagsTasksAtTheirNextStep) {
  // The addresses serve as tags, so two separate locals give two different tags.
  int tagA = 0, tagB = 0;
  int s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  Seen n1, n2, n3, n4;
  CoroutineMgr::StartCoroutineEx(Forever(&s1), n1.Handler(), &tagA);
  CoroutineMgr::StartCoroutineEx(Forever(&s2), n2.Handler(), &tagA);
  CoroutineEx other = CoroutineMgr::StartCoroutineEx(Forever(&s3), n3.Handler(), &tagB);
  CoroutineEx untagged = CoroutineMgr::StartCoroutineEx(Forever(&s4), n4.Handler());
  EXPECT_EQ(other.CustomObj(), &tagB);

  CoroutineMgr::StopAllCustomCoroutineEx(&tagA);
  EXPECT_EQ(n1.calls + n2.calls, 0) << "seen at the next step, not at once";
  stepper.Frames(1);
  EXPECT_EQ(n1.kind, Kind::nkBreak);
  EXPECT_EQ(n2.kind, Kind::nkBreak);
  // Still 1 after the frame: a stopped task is ended before its routine gets another step, whereas
  // s3 moves on to 2.
  EXPECT_EQ(s1, 1);
  EXPECT_EQ(s2, 1);
  EXPECT_EQ(n3.calls + n4.calls, 0);
  EXPECT_TRUE(other.IsRunning());
  EXPECT_EQ(s3, 2);

  // n3 and n4 are locals that the handlers write to, so these tasks have to end before the test
  // returns.
  other.Stop();
  untagged.Stop();
  stepper.Frames(1);
  EXPECT_EQ(n3.kind, Kind::nkBreak);
  EXPECT_EQ(n4.kind, Kind::nkBreak);
}

TEST_F(CoroutineMgrTest, NestedRoutineReturnsFourFramesLater) {
  std::int64_t yieldedAt = -1, resumedAt = -1;
  CoroutineMgr::StartCoroutineEx(Outer(&yieldedAt, &resumedAt));
  // Frames(2) needs three steps, one in each frame after the yield, and the finished routine takes
  // one more frame to leave: 3 + 1 = 4. After three frames Outer therefore has not resumed.
  stepper.Frames(3);
  EXPECT_EQ(resumedAt, -1);
  stepper.Frames(1);
  EXPECT_EQ(resumedAt - yieldedAt, 4);
}

TEST_F(CoroutineMgrTest, EngineWaitsGoToTheEngineAndCustomWaitsNest) {
  bool flag = false;
  double afterSeconds = -1;
  std::int64_t afterCustom = -1;
  const double start = vorta::Clock::GameTime();
  CoroutineMgr::StartCoroutineEx(Waits(&flag, &afterSeconds, &afterCustom));
  stepper.RunUntil([&] { return afterSeconds >= 0; });
  // The wait ends on the first frame at or after one second, so it is late by less than one dt.
  // The 1e-9 absorbs rounding in the summed frame times.
  EXPECT_GE(afterSeconds, start + 1.0 - 1e-9);
  EXPECT_LT(afterSeconds, start + 1.0 + stepper.dt());
  stepper.Frames(3);
  EXPECT_EQ(afterCustom, -1);
  flag = true;
  // Frame setAt + 1 finds the predicate true and ends the wait; frame setAt + 2 resumes the
  // routine.
  const std::int64_t setAt = vorta::Clock::FrameCount();
  stepper.Frames(1);
  EXPECT_EQ(afterCustom, -1) << "the finished wait takes one more frame to leave";
  stepper.Frames(1);
  EXPECT_EQ(afterCustom, setAt + 2);
}

TEST_F(CoroutineMgrTest, ParkedTaskRunsItsNextStepInsideTheTrigger) {
  CoroutineEvent ev;
  int parked = 0;
  CoroutineEx cex = CoroutineMgr::StartCoroutineEx(Parker(&ev, &parked));
  EXPECT_EQ(parked, 1);
  EXPECT_EQ(ev.Count(), 1);
  EXPECT_TRUE(cex.IsRunning()) << "a parked task stays listed";
  // While parked, the task has no engine coroutine, so frames alone do not step it and the counter
  // stays at 1 below.
  EXPECT_TRUE(cex.coroutine().IsEmpty());
  stepper.Frames(3);
  EXPECT_EQ(parked, 1);

  int seenAfter = -1;
  // Trigger runs from start to end inside this call, so seenAfter is set without a frame passing.
  CoroutineMgr::StartCoroutineEx(Trigger(&ev, &parked, &seenAfter));
  EXPECT_EQ(seenAfter, 2) << "the parked task stepped inside TriggerOne";
  EXPECT_EQ(ev.Count(), 1) << "and parked again";

  ev.TriggerOne();
  EXPECT_EQ(parked, 3);
  // Reset empties the queue, so the trigger after it finds nothing to resume and the count stays
  // at 3.
  ev.Reset();
  ev.TriggerOne();
  EXPECT_EQ(parked, 3);
  EXPECT_TRUE(cex.IsRunning()) << "a reset event forgets its tasks without ending them";
}

TEST_F(CoroutineMgrTest, AWaiterOnTheEngineHandleIsReleasedWhenTheTaskParks) {
  CoroutineEvent ev;
  int steps = 0;
  CoroutineEx parker = CoroutineMgr::StartCoroutineEx(ParkOnceLater(&ev, &steps));
  // ParkOnceLater yields an ordinary frame first, so there is a live engine handle to wait on. A
  // task that parks in its first step has an empty one.
  ASSERT_TRUE(parker.coroutine().IsRunning());
  std::int64_t releasedAt = -1;
  CoroutineMgr::StartCoroutineEx(WaitFor(parker, &releasedAt));
  stepper.Frames(1);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(ev.Count(), 1);
  stepper.Frames(1);
  EXPECT_NE(releasedAt, -1) << "released while the parked task is still listed";
  EXPECT_TRUE(parker.IsRunning());
  // The third step runs inside this call, so the task ends and is unlisted without another frame.
  ev.TriggerAll();
  EXPECT_EQ(steps, 3);
  EXPECT_FALSE(parker.IsRunning());
}

TEST_F(CoroutineMgrTest, TriggerAllResumesOnlyTheTasksQueuedWhenItBegan) {
  CoroutineEvent ev;
  int a = 0, b = 0, c = 0;
  CoroutineMgr::StartCoroutineEx(Parker(&ev, &a));
  CoroutineMgr::StartCoroutineEx(Parker(&ev, &b));
  CoroutineMgr::StartCoroutineEx(Parker(&ev, &c));
  ASSERT_EQ(ev.Count(), 3);
  // Each Parker queues itself again during its step. Resuming until the queue was empty would
  // never finish, so the number to resume has to be fixed at the start.
  ev.TriggerAll();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(ev.Count(), 3);
  // The queue is first in, first out: after the full round it holds a, b, c again, so two resumes
  // reach a and b and leave c at the front.
  ev.Trigger(2);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(c, 2);
  // Ten are asked for but three are queued, so each steps once and the sum goes from 8 to 11.
  ev.Trigger(10);
  EXPECT_EQ(a + b + c, 3 + 3 + 2 + 3);
}

TEST_F(CoroutineMgrTest, StaleHandleDoesNotReachTheRecordsNextTask) {
  int steps = 0;
  CoroutineEx first = CoroutineMgr::StartCoroutineEx(Immediate(&steps));
  const int pooled = CoroutineMgr::PoolCount();
  int forever = 0;
  CoroutineEx second = CoroutineMgr::StartCoroutineEx(Forever(&forever), 0.0);
  EXPECT_EQ(CoroutineMgr::PoolCount(), pooled - 1) << "the ended task's record is reused";
  EXPECT_FALSE(first == second);

  // Both handles were issued for the same record, yet this stop must not touch the second task.
  // Its counter still reaches 3: one step at the start and one in each of two frames.
  first.Stop();
  EXPECT_FALSE(first.IsRunning());
  EXPECT_FALSE(CoroutineMgr::IsExists(first));
  EXPECT_TRUE(first.coroutine().IsEmpty());
  stepper.Frames(2);
  EXPECT_TRUE(second.IsRunning());
  EXPECT_EQ(forever, 3);
  second.Stop();
  stepper.Frames(1);
  EXPECT_FALSE(second.IsRunning());
}

TEST_F(CoroutineMgrTest, NotifyErrorIsLoggedOnlyInDebugModeAndTheTaskIsStillPooled) {
  testing_support::LogCapture log;
  int steps = 0;
  auto throwing = [](CoroutineEx, Kind) { throw std::runtime_error("handler broke"); };
  const int count = CoroutineMgr::CoroutineCount();
  const int pooled = CoroutineMgr::PoolCount();
  CoroutineMgr::StartCoroutineEx(Immediate(&steps), throwing);
  EXPECT_EQ(log.Count("handler broke"), 0u);
  EXPECT_EQ(CoroutineMgr::CoroutineCount(), count);
  // The record is returned although the handler threw. From an empty pool a new record is made and
  // then pooled, so 0 becomes 1; otherwise one is taken and put back, and the size is unchanged.
  EXPECT_EQ(CoroutineMgr::PoolCount(), pooled + (pooled == 0 ? 1 : 0));

  D::SetDebugMode(true);
  CoroutineMgr::StartCoroutineEx(Immediate(&steps), throwing);
  EXPECT_EQ(log.Count(vorta::LogLevel::Log, "handler broke"), 1u);
}

TEST_F(CoroutineMgrTest, BudgetSkipsTasksAfterASlowFrame) {
  // Under this limit a 0.02 frame is fast and a 0.05 frame is slow. The burner's 0.006 per step is
  // more than the 0.005 allowed.
  CoroutineMgr::SetCostTimeLimit(30, 0.005f);
  int draw = 3;  // 3 > delay: delays 1 and 2 skip too
  // draw is captured by reference, so assigning it later changes the draws without installing a
  // new source.
  CoroutineMgr::SetRandomSource([&] { return draw; });
  int burner = 0;
  std::vector<int> steps(4, 0);
  // Started ahead of the others so that it steps first and has used up the budget when their turn
  // comes.
  CoroutineMgr::StartCoroutineEx(Worker(&burner, 0.006));
  for (int& s : steps) CoroutineMgr::StartCoroutineEx(Worker(&s, 0));
  ASSERT_EQ(burner, 1);

  stepper.Frame(0.02);  // a fast frame: no budget
  EXPECT_EQ(burner, 2);
  EXPECT_EQ(steps, std::vector<int>(4, 2));

  // After slow frames the burner spends the budget and every later task skips, three turns
  // at most in a row.
  for (int frame = 0; frame < 3; ++frame) {
    stepper.Frame(0.05);
    EXPECT_EQ(burner, 3 + frame);
    EXPECT_EQ(steps, std::vector<int>(4, 2)) << frame;
  }
  // Three skips in a row are the most allowed, so in this fourth slow frame the workers step
  // although the budget is spent again.
  stepper.Frame(0.05);
  EXPECT_EQ(steps, std::vector<int>(4, 3));

  // With a low draw a task skips only while its counter is 0.
  draw = 0;
  // The step just taken set each counter back to 0, so this frame is skipped. In the next one the
  // counter is 1 and the task runs.
  stepper.Frame(0.05);
  EXPECT_EQ(steps, std::vector<int>(4, 3));
  stepper.Frame(0.05);
  EXPECT_EQ(steps, std::vector<int>(4, 4));

  // A fast frame turns the budget off again; so does SetCostTimeLimit(0, ...).
  stepper.Frame(0.02);
  EXPECT_EQ(steps, std::vector<int>(4, 5));
  // TearDown does not restore the limit, so it has to be switched off here for the tests that
  // follow.
  CoroutineMgr::SetCostTimeLimit(0, 0.005f);
  stepper.Frame(0.05);
  EXPECT_EQ(steps, std::vector<int>(4, 6));
  // The tasks write to burner and steps, which are locals. A stop is noticed at the next step,
  // hence the extra frame before they go out of scope.
  CoroutineMgr::StopAllCoroutineEx();
  stepper.Frames(1);
}

TEST_F(CoroutineMgrTest, ListGrowsBy256AndHandlesReturnToThePool) {
  // Each task keeps a pointer to its element, so the vector gets its full size first and must not
  // be resized.
  std::vector<int> steps(600, 0);
  const int pooled = CoroutineMgr::PoolCount();
  for (int& s : steps) CoroutineMgr::StartCoroutineEx(Forever(&s));
  EXPECT_EQ(CoroutineMgr::CoroutineCount(), 600);
  // Growing by 256 at a time, 512 is too small for 600 tasks and 768 is the next size. The list
  // keeps that capacity after it empties.
  EXPECT_EQ(CoroutineMgr::Singleton().crouts().capacity(), 768);
  stepper.Frames(1);
  EXPECT_EQ(steps[0], 2);
  EXPECT_EQ(steps[599], 2);

  CoroutineMgr::StopAllCoroutineEx();
  stepper.Frames(1);
  EXPECT_EQ(CoroutineMgr::CoroutineCount(), 0);
  EXPECT_EQ(CoroutineMgr::Singleton().crouts().capacity(), 768);
  // Pooled records are used before new ones are made. With 100 pooled, 500 are added and 600 come
  // back; with 1000 pooled, 400 stay behind and 600 rejoin them.
  EXPECT_EQ(CoroutineMgr::PoolCount(), std::max(pooled, 600));
}

TEST_F(CoroutineMgrTest, RecordsBeyondMaxCachedAreDroppedAndTheirHandlesReadEnded) {
  const int n = CoroutineMgr::max_cached + 100;
  std::vector<int> steps(static_cast<std::size_t>(n), 0);
  std::vector<CoroutineEx> handles;
  int ended = 0;
  auto count = [&ended](CoroutineEx, Kind) { ++ended; };
  for (int& s : steps) handles.push_back(CoroutineMgr::StartCoroutineEx(Forever(&s), count));
  CoroutineMgr::StopAllCoroutineEx();
  stepper.Frames(1);  // each record is recycled, or freed, inside its own last step
  EXPECT_EQ(ended, n);
  EXPECT_EQ(CoroutineMgr::PoolCount(), CoroutineMgr::max_cached);
  // 100 of these handles belong to records that no longer exist, and they must read as ended just
  // like those whose record is pooled.
  for (const CoroutineEx& h : handles) {
    EXPECT_FALSE(h.IsRunning());
    EXPECT_FALSE(CoroutineMgr::IsExists(h));
  }
}

TEST_F(CoroutineMgrTest, DestroyedSchedulerIsRecreatedEmpty) {
  int steps = 0;
  Seen seen;
  CoroutineEx cex = CoroutineMgr::StartCoroutineEx(Forever(&steps), seen.Handler());
  vorta::DestroyNow(&CoroutineMgr::Singleton().Owner());
  EXPECT_FALSE(cex.IsRunning());
  stepper.Frames(1);
  // Only the step from the start call was taken, and no handler ran: destroying the scheduler ends
  // its tasks without a notification, unlike a stop.
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(CoroutineMgr::CoroutineCount(), 0);
  // Starting a task is enough to bring up a new scheduler, and its first step raises the shared
  // counter from 1 to 2.
  CoroutineMgr::StartCoroutineEx(Forever(&steps));
  EXPECT_EQ(steps, 2);
}

// Tasks cut off by the scheduler's destruction let go of their handlers at once, not when
// their pooled record is next handed out.
TEST_F(CoroutineMgrTest, TasksEndedByTheSchedulersDestructionDropTheirHandlers) {
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> weak = captured;
  int steps = 0;
  CoroutineMgr::StartCoroutineEx(Forever(&steps), [captured](CoroutineEx, Kind) {});
  // The handler's copy is now the only owner left, so weak shows exactly whether the handler still
  // exists.
  captured.reset();
  ASSERT_FALSE(weak.expired());
  vorta::DestroyNow(&CoroutineMgr::Singleton().Owner());
  stepper.Frames(1);
  EXPECT_TRUE(weak.expired());
}

}  // namespace
