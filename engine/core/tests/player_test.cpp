// Frame loop: callback order, the first scene, destroys, scene loads, persistence, quit.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/platform.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using testing_support::FrameStepper;
using testing_support::LogCapture;
using vorta::Behaviour;
using vorta::Enumerator;
using vorta::Player;
using vorta::Ref;
using vorta::SceneObject;

// Set to the fixture's vector while a test runs and null otherwise; Trace drops entries while it
// is null, so a callback outside a test writes nowhere.
std::vector<std::string>* g_trace = nullptr;
void Trace(const std::string& s) {
  if (g_trace) g_trace->push_back(s);
}

// Turns each callback into one trace entry, so order can be checked by comparing vectors. The tag
// is put directly in front of the callback name: "a." gives "a.create", and the default empty tag
// gives "create".
class Recorder : public Behaviour {
 public:
  explicit Recorder(std::string tag = "") : tag_(std::move(tag)) {}
  void OnCreate() override { Trace(tag_ + "create"); }
  void OnEnabled() override { Trace(tag_ + "enable"); }
  void OnStart() override { Trace(tag_ + "start"); }
  void OnPhysicsStep() override { Trace(tag_ + "physics"); }
  void OnUpdate() override { Trace(tag_ + "update"); }
  void OnLateUpdate() override { Trace(tag_ + "late"); }
  void OnGui() override { Trace(tag_ + "gui"); }
  void OnDisabled() override { Trace(tag_ + "disable"); }
  void OnPause(bool p) override { Trace(tag_ + (p ? "pause" : "resume")); }
  void OnQuit() override { Trace(tag_ + "quit"); }
  void OnDestroyed() override { Trace(tag_ + "destroyed"); }

 private:
  std::string tag_;
};

// Endless coroutine that traces its name after each wait. The yield comes first, so nothing is
// traced until the first wait is over. The kind picks the wait: 0 yields null for the next frame,
// 1 a physics step, other values the end of the frame. The name is taken by value because the
// coroutine outlives the StartTask call, and a reference to the temporary string would dangle.
Enumerator Every(std::string name, int kind) {
  while (true) {
    if (kind == 0) {
      co_yield nullptr;
    } else if (kind == 1) {
      co_yield vorta::WaitPhysicsStep();
    } else {
      co_yield vorta::WaitEndOfFrame();
    }
    Trace(name);
  }
}

// Starts one task of each wait kind, so a single frame shows where each kind resumes among the
// callbacks.
class TaskStarter : public Behaviour {
 public:
  void OnStart() override {
    StartTask(Every("task-frame", 0));
    StartTask(Every("task-physics", 1));
    StartTask(Every("task-eof", 2));
  }
};

// Gives each test its own empty trace and connects it to the recorders. TearDown disconnects it
// before the fixture's vector is destroyed.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_trace = &trace; }
  void TearDown() override { g_trace = nullptr; }
  std::vector<std::string> trace;
};

TEST_F(PlayerTest, FirstSceneRunsCreationThenStartupHookThenStart) {
  FrameStepper f;
  // The first function builds the scene and the second is the startup hook. Each component gets
  // create and enable together as it is added, so "a" is finished before "b" begins; start
  // callbacks wait for the first frame.
  f.Start(
      [](vorta::Scene& s) {
        s.CreateObject("a")->CreateComponent<Recorder>("a.");
        s.CreateObject("b")->CreateComponent<Recorder>("b.");
      },
      [] { Trace("hook"); });
  EXPECT_EQ(trace,
            (std::vector<std::string>{"a.create", "a.enable", "b.create", "b.enable", "hook"}));
  trace.clear();
  f.Frames(1);
  // Fatal on failure, since the two lines below index the trace.
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[0], "a.start");
  EXPECT_EQ(trace[1], "b.start");
}

