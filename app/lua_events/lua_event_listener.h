#pragma once
// LuaEventListener: a behaviour that forwards its scene object's engine callbacks to Lua
// listeners kept by event key.
//
// Forwarded keys and their argument arrays: "Awake", "Start", "OnEnable", "OnDisable",
// "OnDestroy" (empty); "TriggerEnter" and "TriggerExit" ([the other collider]);
// "OnAnimatorIK" ([layer index]). Animation events naming OnAnimationEvent raise the event's
// text as key with [int, float]; those naming OnStep, OnAttackStart, OnAttackHit and
// OnAttackEnd raise that name with [text, int, float].
//
// A listener is called with (self, the argument array as one value). Current is this listener
// during the call and goes back to what it was afterwards, so after a nested raise the outer
// listener reads itself again. A failing listener is logged through D.LogError and the raise
// returns normally.
//
// Once destroyed the listener is dead: its Lua references (listeners and self) are released
// after "OnDestroy" is raised, and nothing calls them again. References from a disposed Lua
// state count as absent. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/anim/animation_event.h"
#include "engine/anim/state_animator.h"
#include "engine/core/component.h"
#include "engine/lua/ref.h"
#include "engine/lua/value.h"
#include "engine/physics/collider.h"

class LuaEventListener : public vorta::Behaviour,
                         public vorta::TriggerReceiver,
                         public vorta::AnimationEventReceiver,
                         public vorta::AnimatorIKReceiver {
 public:
  VORTA_OBJECT_TYPE("LuaEventListener")

  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };
  using Listeners =
      std::unordered_map<std::string, vorta::lua::LuaFunction, KeyHash, std::equal_to<>>;

  // One listener per key; none until the first AddListener.
  std::optional<Listeners> listeners;
  // Handed to every listener as its first argument.
  vorta::lua::Value self;
  // The listener whose Lua call is running; none otherwise.
  static inline vorta::Ref<LuaEventListener> Current;

  // Sets the function for key, replacing an earlier one. Ignored once dead.
  void AddListener(std::string key, vorta::lua::LuaFunction function);
  void ClearListener();
  // Raises key with an empty argument array.
  void OnEvent(std::string_view key);
  // Raises key: calls its listener, when there is one, with (self, args). Nothing once dead.
  void OnLuaEvent(std::string_view key, const vorta::lua::HostArrayPtr& args);

  void OnAnimationEvent(const vorta::AnimationEvent& event);
  void OnStep(const vorta::AnimationEvent& event);
  void OnAttackStart(const vorta::AnimationEvent& event);
  void OnAttackHit(const vorta::AnimationEvent& event);
  void OnAttackEnd(const vorta::AnimationEvent& event);

  void OnCreate() override;
  void OnStart() override;
  void OnEnabled() override;
  void OnDisabled() override;
  void OnDestroyed() override;
  void OnTriggerEnter(vorta::Collider& other) override;
  void OnTriggerExit(vorta::Collider& other) override;
  void OnAnimatorIK(int32_t layer) override;
  bool ReceiveAnimationEvent(std::string_view function_name,
                             const vorta::AnimationEvent& event) override;

 private:
  bool Dead() const { return dead_ || IsDestroyed(); }
  void RaiseNamed(std::string_view key, const vorta::AnimationEvent& event);
  bool dead_ = false;  // set once "OnDestroy" has been raised
};
