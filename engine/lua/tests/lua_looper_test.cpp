/*
 * Steps engine frames by hand and checks when the looper raises its events within a frame and when
 * coroutines parked on frame, time or operation waits resume. The fixture starts a LuaState,
 * attaches a looper to a scene object and registers the waits with both. The test chunks leave
 * their results in Lua globals, which the C++ side reads back between calls to stepper.Frames.
 */
#include "engine/lua/lua_looper.h"

#include <regex>

#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"
#include "engine/lua/binder.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/waits.h"
#include "engine/tasks/operation.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace vorta::lua {
namespace {

using testing_support::LogCapture;

// A behaviour whose update marks the trace, to place the pump among the engine's callbacks.
class Marker : public Behaviour {
 public:
  explicit Marker(LuaState* s) : state_(s) {}
  void OnUpdate() override {
    // The state is not owned here. IsAlive covers a disposed state but not a deleted one, so no
    // frame may run once the LuaState object is gone.
    if (state_->IsAlive()) state_->DoString("trace = trace .. 'u'");
  }

 private:
  LuaState* state_;
};

class LuaLooperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stepper.Start();
    state = std::make_unique<LuaState>();
    state->Start();
    host = SceneObject::Create("Lua");
    looper = host->CreateComponent<LuaLooper>();
    looper->SetLuaState(*state);
    RegisterWaits(*state, *looper);
    // Marker and the listeners append with the .. operator, which raises an error on nil, so this
    // global must exist before the first frame.
    state->DoString("trace = ''");
  }
  std::string Trace() { return state->Get("trace").AsText(); }

  // A quarter is exact in binary, so four frames add up to 1.0 second with no rounding drift.
  testing_support::FrameStepper stepper{0.25};
  std::unique_ptr<LuaState> state;
  SceneObject* host = nullptr;
  LuaLooper* looper = nullptr;
};

TEST_F(LuaLooperTest, PumpRaisesEventsInFrameOrder) {
  host->CreateComponent<Marker>(state.get());
  state->DoString(R"(
    vorta.events.physicsStep:Add(function(dt) trace = trace .. 'P' end)
    vorta.events.update:Add(function(self, dt) trace = trace .. self.tag end, { tag = 'U' })
    vorta.events.lateUpdate:Add(function() trace = trace .. 'L|' end)
    vorta.events.update:Add(function() error('listener fails') end)
    vorta.StartCoroutine(function()
      vorta.WaitFrames(1) trace = trace .. 'W'
    end)
  )");
  LogCapture log;
  stepper.Frames(2);
  // Physics steps (none in the first frame), then updates (ours among the engine's), then
  // tasks, then late updates.
  std::string trace = Trace();
  // With a single physics step in the second frame, one accepted trace is UuWL|PUuL|. The W before
  // the first L shows that a one-frame wait ends within the first frame stepped.
  EXPECT_TRUE(std::regex_match(trace, std::regex("(Uu|uU)WL\\|P+(Uu|uU)L\\|"))) << trace;
  EXPECT_EQ(log.Count(LogLevel::Error, "listener fails"), 2u);  // the others still ran
  EXPECT_EQ(state->Get("vorta.time.deltaTime").AsNumber(), 0.25);
  EXPECT_EQ(state->Get("vorta.time.frameCount").AsNumber(),
            static_cast<double>(Clock::FrameCount()));
  EXPECT_EQ(state->Get("vorta.time.fixedDeltaTime").AsNumber(), Clock::FixedStep());

  // Removing a listener and destroying the pump stop the calls.
  state->DoString("vorta.events.physicsStep:Clear() vorta.events.update:Clear() trace = ''");
  stepper.Frames(1);
  // Marker and the lateUpdate listener were not cleared, so they still write, while W is missing
  // because its coroutine has already finished.
  EXPECT_EQ(Trace(), "uL|");
  DestroyNow(looper);
  stepper.Frames(1);
  EXPECT_EQ(Trace(), "uL|u");
}

TEST_F(LuaLooperTest, CoroutineWaitsOneSecondOfGameTime) {
  double start = Clock::GameTime();
  state->DoString(R"(
    resumed = false
    vorta.StartCoroutine(function() vorta.WaitSeconds(1) resumed = true end)
  )");
  for (int frame = 0; frame < 8; ++frame) {
    // The clock is sampled before the step, at the same moment as the flag, so the coroutine must
    // be neither a frame early nor a frame late.
    bool due = Clock::GameTime() - start >= 1.0;
    EXPECT_EQ(state->Get("resumed").AsBool(), due) << "game time " << Clock::GameTime() - start;
    stepper.Frames(1);
  }
  EXPECT_TRUE(state->Get("resumed").AsBool());
}