TEST_F(PlayerTest, OneFrameRunsPhasesInOrder) {
  FrameStepper f;
  // With the default fixed step the number of physics steps in a frame need not be one, and the
  // exact sequence below would not hold.
  vorta::Clock::SetFixedStep(f.dt());  // one physics step per frame
  f.Start([](vorta::Scene& s) {
    auto* o = s.CreateObject("o");
    o->CreateComponent<Recorder>();
    o->CreateComponent<TaskStarter>();
  });
  // The first frame uses up the start callback and brings the tasks to their waits. Clearing the
  // trace afterwards leaves one steady frame to compare.
  f.Frames(1);
  trace.clear();
  f.Frames(1);
  EXPECT_EQ(trace, (std::vector<std::string>{"physics", "task-physics", "update", "task-frame",
                                             "late", "gui", "task-eof"}));
}

// Throws on every update, so each frame yields one logged exception.
class Thrower : public Behaviour {
 public:
  void OnUpdate() override { throw std::runtime_error("update exploded"); }
};

// The throwing object is created before the recorder, so the recorder's update comes after the
// throw. Two frames give two exceptions and two updates: the frame continues past the exception,
// and the thrower is still called in the next one.
TEST_F(PlayerTest, ExceptionInCallbackIsLoggedAndLaterCallbacksRun) {
  LogCapture log;
  FrameStepper f;
  f.Start([](vorta::Scene& s) {
    s.CreateObject("t")->CreateComponent<Thrower>();
    s.CreateObject("r")->CreateComponent<Recorder>();
  });
  f.Frames(2);
  EXPECT_EQ(log.Count(vorta::LogLevel::Exception, "update exploded"), 2u);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "update"), 2);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "late"), 2);
}

class SelfDestroyer : public Behaviour {
 public:
  void OnUpdate() override { vorta::Destroy(&Owner()); }
};

TEST_F(PlayerTest, DestroyWaitsForTheEndOfTheFrame) {
  FrameStepper f;
  SceneObject* obj = nullptr;
  f.Start([&](vorta::Scene& s) {
    obj = s.CreateObject("doomed");
    obj->CreateComponent<SelfDestroyer>();
    obj->CreateComponent<Recorder>();
    obj->CreateChild("child")->CreateComponent<Recorder>("child.");
  });
  // Refs are taken while the object lives. After the frame the raw pointer dangles, whereas a Ref
  // tests false, compares equal to null and throws on access.
  Ref<SceneObject> ref(obj);
  Ref<Recorder> rec(obj->FindComponent<Recorder>());
  f.Frames(1);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(rec);
  EXPECT_TRUE(ref == nullptr);
  EXPECT_THROW(ref->Name(), vorta::DeadObjectError);
  // The object still got the rest of its frame, then disable and destroy callbacks.
  std::vector<std::string> tail(trace.end() - 6, trace.end());
  // Children go after their parent, and each object gets disable and destroyed as a pair before
  // the next object's begin.
  EXPECT_EQ(tail, (std::vector<std::string>{"gui", "child.gui", "disable", "destroyed",
                                            "child.disable", "child.destroyed"}));
  EXPECT_EQ(SceneObject::FindByName("doomed"), nullptr);
  // Counts the two behaviours on the object and the one on its child; none may stay registered
  // with the player.
  EXPECT_EQ(f.player().BehaviourCount(), 0u);
}

TEST_F(PlayerTest, DestroyNowEndsAtOnceAndComponentsGoAlone) {
  FrameStepper f;
  f.Frames(1);
  auto* obj = SceneObject::Create("o");
  auto* rec = obj->CreateComponent<Recorder>();
  Ref<Recorder> r(rec);
  // Drops the create and enable entries made by CreateComponent, leaving what DestroyNow adds
  // without a frame being run.
  trace.clear();
  vorta::DestroyNow(rec);
  EXPECT_EQ(trace, (std::vector<std::string>{"disable", "destroyed"}));
  EXPECT_FALSE(r);
  EXPECT_EQ(obj->FindComponent<Recorder>(), nullptr);
  // Destroying a component leaves its owner alive.
  EXPECT_TRUE(Ref<SceneObject>(obj));

  LogCapture log;
  vorta::DestroyNow(&obj->GetTransform());  // refused: only with its object
  EXPECT_TRUE(log.Contains("transform"));
  EXPECT_FALSE(obj->GetTransform().IsDestroyed());
}

