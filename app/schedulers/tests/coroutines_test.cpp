/*
 * Checks a coroutine scheduler whose start call returns a shared info record that can still be
 * read after the task has ended. Tasks take their first step inside Start and one more in each
 * frame, a stop shows its effect with the next frame, and an event continues parked tasks inside
 * its own call. The later tests turn to lifetime: which component counts as the instance, what a
 * scene load leaves running, and what becomes of tasks when their scheduler is destroyed.
 */
#include "app/schedulers/coroutines.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/debug_log/d.h"
#include "app/tests/support/routines.h"
#include "engine/core/clock.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/tasks/enumerator.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using app_test::Forever;
using app_test::Immediate;
using app_test::Parker;

using Cause = Coroutines::ENotifyCause;
using Info = std::shared_ptr<Coroutines::CoroutineInfo>;

// Keeps the last cause and record its handler was given. The handler captures this, so a Seen must
// outlive its task, and the shared info keeps the record alive for as long as the Seen exists.
struct Seen {
  int calls = 0;
  Cause cause = Cause::None;
  Info info;
  Coroutines::CoroutineNotify Handler() {
    return [this](const Info& i, Cause c) {
      ++calls;
      cause = c;
      info = i;
    };
  }
};

// The first step runs in Start, so the throw comes in the first frame after it.
vorta::Enumerator FailSecond(int* steps) {
  ++*steps;
  co_yield nullptr;
  ++*steps;
  throw std::runtime_error("second step failed");
}

class CoroutinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scene adds no objects of its own, so loading it only tests what is carried over.
    vorta::SceneLibrary::Register("Next", [](vorta::Scene&) {});
    stepper.Start();
  }
  testing_support::FrameStepper stepper;
};

TEST_F(CoroutinesTest, InstanceIsAPersistentObjectNamedCoroutines) {
  Coroutines& c = Coroutines::instance();
  EXPECT_EQ(&Coroutines::instance(), &c);
  EXPECT_EQ(c.Owner().Name(), "Coroutines");
  EXPECT_TRUE(c.Owner().IsPersistent());
  EXPECT_EQ(c.coroutineList().capacity(), Coroutines::CAPACITY_DEFAULT_SIZE);
}

TEST_F(CoroutinesTest, FinishingInTheFirstStepLeavesAReadableRecord) {
  const int before = Coroutines::coroutineCount();
  int steps = 0;
  Seen seen;
  Info info = Coroutines::Start(Immediate(&steps), seen.Handler());
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.cause, Cause::Ok);
  // Comparing shared pointers shows that the handler got the very record Start returns, not a copy
  // of it.
  EXPECT_EQ(seen.info, info);
  EXPECT_EQ(Coroutines::coroutineCount(), before);
  EXPECT_FALSE(Coroutines::Exist(info));
  EXPECT_TRUE(info->ended);
  EXPECT_FALSE(info->IsRunning());
  // The task started and ended in the same frame, so no time has passed between the two.
  EXPECT_EQ(info->elapsedTime(), 0);
}

TEST_F(CoroutinesTest, ErrorsAreKeptAndHandlerErrorsLoggedWithDebugOff) {
  D::SetDebugMode(false);
  testing_support::LogCapture log;
  int steps = 0;
  Seen seen;
  Info failing = Coroutines::Start(FailSecond(&steps), seen.Handler());
  stepper.Frames(1);
  EXPECT_EQ(seen.cause, Cause::Error);
  EXPECT_EQ(failing->errorMessage(), "second step failed");
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "second step failed"), 1u);

  auto throwing = [](const Info&, Cause) { throw std::runtime_error("handler broke"); };
  // The handler throws while Start is still running. Start returns a record all the same, and the
  // task leaves the list.
  Info ok = Coroutines::Start(Immediate(&steps), throwing);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "handler broke"), 1u);
  EXPECT_FALSE(Coroutines::Exist(ok)) << "still unlisted";
}

TEST_F(CoroutinesTest, StopBySenderEndsEveryTaskOfThatSender) {
  int sender = 0, other = 0;
  int s1 = 0, s2 = 0, s3 = 0;
  Seen n1, n2, n3;
  Info a = Coroutines::Start(Forever(&s1), n1.Handler(), &sender);
  // Started with an additional argument, so stopping by sender also has to find tasks made through
  // this form.
  Info b = Coroutines::Start(Forever(&s2), n2.Handler(), &sender, 100.0);
  Info c = Coroutines::Start(Forever(&s3), n3.Handler(), &other);
  EXPECT_EQ(a->sender(), &sender);
  Coroutines::StopCoroutine(&sender);
  stepper.Frames(1);
  EXPECT_EQ(n1.cause, Cause::Break);
  EXPECT_EQ(n2.cause, Cause::Break);
  EXPECT_EQ(n3.calls, 0);
  EXPECT_TRUE(c->IsRunning());
  // Without a sender the stop applies to all tasks. It is needed here because the third task would
  // otherwise go on with pointers to locals of this test.
  Coroutines::StopCoroutine();
  stepper.Frames(1);
  EXPECT_EQ(n3.cause, Cause::Break);
  EXPECT_EQ(Coroutines::coroutineCount(), 0);
}

