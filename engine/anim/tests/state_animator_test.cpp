// The state animator: default states, time, state and machine callbacks in order, the IK and
// root motion passes, animation events by function name, and bad input.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/anim/animation_event.h"
#include "engine/anim/state_animator.h"
#include "engine/assets/animator_controller.h"
#include "engine/assets/asset.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/types/errors.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using vorta::AnimationEvent;
using vorta::AnimatorBehaviourRecord;
using vorta::AnimatorController;
using vorta::AnimatorControllerLayer;
using vorta::AnimatorControllerMachine;
using vorta::AnimatorControllerState;
using vorta::AnimatorHash;
using vorta::AnimatorState;
using vorta::AnimatorStateInfo;
using vorta::LogLevel;
using vorta::StateAnimator;

// Points at the trace of the fixture now alive. Trace does not test it for null, so callbacks that
// trace must run within a fixture's lifetime.
std::vector<std::string>* g_trace = nullptr;
void Trace(std::string s) { g_trace->push_back(std::move(s)); }

// Traces "<tag>:<callback> <layer> <normalised time>" (machines: the path hash).
class Tracer : public vorta::StateMachineBehaviour {
 public:
  VORTA_OBJECT_TYPE("Test.Tracer")
  std::string tag = "b";
  // The throw comes after the note, so a failing update still shows in the trace.
  bool fail_update = false;
  // Lets a test act on the animator from inside OnStateUpdate, in the middle of a walk.
  std::function<void(StateAnimator&)> on_update;
  AnimatorStateInfo last;
  // Throws when "tag" is absent or not a string; both are JSON library exceptions derived from
  // std::exception, which SetController catches.
  void ReadFields(const nlohmann::json& f) override { tag = f.at("tag").get<std::string>(); }
  void OnStateEnter(StateAnimator&, const AnimatorStateInfo& s, int32_t l) override {
    Note("enter", s, l);
  }
  void OnStateUpdate(StateAnimator& animator, const AnimatorStateInfo& s, int32_t l) override {
    Note("update", s, l);
    if (fail_update) throw std::runtime_error("update failed");
    if (on_update) on_update(animator);
  }
  void OnStateExit(StateAnimator&, const AnimatorStateInfo& s, int32_t l) override {
    Note("exit", s, l);
  }
  void OnStateMove(StateAnimator&, const AnimatorStateInfo& s, int32_t l) override {
    Note("move", s, l);
  }
  void OnStateIK(StateAnimator&, const AnimatorStateInfo& s, int32_t l) override {
    Note("ik", s, l);
  }
  void OnStateMachineEnter(StateAnimator&, int32_t hash) override {
    Trace(tag + ":machine-enter " + std::to_string(hash));
  }
  void OnStateMachineExit(StateAnimator&, int32_t hash) override {
    Trace(tag + ":machine-exit " + std::to_string(hash));
  }

 private:
  void Note(const char* what, const AnimatorStateInfo& s, int32_t layer) {
    // Kept as a copy, since the info passed to a callback lives only for that call.
    last = s;
    // Cuts the six-decimal text to four characters, without rounding: 0.25 prints as "0.250000"
    // and is traced as "0.25", while 0.0333 becomes "0.03".
    Trace(tag + ":" + what + " " + std::to_string(layer) + " " +
          std::to_string(s.normalized_time).substr(0, 4));
  }
};

// Takes the IK passes and the events named "Hit" of its object.
class Receiver : public vorta::Behaviour,
                 public vorta::AnimatorIKReceiver,
                 public vorta::AnimationEventReceiver {
 public:
  bool fail = false;
  void OnAnimatorIK(int32_t layer) override { Trace("receiver:ik " + std::to_string(layer)); }
  bool ReceiveAnimationEvent(std::string_view function, const AnimationEvent& e) override {
    // Refused before tracing, so an event of another name leaves no entry and counts as not taken.
    if (function != "Hit") return false;
    Trace("receiver:Hit " + e.text_parameter + " " + std::to_string(e.int_parameter));
    // Fails after the trace entry, so a test can tell a receiver that threw from one that was not
    // reached.
    if (fail) throw std::runtime_error("event failed");
    return true;
  }
};

class StateAnimatorTest : public ::testing::Test {
 protected:
  // Idle is added first and so is the layer's default state; it gains 0.5 of normalised time per
  // second. Run sits in machine Move and gains 2 * 0.5 / 0.5 = 2 per second.
  StateAnimatorTest() {
    g_trace = &trace;
    stepper.Start();
    animator = vorta::SceneObject::Create("Hero")->CreateComponent<StateAnimator>();
    base = animator->AddLayer("Base");
    AnimatorState idle("Idle");
    idle.length = 2.0f;
    animator->AddState(base, idle);
    AnimatorState run("Run");
    run.machine = "Move";
    run.tag = "Moving";
    run.length = 0.5f;
    run.speed = 2.0f;
    run.speed_multiplier = 0.5f;
    run.loop = true;
    animator->AddState(base, run);
  }
  // Cleared so that the pointer does not outlast the trace member.
  ~StateAnimatorTest() override { g_trace = nullptr; }

