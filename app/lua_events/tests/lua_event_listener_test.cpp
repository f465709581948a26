// LuaEventListener: the forwarded engine callbacks, the Current rules, the listener map, bad
// input from Lua and the release of its Lua references.
#include "app/lua_events/lua_event_listener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lua_events/tests/lua_events_fixture.h"
#include "engine/anim/animation_event.h"
#include "engine/anim/state_animator.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"

namespace app_test {
namespace {

using Strings = std::vector<std::string>;
using vorta::LogLevel;
using vorta::SceneObject;
using vorta::lua::Value;

Value Handle(vorta::Object* o) { return Value(vorta::Ref<vorta::Object>(o)); }

// MakeListener leaves the object inactive so that a test can add its listeners first; on an active
// object "Awake" could pass before anyone listens.
class LuaEventListenerTest : public LuaEventsTest {
 protected:
  // An inactive object holding a listener made by type name, known to Lua as `name`, its self
  // a table known as "owner".
  LuaEventListener* MakeListener(const std::string& object_name, const std::string& name) {
    SceneObject* o = SceneObject::Create(object_name);
    o->SetActiveSelf(false);
    // Creating by name also checks that the class is registered under the string
    // "LuaEventListener"; the cast gives null if another type comes back.
    auto* l = dynamic_cast<LuaEventListener*>(o->CreateComponentByName("LuaEventListener"));
    EXPECT_NE(l, nullptr);
    Known(name, Handle(l));
    return l;
  }
};

TEST_F(LuaEventListenerTest, ForwardsTheLifecycleWithSelfAndOneArgumentArray) {
  LuaEventListener* l = MakeListener("Hero", "L");
  Run(R"(
    known.owner = {}
    L.self = known.owner
    for _, key in ipairs({"Awake", "Start", "OnEnable", "OnDisable", "OnDestroy"}) do
      L:AddListener(key, Record(key))
    end
  )");
  SceneObject& hero = l->Owner();
  hero.SetActiveSelf(true);
  // "Start" waits for a frame, unlike "Awake" and "OnEnable", which activation raises at once.
  stepper.Frames(1);
  hero.SetActiveSelf(false);
  hero.SetActiveSelf(true);
  vorta::DestroyNow(&hero);
  // Switching the object off and on repeats "OnDisable" and "OnEnable" but not "Awake" or "Start".
  // Destroying the active object raises "OnDisable" before "OnDestroy", which makes seven entries
  // from five keys.
  EXPECT_EQ(Log(), (Strings{"Awake owner [] current=L", "OnEnable owner [] current=L",
                            "Start owner [] current=L", "OnDisable owner [] current=L",
                            "OnEnable owner [] current=L", "OnDisable owner [] current=L",
                            "OnDestroy owner [] current=L"}));
  EXPECT_FALSE(LuaEventListener::Current);
}

TEST_F(LuaEventListenerTest, ForwardsTriggersIKPassesAndAnimationEvents) {
  LuaEventListener* l = MakeListener("Hero", "L");
  SceneObject& hero = l->Owner();
  hero.SetActiveSelf(true);
  auto* zone = hero.CreateComponent<vorta::Collider>();
  zone->SetTrigger(true);
  auto* rock = SceneObject::Create("Rock")->CreateComponent<vorta::Collider>();
  Known("rock", Handle(rock));
  auto* animator = hero.CreateComponent<vorta::StateAnimator>();
  animator->AddLayer("Base");
  // Upper is the second layer, so its index is 1. The expected log has a single IK line, with [1],
  // and none for Base, which was added without the true flag.
  int32_t upper = animator->AddLayer("Upper", true);
  animator->AddState(upper, vorta::AnimatorState("Aim"));
  Run(R"(
    L.self = "me"
    for _, key in ipairs({"TriggerEnter", "TriggerExit", "OnAnimatorIK", "Hit",
                          "OnStep", "OnAttackStart", "OnAttackHit", "OnAttackEnd"}) do
      L:AddListener(key, Record(key))
    end
  )");

  // The contact begins with the rock named first and ends with the zone named first. Both lines
  // must still show the rock as the other collider, so the order of the pair does not matter.
  vorta::Physics::BeginContact(*rock, *zone);
  vorta::Physics::EndContact(*zone, *rock);
  animator->Evaluate(0.1f);
  // The text "Hit" selects the listener and only [3,0.5] reaches it. In the loop below the event
  // name is the key, so "left" stays in the array as [left,2,1.5].
  animator->FireEvent(vorta::AnimationEvent("OnAnimationEvent", "Hit", 3, 0.5f));
  for (const char* name : {"OnStep", "OnAttackStart", "OnAttackHit", "OnAttackEnd"})
    animator->FireEvent(vorta::AnimationEvent(name, "left", 2, 1.5f));
  // Keys nobody listens to reach nobody.
  animator->FireEvent(vorta::AnimationEvent("OnAnimationEvent", "Miss", 1, 1.0f));
  l->OnEvent("Nobody");

  EXPECT_EQ(
      Log(),
      (Strings{"TriggerEnter me [rock] current=L", "TriggerExit me [rock] current=L",
               "OnAnimatorIK me [1] current=L", "Hit me [3,0.5] current=L",
               "OnStep me [left,2,1.5] current=L", "OnAttackStart me [left,2,1.5] current=L",
               "OnAttackHit me [left,2,1.5] current=L", "OnAttackEnd me [left,2,1.5] current=L"}));
  // The "Miss" event counts as received as well: ReceiveAnimationEvent returns true for the
  // function name even when no Lua listener has the key.
  EXPECT_EQ(log.Count(LogLevel::Warning, "no receiver"), 0u) << "the listener takes all five";

  // The same operations from Lua.
  Run(R"(
    local e = vorta.AnimationEvent.New()
    e.textParameter, e.intParameter, e.floatParameter = "Hit", 4, 0.25
    L:OnAnimationEvent(e)
    e.textParameter = "right"
    L:OnStep(e)
    L:OnLuaEvent("Hit", {7, "x"})
  )");
  // Just the three new entries are expected, so reading Log() has also emptied it of the eight
  // before.
  EXPECT_EQ(Log(), (Strings{"Hit me [4,0.25] current=L", "OnStep me [right,4,0.25] current=L",
                            "Hit me [7,x] current=L"}));
}

TEST_F(LuaEventListenerTest, CurrentIsSetForTheCallAndRestoredAfterANestedRaise) {
  LuaEventListener* a = MakeListener("A", "A");
  MakeListener("B", "B");
  Run(R"(
    A:AddListener("outer", function(self, args)
      Record("outer-before")(self, args)
      B:OnEvent("inner")
      Record("outer-after")(self, args)
    end)
    B:AddListener("inner", Record("inner"))
    A:AddListener("boom", function() error("listener failed") end)
    A:AddListener("after", Record("after"))
  )");
  // Current goes from none to A, to B for the nested raise, back to A for "outer-after", and then
  // to none. Neither listener has a self, so it shows as nil.
  a->OnEvent("outer");
  EXPECT_EQ(Log(), (Strings{"outer-before nil [] current=A", "inner nil [] current=B",
                            "outer-after nil [] current=A"}));
  EXPECT_FALSE(LuaEventListener::Current);

  // A key without a listener leaves Current as it is.
  Run("LuaEventListener.Current = B");
  // The lookup fails before a CurrentScope exists, so the B assigned by the script must still be
  // there.
  a->OnEvent("nobody");
  Run("known.check = LuaEventListener.Current == B; assert(known.check)");
  // Needed for the checks below: a raise restores the value it found, so Current would otherwise
  // go back to B and not to none.
  Run("LuaEventListener.Current = nil");

  // A failing listener is logged once, Current is none afterwards, and the next raise runs.
  a->OnEvent("boom");
  EXPECT_EQ(log.Count(LogLevel::Error, "listener failed"), 1u);
  // The count above looks at errors only; this one covers every level, so a second report at a
  // lower level would fail the test.
  EXPECT_EQ(log.Count("listener failed"), 1u) << "logged once, by the listener only";
  EXPECT_FALSE(LuaEventListener::Current);
  a->OnEvent("after");
  EXPECT_EQ(Log(), (Strings{"after nil [] current=A"}));
}

TEST_F(LuaEventListenerTest, TheMapKeepsOneListenerPerKey) {
  LuaEventListener* l = MakeListener("Hero", "L");
  Run("L:ClearListener()");  // nothing yet: nothing happens
  // Clearing does not create the map; only AddListener does.
  EXPECT_FALSE(l->listeners.has_value());
  Run(R"(
    L:AddListener("hit", Record("first"))
    L:AddListener("hit", Record("second"))
    L:OnEvent("hit")
  )");
  EXPECT_EQ(Log(), (Strings{"second nil [] current=L"}));
  // The second AddListener overwrote the entry for "hit" and did not add one beside it.
  EXPECT_EQ(l->listeners->size(), 1u);
  Run("L:ClearListener(); L:OnEvent('hit')");
  EXPECT_TRUE(Log().empty());
}

TEST_F(LuaEventListenerTest, BadCallsFromLuaAreErrorsAndChangeNothing) {
  LuaEventListener* l = MakeListener("Hero", "L");
  Run("L:AddListener('hit', Record('kept'))");
  // The checks search for a part of the message, so extra text that Lua puts around it does no
  // harm.
  EXPECT_NE(ErrorOf("L:AddListener('hit', 5)").find("the listener for \"hit\" must be a function"),
            std::string::npos);
  EXPECT_NE(ErrorOf("L:AddListener('hit', nil)").find("must be a function, got nil"),
            std::string::npos);
  EXPECT_NE(ErrorOf("L:OnAnimationEvent(nil)").find("an animation event is required"),
            std::string::npos);
  // The refused calls must have left the first listener in place, and it must still run.
  l->OnEvent("hit");
  EXPECT_EQ(Log(), (Strings{"kept nil [] current=L"}));

  vorta::DestroyNow(&l->Owner());
  // The listener's own methods have no such message and would return quietly once dead, so this
  // error shows that the call was refused before reaching them. The assignment to self is refused
  // in the same way.
  for (const char* call :
       {"L:AddListener('x', print)", "L:OnEvent('hit')", "L:ClearListener()", "L.self = 1"}) {
    EXPECT_NE(ErrorOf(call).find("destroyed LuaEventListener"), std::string::npos) << call;
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(LuaEventListenerTest, DestroyingTheObjectReleasesTheLuaReferences) {
  LuaEventListener* l = MakeListener("Hero", "L");
  l->Owner().SetActiveSelf(true);
  // Held only by the listener: a weak table shows when Lua may collect them.
  Run(R"(
    held = setmetatable({}, {__mode = "k"})
    local f, owner = function() end, {}
    held[f], held[owner] = true, true
    L:AddListener("hit", f)
    L.self = owner
    function Held() collectgarbage() collectgarbage() local n = 0 for _ in pairs(held) do n = n + 1 end return n end
  )");
  // The two entries are the function and the owner table. The script's locals are gone once its
  // chunk ends, so only the listener keeps them from being collected.
  EXPECT_EQ(lua->DoString("return Held()").front().AsNumber(), 2.0);
  vorta::DestroyNow(&l->Owner());
  // Held() runs the collector before counting, so zero means that destruction dropped both
  // references at once, without waiting for a frame.
  EXPECT_EQ(lua->DoString("return Held()").front().AsNumber(), 0.0);
  stepper.Frames(1);
}

TEST_F(LuaEventListenerTest, AfterALuaRestartTheOldReferencesAreNeverCalled) {
  // This object is active from the beginning, so "Start" is still due on the first frame, which
  // comes only after the Lua state has been replaced.
  SceneObject* hero = SceneObject::Create("Hero");
  auto* l = hero->CreateComponent<LuaEventListener>();
  auto* zone = hero->CreateComponent<vorta::Collider>();
  zone->SetTrigger(true);
  auto* rock = SceneObject::Create("Rock")->CreateComponent<vorta::Collider>();
  Known("L", Handle(l));
  Run("L.self = {} L:AddListener('TriggerEnter', Record('old')) L:AddListener('Start', Record('old'))");

  // The map still has entries for both keys, but their functions now count as empty. OnLuaEvent
  // therefore returns before it sets Current or calls anything.
  NewState();
  vorta::Physics::BeginContact(*zone, *rock);
  stepper.Frames(1);  // "Start"
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(LuaEventListener::Current);

  // The new state's listeners work as before.
  Known("L", Handle(l));
  // The names given through Known belonged to the old state, so both objects have to be introduced
  // again.
  Known("rock", Handle(rock));
  Run("L:AddListener('TriggerExit', Record('new'))");
  vorta::Physics::EndContact(*zone, *rock);
  // Self shows as nil because the table assigned earlier belonged to the old state and counts as
  // absent, while the new listener is called normally.
  EXPECT_EQ(Log(), (Strings{"new nil [rock] current=L"}));
}

}  // namespace
}  // namespace app_test
