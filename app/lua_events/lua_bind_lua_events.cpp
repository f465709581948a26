/*
 * Connects the Lua event bridges to scripts: the animation event, the listener that raises keyed
 * events, and the state machine behaviour. The lambdas and the TakeEvent template sit between Lua
 * and the listener, checking or converting arguments before its methods run. Bad input is
 * therefore reported to the calling script as an ArgumentError, and the listener is left
 * unchanged.
 */
#include "app/lua_events/lua_bind_lua_events.h"

#include <memory>
#include <string>
#include <utility>

#include "app/lua_events/lua_event_listener.h"
#include "app/lua_events/lua_state_behaviour.h"
#include "engine/anim/animation_event.h"
#include "engine/lua/binder.h"
#include "engine/types/errors.h"

namespace {

using vorta::AnimationEvent;
using vorta::lua::Value;
using EventPtr = std::shared_ptr<AnimationEvent>;

// The returned reference borrows from the shared pointer. TakeEvent holds that pointer by value,
// which keeps the event alive until the listener method returns.
const AnimationEvent& Required(const EventPtr& event) {
  if (!event) throw vorta::ArgumentError("an animation event is required", "event");
  return *event;
}

// An event-taking method of the listener, refusing nil.
template <void (LuaEventListener::*Method)(const AnimationEvent&)>
void TakeEvent(LuaEventListener& listener, EventPtr event) {
  (listener.*Method)(Required(event));
}

// The empty constructor gives scripts New() without arguments; they then fill in the fields one by
// one before passing the event on.
void BindAnimationEvent(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<AnimationEvent>(state, "vorta.AnimationEvent")
      .Constructor<>()
      .Field("functionName", &AnimationEvent::function_name)
      .Field("textParameter", &AnimationEvent::text_parameter)
      .Field("intParameter", &AnimationEvent::int_parameter)
      .Field("floatParameter", &AnimationEvent::float_parameter)
      .Field("objectParameter", &AnimationEvent::object_parameter)
      .Field("time", &AnimationEvent::time);
}

void BindLuaEventListener(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<LuaEventListener>(state, "LuaEventListener")
      .Method(
          "AddListener",
          [](LuaEventListener& listener, std::string key, Value function) {
            // The kind is tested before AsFunction and before the map is touched, so
            // AddListener("hit", 5) fails and an earlier "hit" listener stays in place.
            if (function.kind() != Value::Kind::Function) {
              throw vorta::ArgumentError(
                  "the listener for \"" + key + "\" must be a function, got " + function.Describe(),
                  "function");
            }
            // The key is moved only here, after the error text above can no longer need it.
            listener.AddListener(std::move(key), function.AsFunction());
          })
      .Method("ClearListener", &LuaEventListener::ClearListener)
      .Method("OnEvent", [](LuaEventListener& listener, std::string key) { listener.OnEvent(key); })
      .Method("OnLuaEvent", [](LuaEventListener& listener, std::string key,
                               vorta::lua::HostArrayPtr args) { listener.OnLuaEvent(key, args); })
      .Method("OnAnimationEvent", &TakeEvent<&LuaEventListener::OnAnimationEvent>)
      .Method("OnStep", &TakeEvent<&LuaEventListener::OnStep>)
      .Method("OnAttackStart", &TakeEvent<&LuaEventListener::OnAttackStart>)
      .Method("OnAttackHit", &TakeEvent<&LuaEventListener::OnAttackHit>)
      .Method("OnAttackEnd", &TakeEvent<&LuaEventListener::OnAttackEnd>)
      .Property(
          "self", [](LuaEventListener& listener) { return listener.self; },
          [](LuaEventListener& listener, Value value) { listener.self = std::move(value); })
      .StaticProperty(
          "Current", [] { return LuaEventListener::Current; },
          [](vorta::Ref<LuaEventListener> listener) {
            // Scripts may assign a listener or nil. A value assigned during a raise lasts only
            // until that raise ends, when CurrentScope puts the earlier one back.
            LuaEventListener::Current = std::move(listener);
          });
}

// Scripts see the function slots, not the callbacks. The behaviour reads a slot each time its
// callback runs, so a newly assigned function takes effect from the next callback.
void BindLuaStateBehaviour(vorta::lua::LuaState& state) {
  using Kestrune::VQN::Runtime::LuaStateBehaviour;
  vorta::lua::ClassBinder<LuaStateBehaviour>(state, "Kestrune.VQN.Runtime.LuaStateBehaviour")
      .Field("OnStateEnterAction", &LuaStateBehaviour::OnStateEnterAction)
      .Field("OnStateUpdateAction", &LuaStateBehaviour::OnStateUpdateAction)
      .Field("OnStateExitAction", &LuaStateBehaviour::OnStateExitAction)
      .Field("OnStateMoveExitAction", &LuaStateBehaviour::OnStateMoveExitAction)
      .Field("OnStateIKAction", &LuaStateBehaviour::OnStateIKAction)
      .Field("OnStateMachineEnterAction", &LuaStateBehaviour::OnStateMachineEnterAction)
      .Field("OnStateMachineExitAction", &LuaStateBehaviour::OnStateMachineExitAction);
}

}  // namespace

// The state behaviour is registered under its short name, while its binder gives the class the
// full dotted name. The other two use the same name in both places.
void RegisterLuaEventsBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("vorta.AnimationEvent", &BindAnimationEvent);
  registry.Add("LuaEventListener", &BindLuaEventListener);
  registry.Add("LuaStateBehaviour", &BindLuaStateBehaviour);
}