  std::vector<std::string> trace;
  testing_support::LogCapture log;
  testing_support::FrameStepper stepper;
  StateAnimator* animator = nullptr;
  int32_t base = -1;
};

// Goes from the root into a machine and back, so the trace holds one machine enter and one exit,
// each between the exit of the old state and the enter of the new.
TEST_F(StateAnimatorTest, StatesRunWithTheirValuesAndSwitchInOrder) {
  auto* idle = animator->AddStateBehaviour<Tracer>(base, "Idle");
  idle->tag = "idle";
  auto* run = animator->AddStateBehaviour<Tracer>(base, "Run");
  run->tag = "run";
  auto* move = animator->AddMachineBehaviour<Tracer>(base, "Move");
  move->tag = "move";

  // Enter is traced at 0.00 and update at 0.5 / 2 = 0.25, both in this one evaluation.
  animator->Evaluate(0.5f);  // enters the default state, then advances it
  EXPECT_EQ(animator->CurrentStateName(base), "Idle");
  // The start time is what OnStateEnter reports, hence "run:enter 0 0.25".
  EXPECT_TRUE(animator->Play("Run", base, 0.25f));
  animator->Evaluate(0.25f);  // 0.25 s * speed 2 * multiplier 0.5 / length 0.5 = 0.5 more
  // Uses the default layer 0 and start time 0; Run is left at 0.25 + 0.5 = 0.75.
  EXPECT_TRUE(animator->Play("Idle"));

  const std::string machine = std::to_string(AnimatorHash("Base.Move"));
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "idle:enter 0 0.00", "idle:update 0 0.25", "idle:exit 0 0.25",
                       "move:machine-enter " + machine, "run:enter 0 0.25", "run:update 0 0.75",
                       "run:exit 0 0.75", "move:machine-exit " + machine, "idle:enter 0 0.00"}));
  // The last callback Run's tracer received was its exit, so these are the values of Run although
  // Idle is now current.
  const AnimatorStateInfo& s = run->last;
  EXPECT_EQ(s.full_path_hash, AnimatorHash("Base.Move.Run"));
  EXPECT_EQ(s.short_name_hash, AnimatorHash("Run"));
  EXPECT_EQ(s.tag_hash, AnimatorHash("Moving"));
  EXPECT_FLOAT_EQ(s.length, 0.5f);
  EXPECT_FLOAT_EQ(s.speed, 2.0f);
  EXPECT_FLOAT_EQ(s.speed_multiplier, 0.5f);
  EXPECT_TRUE(s.loop);
  EXPECT_EQ(animator->GetCurrentStateInfo(base).full_path_hash, AnimatorHash("Base.Idle"));
  EXPECT_EQ(AnimatorHash(""), 0);
  // Two behaviours on states and one on the machine: the search covers both kinds.
  EXPECT_EQ(animator->GetBehaviours<Tracer>().size(), 3u);
}

// The base layer runs too, but it has no behaviours and its IK pass is off, so neither a callback
// nor "receiver:ik 0" appears for layer 0.
TEST_F(StateAnimatorTest, EachFrameRunsTheRootMotionAndIKPassesAfterTheUpdate) {
  animator->apply_root_motion = true;
  int32_t upper = animator->AddLayer("Upper", true);
  animator->AddState(upper, AnimatorState("Aim"));
  animator->AddStateBehaviour<Tracer>(upper, "Aim");
  animator->Owner().CreateComponent<Receiver>();

  // The frame is driven through the update callback rather than by calling Evaluate; half a second
  // brings Aim to 0.50.
  stepper.Frame(0.5);
  EXPECT_EQ(trace, (std::vector<std::string>{"b:enter 1 0.00", "b:update 1 0.50", "b:move 1 0.50",
                                             "b:ik 1 0.50", "receiver:ik 1"}));
}

// Both behaviours sit on the same state, and the one that throws was attached first, so the second
// entry shows that the walk went on past the failure.
TEST_F(StateAnimatorTest, AFailingBehaviourIsLoggedAndTheOthersStillRun) {
  auto* first = animator->AddStateBehaviour<Tracer>(base, "Idle");
  first->fail_update = true;
  auto* second = animator->AddStateBehaviour<Tracer>(base, "Idle");
  second->tag = "second";
  animator->Evaluate(0.5f);
  EXPECT_EQ(trace, (std::vector<std::string>{"b:enter 0 0.00", "second:enter 0 0.00",
                                             "b:update 0 0.25", "second:update 0 0.25"}));
  EXPECT_EQ(log.Count(LogLevel::Exception, "update failed"), 1u);
}

