// LuaLooper: the frame pump, a behaviour that hands the engine's heartbeat to a Lua state.
//
// Each frame it calls the support code's pump entry points (support.h), which refresh
// `vorta.time` and fire the Lua-side events:
//   physics step  vorta._PhysicsStep(fixedDeltaTime)          -> vorta.events.physicsStep
//   update        vorta._Update(deltaTime, unscaledDeltaTime,  -> vorta.events.update
//                               time, realtime, frameCount)
//   late update   vorta._LateUpdate()                         -> vorta.events.lateUpdate
// in the engine's frame order (physics steps, updates, tasks, late updates). unscaledDeltaTime
// is the real time since the previous update.
//
// The pump holds only references into the state, so disposing the state first is safe: the
// pump then does nothing. Stop() (also run when the component is destroyed) releases them.
#pragma once

#include "engine/core/component.h"
#include "engine/lua/ref.h"

namespace vorta::lua {

class LuaState;

class LuaLooper : public Behaviour {
 public:
  VORTA_OBJECT_TYPE("Vorta.LuaLooper")

  // Starts pumping the state (after LuaState::Start(), which defines the entry points).
  void SetLuaState(LuaState& state);
  // Stops pumping and releases the references.
  void Stop();
  bool IsPumping() const { return update_.IsValid(); }

  void OnPhysicsStep() override;
  void OnUpdate() override;
  void OnLateUpdate() override;
  void OnDestroyed() override { Stop(); }

 private:
  LuaFunction update_;
  LuaFunction lateUpdate_;
  LuaFunction physicsStep_;
  double lastRealTime_ = -1;
};

}  // namespace vorta::lua
