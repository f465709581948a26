/*
 * Passes animator state callbacks on to Lua functions stored in public fields. Each override picks
 * its field and hands it to one of two helpers, CallState for states or CallMachine for sub-state
 * machines, which skip an unset function and otherwise unpack the values into plain arguments.
 */
#include "app/lua_events/lua_state_behaviour.h"

#include "engine/lua/value.h"

namespace Kestrune::VQN::Runtime {

namespace {

using vorta::lua::LuaFunction;
using vorta::lua::Value;

// Widens the animator to the base object reference that a Lua value is built from.
Value AnimatorValue(vorta::StateAnimator& animator) {
  return Value(vorta::Ref<vorta::Object>(&animator));
}

void CallState(const LuaFunction& action, vorta::StateAnimator& animator,
               const vorta::AnimatorStateInfo& s, int32_t layer) {
  if (!action) return;
  // Lua receives these ten values by position, so inserting or reordering one shifts the
  // parameters of existing scripts. New values belong at the end.
  action(AnimatorValue(animator), layer, s.full_path_hash, s.short_name_hash, s.normalized_time,
         s.length, s.speed, s.speed_multiplier, s.tag_hash, s.loop);
}

void CallMachine(const LuaFunction& action, vorta::StateAnimator& animator, int32_t path_hash) {
  if (!action) return;
  action(AnimatorValue(animator), path_hash);
}

}  // namespace

void LuaStateBehaviour::OnStateEnter(vorta::StateAnimator& animator,
                                     const vorta::AnimatorStateInfo& state, int32_t layer) {
  CallState(OnStateEnterAction, animator, state, layer);
}

void LuaStateBehaviour::OnStateUpdate(vorta::StateAnimator& animator,
                                      const vorta::AnimatorStateInfo& state, int32_t layer) {
  CallState(OnStateUpdateAction, animator, state, layer);
}

void LuaStateBehaviour::OnStateExit(vorta::StateAnimator& animator,
                                    const vorta::AnimatorStateInfo& state, int32_t layer) {
  CallState(OnStateExitAction, animator, state, layer);
}

void LuaStateBehaviour::OnStateMove(vorta::StateAnimator& animator,
                                    const vorta::AnimatorStateInfo& state, int32_t layer) {
  // The move callback uses the field named OnStateMoveExitAction, so that is the one a script has
  // to set to follow moves.
  CallState(OnStateMoveExitAction, animator, state, layer);
}

void LuaStateBehaviour::OnStateIK(vorta::StateAnimator& animator,
                                  const vorta::AnimatorStateInfo& state, int32_t layer) {
  CallState(OnStateIKAction, animator, state, layer);
}

void LuaStateBehaviour::OnStateMachineEnter(vorta::StateAnimator& animator, int32_t path_hash) {
  CallMachine(OnStateMachineEnterAction, animator, path_hash);
}

void LuaStateBehaviour::OnStateMachineExit(vorta::StateAnimator& animator, int32_t path_hash) {
  CallMachine(OnStateMachineExitAction, animator, path_hash);
}

}  // namespace Kestrune::VQN::Runtime