TEST_F(StateAnimatorTest, EventsGoToTheReceiversThatHaveTheirFunction) {
  auto* first = animator->Owner().CreateComponent<Receiver>();
  // The failing receiver is created first, so the second trace entry proves that delivery
  // continued after the exception.
  first->fail = true;
  animator->Owner().CreateComponent<Receiver>();

  AnimationEvent hit("Hit", "left", 3, 0.5f);
  animator->FireEvent(hit);
  EXPECT_EQ(trace, (std::vector<std::string>{"receiver:Hit left 3", "receiver:Hit left 3"}));
  EXPECT_EQ(log.Count(LogLevel::Exception, "event failed"), 1u);
  // The throwing receiver counts as having taken the event, so no warning is due.
  EXPECT_EQ(log.Count(LogLevel::Warning, "no receiver"), 0u);

  // Both receivers return false for this name: nothing is traced and the warning names the event
  // and the object.
  animator->FireEvent(AnimationEvent("Jump"));
  EXPECT_EQ(trace.size(), 2u);
  EXPECT_EQ(log.Count(LogLevel::Warning, "Animation event Jump has no receiver on Hero"), 1u);
}

TEST_F(StateAnimatorTest, BadInputIsRefused) {
  // Only layer 0 exists here, so index 7 is out of range.
  EXPECT_THROW(animator->AddState(7, AnimatorState("X")), vorta::ArgumentError);
  EXPECT_THROW(animator->AddState(base, AnimatorState("Idle")), vorta::ArgumentError);
  AnimatorState still("Still");
  still.length = 0.0f;
  EXPECT_THROW(animator->AddState(base, still), vorta::ArgumentError);
  // The behaviour is created before the state is found missing and then destroyed; the component
  // count at the end of this test would show it if it stayed.
  EXPECT_THROW(animator->AddStateBehaviour<Tracer>(base, "Nowhere"), vorta::ArgumentError);
  EXPECT_THROW(animator->GetCurrentStateInfo(-1), vorta::ArgumentError);
  EXPECT_FALSE(animator->Play("Nowhere"));
  // Idle exists on layer 0, but layer 3 does not; Play returns false where GetCurrentStateInfo
  // throws.
  EXPECT_FALSE(animator->Play("Idle", 3));
  EXPECT_EQ(log.Count(LogLevel::Warning, "Animator state not found: Nowhere"), 1u);

  // By type name, through the component registry.
  vorta::ComponentRegistry::Global().Register<Tracer>();
  EXPECT_NE(animator->AddStateBehaviour(base, "Idle", "Test.Tracer"), nullptr);
  EXPECT_EQ(animator->AddStateBehaviour(base, "Idle", "No.Such"), nullptr);
  // This component is created and then fails the cast to a state machine behaviour, so it must be
  // gone again by the count below.
  EXPECT_EQ(animator->AddStateBehaviour(base, "Idle", "Vorta.Behaviour"), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Error, "Not a state machine behaviour: Vorta.Behaviour"), 1u);
  EXPECT_EQ(animator->Owner().FindComponents<vorta::Component>().size(), 3u)
      << "transform, animator and the one behaviour made";
}

TEST_F(StateAnimatorTest, BehavioursDieWithTheirAnimator) {
  vorta::Ref<Tracer> b(animator->AddStateBehaviour<Tracer>(base, "Idle"));
  // Destroys the animator and not its scene object, so the behaviour can go only through the
  // animator's OnDestroyed.
  vorta::DestroyNow(animator);
  stepper.Frames(1);
  EXPECT_FALSE(b);
}

// A controller with a layer "Body": states Stand (a behaviour "stand") and Walk in machine
// "Legs" (a behaviour "legs" on the machine); plus behaviours the animator cannot make.
AnimatorController* BodyController() {
  // The controller names behaviours by text, so the type must be in the registry before
  // SetController looks it up.
  vorta::ComponentRegistry::Global().Register<Tracer>();
  AnimatorControllerLayer body("Body", true);
  AnimatorControllerState stand(AnimatorState("Stand"));
  stand.behaviours.emplace_back("Test.Tracer", nlohmann::json{{"tag", "stand"}});
  stand.behaviours.emplace_back("No.Such", nlohmann::json::object());
  stand.behaviours.emplace_back("Test.Tracer", nlohmann::json{{"tag", 5}});  // does not read
  AnimatorState walk_state("Walk");
  // Naming the machine on the state is what ties Walk to Legs; the machine entry below adds the
  // behaviours under the same path.
  walk_state.machine = "Legs";
  // The braces copy stand, so its behaviours have to be filled in before this line.
  body.states = {stand, AnimatorControllerState(walk_state)};
  AnimatorControllerMachine legs("Legs");
  legs.behaviours.emplace_back("Test.Tracer", nlohmann::json{{"tag", "legs"}});
  body.machines = {legs};
  return AnimatorController::Create("body", {body});
}

