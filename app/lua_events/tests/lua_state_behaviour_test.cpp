// LuaStateBehaviour: the state values in order, unset fields, and failures left to the
// animator.
#include "app/lua_events/lua_state_behaviour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lua_events/tests/lua_events_fixture.h"
#include "engine/anim/state_animator.h"
#include "engine/core/scene_object.h"

namespace app_test {
namespace {

using Kestrune::VQN::Runtime::LuaStateBehaviour;
using Strings = std::vector<std::string>;
using vorta::AnimatorHash;
using vorta::LogLevel;
using vorta::lua::Value;

// Drives one animator whose layer 0 "Base" holds two states: Run, which belongs to the machine
// Move, and a bare Idle. Tests attach behaviours with Add, assign Lua functions made by Trace,
// move the animator with Evaluate or Play, and read the traced lines back through Log.
class LuaStateBehaviourTest : public LuaEventsTest {
 protected:
  // Trace counts its arguments with select("#", ...), so nil arguments are written too and an
  // extra or missing one changes the line. It looks up the global animator at call time, to print
  // a name in place of a handle.
  LuaStateBehaviourTest() {
    animator = vorta::SceneObject::Create("Hero")->CreateComponent<vorta::StateAnimator>();
    animator->AddLayer("Base", true);
    // Speed 2 and multiplier 0.25 differ on purpose in the expected text, so swapping those two
    // arguments shows up in the log.
    vorta::AnimatorState run("Run");
    run.machine = "Move";
    run.tag = "Moving";
    run.length = 0.5f;
    run.speed = 2.0f;
    run.speed_multiplier = 0.25f;
    run.loop = true;
    animator->AddState(0, run);
    animator->AddState(0, vorta::AnimatorState("Idle"));
    lua->Set("animator", Value(vorta::Ref<vorta::Object>(animator)));
    Run(R"(
      function Trace(name)
        return function(...)
          local t = {}
          for i = 1, select("#", ...) do
            local v = select(i, ...)
            t[#t + 1] = v == animator and "animator" or tostring(v)
          end
          log[#log + 1] = name .. " " .. table.concat(t, " ")
        end
      end
    )");
  }

  // A behaviour made by type name on a state, known to Lua as `name`.
  LuaStateBehaviour* Add(const std::string& state, const std::string& name) {
    // The behaviour is created from its full type name, which needs the component registration
    // done in the base fixture. EXPECT_NE records a failure but does not stop, so the pointer
    // returned can still be null after one.
    auto* b = dynamic_cast<LuaStateBehaviour*>(
        animator->AddStateBehaviour(0, state, "Kestrune.VQN.Runtime.LuaStateBehaviour"));
    EXPECT_NE(b, nullptr);
    lua->Set(name, Value(vorta::Ref<vorta::Object>(b)));
    return b;
  }

  // Created on the scene object Hero; the fixture does not delete it.
  vorta::StateAnimator* animator = nullptr;
};

// One Evaluate and one Play make a whole visit to Run, so a single log shows every callback and
// the order between them.
TEST_F(LuaStateBehaviourTest, ForwardsTheStateValuesInOrder) {
  Add("Run", "b");
  auto* machine = animator->AddMachineBehaviour<LuaStateBehaviour>(0, "Move");
  lua->Set("m", Value(vorta::Ref<vorta::Object>(machine)));
  Run(R"(
    b.OnStateEnterAction = Trace("enter")
    b.OnStateUpdateAction = Trace("update")
    b.OnStateExitAction = Trace("exit")
    b.OnStateMoveExitAction = Trace("move")
    b.OnStateIKAction = Trace("ik")
    m.OnStateMachineEnterAction = Trace("machine-enter")
    m.OnStateMachineExitAction = Trace("machine-exit")
  )");
  // Root motion is on for this frame because the expected log includes the move line.
  animator->apply_root_motion = true;
  animator->Evaluate(0.5f);  // normalised time 0.5 * 2 * 0.25 / 0.5 = 0.5
  // Leaving Run for Idle, which names no machine, brings the exit of Run and then the exit of
  // Move.
  animator->Play("Idle");

  // The leading 0 is the layer index, followed by the hash of the full path and the hash of the
  // state name alone. The normalised time comes next and is written out per line below, as it is 0
  // on enter and 0.5 afterwards.
  const std::string values = " 0 " + std::to_string(AnimatorHash("Base.Move.Run")) + " " +
                             std::to_string(AnimatorHash("Run"));
  // Length, speed, multiplier, tag hash and loop flag, in that order; they stay the same through
  // the visit.
  const std::string rest = " 0.5 2 0.25 " + std::to_string(AnimatorHash("Moving")) + " true";
  const std::string machine_hash = std::to_string(AnimatorHash("Base.Move"));
  EXPECT_EQ(
      Log(),
      (Strings{"machine-enter animator " + machine_hash, "enter animator" + values + " 0" + rest,
               "update animator" + values + " 0.5" + rest, "move animator" + values + " 0.5" + rest,
               "ik animator" + values + " 0.5" + rest, "exit animator" + values + " 0.5" + rest,
               "machine-exit animator " + machine_hash}));
  EXPECT_EQ(log.Count(LogLevel::Exception), 0u);
}

// Follows one field through three kinds of absence: never assigned, assigned and then set to nil,
// and a function whose Lua state is gone.
TEST_F(LuaStateBehaviourTest, UnsetFieldsAreIgnored) {
  LuaStateBehaviour* b = Add("Run", "b");
  Run("b.OnStateEnterAction = Trace('enter')");
  animator->Evaluate(0.1f);
  animator->Play("Idle");  // no OnStateExitAction: the exit is ignored
  // Only the enter line is there. Log also empties the list, so later checks start from nothing.
  EXPECT_EQ(Log().size(), 1u);

  // Set, then unset again; a non-function is refused and leaves the field as it was.
  Run("b.OnStateExitAction = Trace('exit'); b.OnStateExitAction = nil");
  EXPECT_FALSE(b->OnStateExitAction);
  EXPECT_NE(ErrorOf("b.OnStateEnterAction = 5").find("function"), std::string::npos);
  EXPECT_TRUE(b->OnStateEnterAction);

  // Functions of a disposed state count as unset.
  NewState();
  // Log now reads the new state's list, so the exception count below is needed as well to show
  // that no call into the disposed state failed.
  animator->Play("Run");
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(log.Count(LogLevel::Exception), 0u);
}

// Two behaviours sit on the same state, so the failure of the first can be seen not to stop the
// second.
TEST_F(LuaStateBehaviourTest, CatchesNothingAndTheAnimatorLogsTheFailure) {
  Add("Run", "first");
  Add("Run", "second");
  Run(R"(
    first.OnStateEnterAction = function() error("enter failed") end
    second.OnStateEnterAction = Trace("second")
  )");
  // A frame of zero length is enough to enter Run.
  animator->Evaluate(0.0f);
  EXPECT_EQ(log.Count(LogLevel::Exception, "enter failed"), 1u);
  EXPECT_EQ(log.Count(LogLevel::Error, "enter failed"), 0u) << "not through D.LogError";
  EXPECT_EQ(Log().size(), 1u) << "the next behaviour still runs";
}

}  // namespace
}  // namespace app_test