// Covers both load modes. A single load replaces everything not marked persistent, an additive
// load removes nothing and leaves the active scene unchanged, and both take effect at the end of a
// frame.
TEST_F(PlayerTest, SingleLoadKeepsPersistentObjectsAndAdditiveKeepsAll) {
  FrameStepper f;
  vorta::SceneLibrary::Register("next", [](vorta::Scene& s) { s.CreateObject("fromNext"); });
  vorta::SceneLibrary::Register("extra", [](vorta::Scene& s) { s.CreateObject("fromExtra"); });
  f.Start([](vorta::Scene& s) {
    s.CreateObject("keep")->CreateChild("keepChild");
    s.CreateObject("lose");
  });
  // Called on the child, but checked on "keep": the mark applies to the whole tree, so the root
  // survives the load with it.
  SceneObject::FindByName("keepChild")->SetPersistent();  // marks its root
  Ref<SceneObject> keep(SceneObject::FindByName("keep"));
  Ref<SceneObject> lose(SceneObject::FindByName("lose"));
  EXPECT_TRUE(keep->IsPersistent());

  ASSERT_TRUE(f.player().LoadScene("next"));
  EXPECT_TRUE(lose);  // nothing happens before the end of the frame
  f.Frames(1);
  EXPECT_TRUE(keep);
  EXPECT_FALSE(lose);
  EXPECT_NE(SceneObject::FindByName("fromNext"), nullptr);
  EXPECT_EQ(f.player().ActiveScene()->Name(), "next");

  auto op = f.player().LoadSceneAsync("extra", vorta::LoadSceneMode::Additive);
  ASSERT_TRUE(op);
  // The operation stays pending until the frame that performs the load has run.
  EXPECT_FALSE(op->IsDone());
  f.Frames(1);
  EXPECT_TRUE(op->IsDone());
  EXPECT_NE(SceneObject::FindByName("fromNext"), nullptr);
  EXPECT_NE(SceneObject::FindByName("fromExtra"), nullptr);
  EXPECT_EQ(f.player().ActiveScene()->Name(), "next");

  LogCapture log;
  // An unregistered name is refused at the call itself, with a log entry and a false result, so no
  // frame is needed.
  EXPECT_FALSE(f.player().LoadScene("missing"));
  EXPECT_TRUE(log.Contains("missing"));
}

// Runs the given function when destroyed. The function must not be empty, because calling an empty
// std::function throws.
class OnDestroyedCall : public Behaviour {
 public:
  explicit OnDestroyedCall(std::function<void()> call) : call_(std::move(call)) {}
  void OnDestroyed() override { call_(); }

 private:
  std::function<void()> call_;
};

// Destroy callbacks of an unloading scene may unload further scenes in the same pass.
TEST_F(PlayerTest, UnloadFromADestroyCallbackOfAnUnloadingScene) {
  FrameStepper f;
  f.Start([](vorta::Scene&) {});
  vorta::SceneLibrary::Register("b", [](vorta::Scene& s) { s.CreateObject("inB"); });
  // The maker holds the stepper by reference, so it must not be run after this test; the
  // Unregister calls at the end remove it from the library.
  vorta::SceneLibrary::Register("a", [&f](vorta::Scene& s) {
    s.CreateObject("inA")->CreateComponent<OnDestroyedCall>(
        [&f] { f.player().UnloadScene(f.player().FindScene("b")); });
  });
  // Both loads are queued and finish within the one frame below, so "inB" can be looked up right
  // after it.
  ASSERT_TRUE(f.player().LoadScene("b", vorta::LoadSceneMode::Additive));
  ASSERT_TRUE(f.player().LoadScene("a", vorta::LoadSceneMode::Additive));
  f.Frames(1);
  Ref<SceneObject> in_b(SceneObject::FindByName("inB"));
  ASSERT_TRUE(in_b);
  // Only "a" is asked to unload. Destroying "inA" then requests "b" from inside that pass, and a
  // single frame must remove both.
  ASSERT_TRUE(f.player().UnloadScene(f.player().FindScene("a")));
  f.Frames(1);
  EXPECT_EQ(f.player().FindScene("a"), nullptr);
  EXPECT_EQ(f.player().FindScene("b"), nullptr);
  EXPECT_FALSE(in_b);
  vorta::SceneLibrary::Unregister("a");
  vorta::SceneLibrary::Unregister("b");
}