TEST_F(CoroutinesTest, EventsParkAndContinue) {
  Coroutines::CoroutineEvent ev;
  int a = 0, b = 0;
  Info ia = Coroutines::Start(Parker(&ev, &a));
  Coroutines::Start(Parker(&ev, &b));
  // Parker has parked within Start, so it has no engine coroutine although it still counts as
  // running.
  EXPECT_TRUE(ia->coroutine().IsEmpty());
  EXPECT_TRUE(ia->IsRunning());
  // Without a count one task is resumed, the one that has waited longest: a goes from 1 to 2, then
  // queues again behind b.
  ev.Continue();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  // Both step once, giving 3 and 2. Continue(1) below then adds a single step, so the sum goes
  // from 5 to 6.
  ev.ContinueAll();
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 2);
  ev.Continue(1);
  EXPECT_EQ(a + b, 6);
  ev.Clear();
  EXPECT_EQ(ev.Count(), 0);
  Coroutines::StopCoroutine();
}

TEST_F(CoroutinesTest, TasksSurviveASceneLoad) {
  int steps = 0;
  Seen seen;
  Info info = Coroutines::Start(Forever(&steps), seen.Handler());
  stepper.player().LoadScene("Next");
  stepper.Frames(3);
  // One step in Start and one in each of three frames: the load costs the task no step.
  EXPECT_EQ(steps, 4);
  EXPECT_TRUE(Coroutines::Exist(info));
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(CoroutinesTest, AfterTheObjectIsDestroyedInstanceStartsEmpty) {
  int steps = 0;
  Seen seen;
  Info info = Coroutines::Start(Forever(&steps), seen.Handler());
  vorta::Ref<Coroutines> old = &Coroutines::instance();
  vorta::Destroy(&old->Owner());
  // Destroy takes effect at the end of a frame, so the old instance is still there until frames
  // have run.
  stepper.Frames(2);
  EXPECT_FALSE(old);
  EXPECT_EQ(seen.calls, 0) << "tasks of a destroyed scheduler end without notice";
  EXPECT_FALSE(info->IsRunning());
  EXPECT_EQ(Coroutines::coroutineCount(), 0);
  // A bare address could match by chance, since the new component may be given the old one's
  // memory.
  EXPECT_NE(vorta::Ref<Coroutines>(&Coroutines::instance()), old);
}

TEST_F(CoroutinesTest, AComponentPlacedInASceneBecomesTheInstance) {
  vorta::SceneObject* obj = vorta::SceneObject::Create("Placed");
  // Creating the component is enough to make it the instance; no task has to be started on it
  // first.
  Coroutines* placed = obj->CreateComponent<Coroutines>();
  EXPECT_EQ(&Coroutines::instance(), placed);
  // An object that was placed is left unmarked, unlike the one instance() creates for itself.
  EXPECT_FALSE(obj->IsPersistent());
}

// A task parked on an event resumes on the scheduler that holds it, also once another
// component has become the instance.
TEST_F(CoroutinesTest, ParkedTasksResumeOnTheSchedulerThatHoldsThem) {
  Coroutines::CoroutineEvent ev;
  int steps = 0;
  Info parked = Coroutines::Start(app_test::Parker(&ev, &steps));
  // Taken before the second component exists, because instance() returns that one afterwards.
  Coroutines* first = &Coroutines::instance();
  Coroutines* second = vorta::SceneObject::Create("Placed")->CreateComponent<Coroutines>();
  ASSERT_EQ(&Coroutines::instance(), second);
  ASSERT_NE(first, second);
  ev.Continue();
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(parked->IsRunning());
  EXPECT_EQ(ev.Count(), 1) << "parked again after its step";
  // The counts show that the resumed task stayed in the first list and was not moved to the
  // current instance.
  EXPECT_EQ(first->coroutineList().count(), 1);
  EXPECT_EQ(second->coroutineList().count(), 0);
}

// Tasks cut off by their scheduler's destruction let go of their completion handlers, as
// ended tasks do: a handler holding its own task's info is no cycle.
TEST_F(CoroutinesTest, TasksEndedByTheSchedulersDestructionDropTheirHandlers) {
  int steps = 0;
  // The handler has to exist before the info it is to hold, so it captures a box that is filled
  // after Start returns.
  auto self = std::make_shared<Info>();
  Info info = Coroutines::Start(Forever(&steps), [self](const Info&, Cause) {});
  *self = info;
  // The record holds the handler, the handler holds the box, and the box holds the record. Once
  // the two locals are reset, weak can expire only if the scheduler breaks that ring by dropping
  // the handler.
  std::weak_ptr<Coroutines::CoroutineInfo> weak = info;
  info.reset();
  self.reset();
  vorta::DestroyNow(&Coroutines::instance().Owner());
  stepper.Frames(1);
  EXPECT_TRUE(weak.expired());
}

}  // namespace