TEST_F(LuaLooperTest, CoroutineWaitsForAnOperation) {
  auto op = std::make_shared<Operation>();
  state->Set("op", Value(Ref<Object>(op.get())));
  state->DoString(
      "done = false vorta.StartCoroutine(function() vorta.WaitOperation(op) done = true end)");
  stepper.Frames(3);
  EXPECT_FALSE(state->Get("done").AsBool());
  op->Complete();
  stepper.Frames(1);
  EXPECT_TRUE(state->Get("done").AsBool());
  EXPECT_THROW(state->DoString("vorta.WaitOperation(op)"), LuaError);  // outside a coroutine
  state->DoString(
      "failed = false vorta.StartCoroutine(function() "
      "failed = not pcall(vorta.WaitOperation, 5) end)");
  // No frame runs between the chunk and this check, so the bad argument has to fail inside the
  // call itself and not in a later pump.
  EXPECT_TRUE(state->Get("failed").AsBool());
}

// Waits that are already over when they start resume the coroutine all the same.
TEST_F(LuaLooperTest, WaitsOverAtOnceStillResume) {
  auto op = std::make_shared<Operation>();
  op->Complete();
  state->Set("op", Value(Ref<Object>(op.get())));
  state->DoString(R"(
    trace = ''
    vorta.StartCoroutine(function() vorta.WaitFrames(0) trace = trace .. 'f' end)
    vorta.StartCoroutine(function() vorta.WaitFrames(-3) trace = trace .. 'n' end)
    vorta.StartCoroutine(function() vorta.WaitSeconds(0) trace = trace .. 's' end)
    vorta.StartCoroutine(function() vorta.WaitOperation(op) trace = trace .. 'o' end)
  )");
  stepper.Frames(2);
  // All four finish within two frames and in the order they were started.
  EXPECT_EQ(Trace(), "fnso");
}

TEST_F(LuaLooperTest, LuaCoOwnsTheOperationsItIsHanded) {
  std::weak_ptr<Operation> watched;
  ClassBinder<Operation>(*state, "Vorta.Operation").Method("IsDone", &Operation::IsDone);
  // The lambda captures a local by reference while the fixture's state outlives the test body, so
  // StartLoad may be called only from within this test.
  BindFunction(*state, "StartLoad", [&watched]() {
    auto op = std::make_shared<Operation>();
    watched = op;
    return op;  // the host keeps no reference
  });
  state->DoString(
      "done = false vorta.StartCoroutine(function() local op = StartLoad() "
      "vorta.WaitOperation(op) done = op:IsDone() end)");
  // The coroutine is suspended at this point, so a full collection would free the operation if
  // nothing on the Lua side owned it.
  state->Collect();
  stepper.Frames(2);
  std::shared_ptr<Operation> op = watched.lock();
  ASSERT_TRUE(op) << "the operation died while a script waited on it";
  op->Complete();
  stepper.Frames(1);
  EXPECT_TRUE(state->Get("done").AsBool());
}

TEST_F(LuaLooperTest, StoppedOrDisposedCoroutinesAreNeverResumed) {
  state->DoString(R"(
    count = 0
    co = vorta.StartCoroutine(function() vorta.WaitFrames(2) count = count + 1 end)
    vorta.StartCoroutine(function() vorta.WaitFrames(1) count = count + 10 end)
    vorta.StopCoroutine(co)
  )");
  stepper.Frames(3);
  // A resumed co would have added 1 and made this 11.
  EXPECT_EQ(state->Get("count").AsNumber(), 10);
  state->DoString("vorta.StartCoroutine(function() vorta.WaitSeconds(0.5) count = 99 end)");
  LuaFunction kept = state->GetFunction("vorta.StartCoroutine");
  state->Dispose();  // with a wait pending and a reference alive
  // Half a second is two frames, so four frames run well past the moment the pending wait would
  // have ended.
  stepper.Frames(4);
  EXPECT_FALSE(kept);
}

}  // namespace
}  // namespace vorta::lua