TEST_F(StateAnimatorTest, AControllerReplacesTheLayersStatesAndBehaviours) {
  // Held as a reference so that the test can see the behaviour die without touching a dangling
  // pointer.
  vorta::Ref<Tracer> old(animator->AddStateBehaviour<Tracer>(base, "Idle"));
  AnimatorController* controller = BodyController();
  animator->SetController(controller);
  // One frame enters Stand and runs its update and IK pass. No exit of Idle is traced, since a
  // controller swap calls none.
  stepper.Frames(1);
  EXPECT_FALSE(old) << "the old behaviours are destroyed";
  EXPECT_EQ(animator->Controller(), controller);
  ASSERT_EQ(animator->LayerCount(), 1);
  // Walk has no behaviours of its own, so the trace ends with the machine's enter.
  EXPECT_TRUE(animator->Play("Walk"));
  const std::string legs = std::to_string(AnimatorHash("Body.Legs"));
  EXPECT_EQ(trace, (std::vector<std::string>{"stand:enter 0 0.00", "stand:update 0 0.03",
                                             "stand:ik 0 0.03", "stand:exit 0 0.03",
                                             "legs:machine-enter " + legs}));
  // The behaviours left are "stand" and "legs"; the one whose tag is a number was destroyed after
  // its fields failed to read.
  EXPECT_EQ(animator->GetBehaviours<Tracer>().size(), 2u);
  EXPECT_EQ(log.Count(LogLevel::Error, "No.Such"), 1u);
  EXPECT_EQ(log.Count(LogLevel::Error, "fields of Test.Tracer do not read"), 1u);

  // A null controller empties the animator, leaving no layer to evaluate.
  animator->SetController(nullptr);
  EXPECT_EQ(animator->LayerCount(), 0);
  vorta::AssetStore::DestroyAll();
}

TEST_F(StateAnimatorTest, AControllerSetFromInsideACallbackStopsTheOldPass) {
  AnimatorController* controller = BodyController();
  auto* b = animator->AddStateBehaviour<Tracer>(base, "Idle");
  // Replaces the layers while the walk over Idle's behaviours is under way. The controller pointer
  // is captured by value, as the function is stored and called later.
  b->on_update = [controller](StateAnimator& a) { a.SetController(controller); };
  animator->AddStateBehaviour<Tracer>(base, "Idle")->tag = "second";
  animator->Evaluate(0.5f);
  // There is no "second:update", and nothing of the new layers either: the generation changed, so
  // both the walk and the evaluation stop.
  EXPECT_EQ(trace,
            (std::vector<std::string>{"b:enter 0 0.00", "second:enter 0 0.00", "b:update 0 0.25"}));
  // The next evaluation enters Stand, updates it to 0.50 and ends with its IK pass, as no IK
  // receiver is on the object.
  animator->Evaluate(0.5f);
  EXPECT_EQ(trace.back(), "stand:ik 0 0.50");
  vorta::AssetStore::DestroyAll();
}

// Each layer breaks a single rule, so a throw can be put down to that rule. The duplicate name and
// the zero length are also refused by AddState.
TEST(AnimatorController, BadLayersAreRefused) {
  auto refused = [](AnimatorControllerLayer layer) {
    EXPECT_THROW(AnimatorController::Create("c", {layer}), vorta::ArgumentError) << layer.name;
  };
  AnimatorControllerLayer twice("twice");
  twice.states = {AnimatorControllerState(AnimatorState("A")),
                  AnimatorControllerState(AnimatorState("A"))};
  refused(twice);
  AnimatorControllerLayer nameless("nameless");
  nameless.states = {AnimatorControllerState(AnimatorState(""))};
  refused(nameless);
  AnimatorControllerLayer still("still");
  AnimatorState zero("Z");
  zero.length = 0.0f;
  still.states = {AnimatorControllerState(zero)};
  refused(still);
  AnimatorControllerLayer untyped("untyped");
  untyped.machines = {AnimatorControllerMachine("M")};
  // The machine itself is named; it is the empty behaviour type that Create must refuse.
  untyped.machines[0].behaviours.emplace_back("", nlohmann::json::object());
  refused(untyped);
}

}  // namespace