TEST_F(PlayerTest, InactiveObjectsWaitForCreationAndGetNoUpdates) {
  FrameStepper f;
  f.Frames(1);
  auto* parent = SceneObject::Create("parent");
  // Deactivated before the child exists, so the child's component is added under an inactive
  // parent and even its create callback is held back.
  parent->SetActiveSelf(false);
  auto* child = parent->CreateChild("child");
  child->CreateComponent<Recorder>();
  EXPECT_TRUE(trace.empty());
  // The child's own flag stays true; it is inactive only through its parent. Lookups go by the
  // hierarchy state and skip it unless the extra argument asks for inactive objects.
  EXPECT_FALSE(child->IsActiveInHierarchy());
  EXPECT_TRUE(child->IsActiveSelf());
  EXPECT_EQ(SceneObject::FindByName("child"), nullptr);
  EXPECT_EQ(SceneObject::FindByName("child", true), child);
  EXPECT_TRUE(SceneObject::FindAllOfType<Recorder>().empty());
  EXPECT_EQ(SceneObject::FindAllOfType<Recorder>(true).size(), 1u);
  f.Frames(1);
  EXPECT_TRUE(trace.empty());

  parent->SetActiveSelf(true);
  // Create and enable run inside SetActiveSelf, before any frame. Start follows in the next frame,
  // as entry 2 after these two.
  EXPECT_EQ(trace, (std::vector<std::string>{"create", "enable"}));
  f.Frames(1);
  EXPECT_EQ(trace[2], "start");
  trace.clear();
  parent->SetActiveSelf(false);
  f.Frames(1);
  // Disable comes from the SetActiveSelf call, and the frame after it adds nothing.
  EXPECT_EQ(trace, (std::vector<std::string>{"disable"}));
}

TEST_F(PlayerTest, RunEndsWithQuitCallbacksThenDestroy) {
  FrameStepper f;
  f.Start([](vorta::Scene& s) { s.CreateObject("o")->CreateComponent<Recorder>(); });
  int quit_events = 0;
  vorta::Platform::QuitEvent().Add([&] { ++quit_events; });
  // Pausing does not stop the frame count: Run(3) still reports three frames.
  f.player().SetPaused(true);
  EXPECT_EQ(f.player().Run(3), 3);
  EXPECT_TRUE(f.player().IsShutDown());
  EXPECT_EQ(quit_events, 1);
  std::vector<std::string> tail(trace.end() - 3, trace.end());
  // Run shuts the player down itself once its frames are done, so these callbacks need no separate
  // Shutdown call.
  EXPECT_EQ(tail, (std::vector<std::string>{"quit", "disable", "destroyed"}));
  // Entries 0 and 1 are create and enable, so the pause callback comes ahead of the first start.
  EXPECT_EQ(trace[2], "pause");
  EXPECT_EQ(vorta::Clock::FrameCount(), 3);
}

// The stopper is created before the recorder, so the recorder's whole frame, from start to gui,
// comes after Shutdown was called. Quit, disable and destroyed then appear once, and the second
// frame adds no entry.
TEST_F(PlayerTest, ShutdownFromACallbackWaitsForTheEndOfTheFrame) {
  FrameStepper f;
  class Stopper : public Behaviour {
    void OnUpdate() override { Player::Current()->Shutdown(); }
  };
  f.Start([](vorta::Scene& s) {
    s.CreateObject("s")->CreateComponent<Stopper>();
    s.CreateObject("r")->CreateComponent<Recorder>();
  });
  f.Frames(2);  // the second frame does nothing
  EXPECT_TRUE(f.player().IsShutDown());
  EXPECT_EQ(trace, (std::vector<std::string>{"create", "enable", "start", "update", "late", "gui",
                                             "quit", "disable", "destroyed"}));
}

