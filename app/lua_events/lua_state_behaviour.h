#pragma once
// LuaStateBehaviour: a state machine behaviour that forwards the state callbacks of its
// animator to seven Lua functions set by the scripts.
//
// The state callbacks call their function with the state values, in this order: the
// animator, the layer index, the state's full path hash, its short name hash, its normalised
// time, its length, its speed, its speed multiplier, its tag hash and whether it loops. The
// sub-state machine callbacks call theirs with the animator and the machine's path hash. A
// callback whose function is unset (or from a disposed Lua state) does nothing. Nothing is
// caught: a failing function fails the engine callback, which the animator logs.
#include "engine/anim/state_animator.h"
#include "engine/lua/ref.h"

namespace Kestrune::VQN::Runtime {

class LuaStateBehaviour : public vorta::StateMachineBehaviour {
 public:
  VORTA_OBJECT_TYPE("Kestrune.VQN.Runtime.LuaStateBehaviour")

  vorta::lua::LuaFunction OnStateEnterAction;
  vorta::lua::LuaFunction OnStateUpdateAction;
  vorta::lua::LuaFunction OnStateExitAction;
  vorta::lua::LuaFunction OnStateMoveExitAction;
  vorta::lua::LuaFunction OnStateIKAction;
  vorta::lua::LuaFunction OnStateMachineEnterAction;
  vorta::lua::LuaFunction OnStateMachineExitAction;

  void OnStateEnter(vorta::StateAnimator& animator, const vorta::AnimatorStateInfo& state,
                    int32_t layer) override;
  void OnStateUpdate(vorta::StateAnimator& animator, const vorta::AnimatorStateInfo& state,
                     int32_t layer) override;
  void OnStateExit(vorta::StateAnimator& animator, const vorta::AnimatorStateInfo& state,
                   int32_t layer) override;
  void OnStateMove(vorta::StateAnimator& animator, const vorta::AnimatorStateInfo& state,
                   int32_t layer) override;
  void OnStateIK(vorta::StateAnimator& animator, const vorta::AnimatorStateInfo& state,
                 int32_t layer) override;
  void OnStateMachineEnter(vorta::StateAnimator& animator, int32_t path_hash) override;
  void OnStateMachineExit(vorta::StateAnimator& animator, int32_t path_hash) override;
};

}  // namespace Kestrune::VQN::Runtime
