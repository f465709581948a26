/*
 * Funnels engine callbacks, animation events and script calls into OnLuaEvent, which finds the
 * function for a key, calls it and logs a failure. The other raising methods just choose the key
 * and build the argument array. The static Current is shared by all listeners, so a scope object
 * saves and restores it around each call.
 */
#include "app/lua_events/lua_event_listener.h"

#include <exception>
#include <memory>
#include <utility>

#include "app/debug_log/d.h"

namespace {

using vorta::lua::HostArray;
using vorta::lua::HostArrayPtr;
using vorta::lua::Value;

HostArrayPtr Args(HostArray values) { return std::make_shared<HostArray>(std::move(values)); }

// Current for the length of one call, then what it was before.
class CurrentScope {
 public:
  explicit CurrentScope(LuaEventListener* listener) : previous_(LuaEventListener::Current) {
    LuaEventListener::Current = listener;
  }
  // Each scope holds its own previous value, so nested raises unwind like a stack: none, A, B,
  // then A, then none.
  ~CurrentScope() { LuaEventListener::Current = std::move(previous_); }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

 private:
  vorta::Ref<LuaEventListener> previous_;
};

}  // namespace

void LuaEventListener::AddListener(std::string key, vorta::lua::LuaFunction function) {
  // A dead listener must not take new Lua references, since OnDestroyed has already released the
  // old ones.
  if (Dead()) return;
  if (!listeners) listeners.emplace();
  (*listeners)[std::move(key)] = std::move(function);
}

void LuaEventListener::ClearListener() {
  if (listeners) listeners->clear();
}

void LuaEventListener::OnEvent(std::string_view key) { OnLuaEvent(key, Args({})); }

void LuaEventListener::OnLuaEvent(std::string_view key, const HostArrayPtr& args) {
  if (!listeners || Dead()) return;
  // The transparent hash and comparison let the lookup use the string_view without building a
  // std::string.
  auto it = listeners->find(key);
  if (it == listeners->end() || !it->second) return;
  // Copies: the listener may replace itself, clear the map or destroy this object.
  vorta::lua::LuaFunction function = it->second;
  // Null args become an empty array, so the function can index its second argument.
  const Value call_args[] = {self, Value::Array(args ? args : Args({}))};
  // Declared outside the try block, so Current is still this listener while a failure is logged.
  CurrentScope current(this);
  try {
    function.Call(call_args);
  } catch (const std::exception& e) {
    D::LogError("LuaEventListener {0}: {1}", key, e.what());
  } catch (...) {
    D::LogError("LuaEventListener {0}: unknown failure", key);
  }
}

// The text is used up as the key: "Hit", 3, 0.5 raises "Hit" with [3, 0.5].
void LuaEventListener::OnAnimationEvent(const vorta::AnimationEvent& event) {
  OnLuaEvent(event.text_parameter, Args({event.int_parameter, event.float_parameter}));
}

// Here the key is fixed, so the text travels as the first argument.
void LuaEventListener::RaiseNamed(std::string_view key, const vorta::AnimationEvent& event) {
  OnLuaEvent(key, Args({event.text_parameter, event.int_parameter, event.float_parameter}));
}

void LuaEventListener::OnStep(const vorta::AnimationEvent& event) { RaiseNamed("OnStep", event); }
void LuaEventListener::OnAttackStart(const vorta::AnimationEvent& event) {
  RaiseNamed("OnAttackStart", event);
}
void LuaEventListener::OnAttackHit(const vorta::AnimationEvent& event) {
  RaiseNamed("OnAttackHit", event);
}
void LuaEventListener::OnAttackEnd(const vorta::AnimationEvent& event) {
  RaiseNamed("OnAttackEnd", event);
}

bool LuaEventListener::ReceiveAnimationEvent(std::string_view function_name,
                                             const vorta::AnimationEvent& event) {
  if (function_name == "OnAnimationEvent") {
    OnAnimationEvent(event);
  } else if (function_name == "OnStep") {
    OnStep(event);
  } else if (function_name == "OnAttackStart") {
    OnAttackStart(event);
  } else if (function_name == "OnAttackHit") {
    OnAttackHit(event);
  } else if (function_name == "OnAttackEnd") {
    OnAttackEnd(event);
  } else {
    // False means the name is unknown here; true does not promise that a Lua function ran.
    return false;
  }
  return true;
}

void LuaEventListener::OnCreate() { OnEvent("Awake"); }
void LuaEventListener::OnStart() { OnEvent("Start"); }
void LuaEventListener::OnEnabled() { OnEvent("OnEnable"); }
void LuaEventListener::OnDisabled() { OnEvent("OnDisable"); }

void LuaEventListener::OnDestroyed() {
  // Must come before dead_ is set, because OnLuaEvent returns early for a dead listener.
  OnEvent("OnDestroy");
  dead_ = true;
  listeners.reset();
  self = Value();
}

void LuaEventListener::OnTriggerEnter(vorta::Collider& other) {
  OnLuaEvent("TriggerEnter", Args({Value(vorta::Ref<vorta::Object>(&other))}));
}

void LuaEventListener::OnTriggerExit(vorta::Collider& other) {
  OnLuaEvent("TriggerExit", Args({Value(vorta::Ref<vorta::Object>(&other))}));
}

void LuaEventListener::OnAnimatorIK(int32_t layer) { OnLuaEvent("OnAnimatorIK", Args({layer})); }