TEST_F(PlayerTest, QuitRequestStopsTheRun) {
  FrameStepper f;
  class Quitter : public Behaviour {
    void OnUpdate() override {
      // Requested during the fifth frame, which still completes and is counted, so the unlimited
      // Run returns 5.
      if (vorta::Clock::FrameCount() == 5) vorta::Platform::RequestQuit();
    }
  };
  f.Start([](vorta::Scene& s) { s.CreateObject("q")->CreateComponent<Quitter>(); });
  EXPECT_EQ(f.player().Run(), 5);
}

TEST_F(PlayerTest, ClockTracksGameAndRealTime) {
  FrameStepper f(0.25);
  f.Frames(2);
  EXPECT_DOUBLE_EQ(vorta::Clock::GameTime(), 0.5);
  EXPECT_DOUBLE_EQ(vorta::Clock::FrameDelta(), 0.25);
  // Moves only the real clock: 2 * 0.25 + 1.0 gives 1.5, while game time stays at 0.5.
  f.AdvanceRealTime(1.0);
  EXPECT_DOUBLE_EQ(vorta::Clock::RealTime(), 1.5);
  EXPECT_DOUBLE_EQ(vorta::Clock::GameTime(), 0.5);
  // A long frame runs several physics steps (fixed step 0.02), capped per frame.
  int steps = 0;
  class Counter : public Behaviour {
   public:
    // Dereferenced on each physics step, so it must be set before the first frame after creation.
    int* n = nullptr;
    void OnPhysicsStep() override { ++*n; }
  };
  SceneObject::Create("c")->CreateComponent<Counter>()->n = &steps;
  f.Frames(1);  // start callbacks
  // The start-up frame may already have counted steps of its own, so counting begins again here.
  steps = 0;
  f.Frame(0.1);
  // 0.1 / 0.02 is 5 steps.
  EXPECT_EQ(steps, 5);
  f.Frame(10.0);
  // 10.0 / 0.02 would be 500 steps, but the count only goes from 5 to 15, so one frame runs at
  // most 10.
  EXPECT_EQ(steps, 15);
}

// Test hooks advance real time from worker threads while the main thread runs frames.
TEST_F(PlayerTest, RealTimeAdvancedFromTwoThreadsLosesNoStep) {
  FrameStepper f(0.25);
  f.Frames(1);
  constexpr int kSteps = 50000;
  std::thread other([&f] {
    for (int i = 0; i < kSteps; ++i) f.AdvanceRealTime(0.5);
  });
  for (int i = 0; i < kSteps; ++i) f.AdvanceRealTime(0.25);
  // Joined before the clock is read, so both threads' steps are in the total.
  other.join();
  // 0.25 from the frame plus 50000 * 0.75 is 37500.25. Steps of 0.25 and 0.5 are exact in binary,
  // so the sum does not depend on how the threads interleave and one lost step would show.
  EXPECT_DOUBLE_EQ(vorta::Clock::RealTime(), 0.25 + kSteps * 0.75);
}

TEST_F(PlayerTest, BehaviourAddedDuringUpdateStartsNextFrame) {
  FrameStepper f;
  class Spawner : public Behaviour {
    void OnUpdate() override {
      // The flag limits this to one new component; without it each frame would add another
      // recorder and more entries.
      if (!done) Owner().CreateComponent<Recorder>("new.");
      done = true;
    }
    bool done = false;
  };
  f.Start([](vorta::Scene& s) { s.CreateObject("s")->CreateComponent<Spawner>(); });
  f.Frames(1);
  // The new component is created and enabled inside the call, but gets neither start nor update in
  // the frame that added it.
  EXPECT_EQ(trace, (std::vector<std::string>{"new.create", "new.enable"}));
  f.Frames(1);
  EXPECT_EQ(trace[2], "new.start");
  EXPECT_EQ(trace[3], "new.update");
}

}  // namespace
