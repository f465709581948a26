/*
 * Looks the three Lua entry points up once and then calls the held references from the frame
 * callbacks, so a global reassigned later in Lua goes unnoticed until SetLuaState runs again.
 */
#include "engine/lua/lua_looper.h"

#include "engine/core/clock.h"
#include "engine/lua/lua_state.h"

namespace vorta::lua {

void LuaLooper::SetLuaState(LuaState& state) {
  update_ = state.GetFunction("vorta._Update");
  lateUpdate_ = state.GetFunction("vorta._LateUpdate");
  physicsStep_ = state.GetFunction("vorta._PhysicsStep");
  lastRealTime_ = -1;
}

void LuaLooper::Stop() {
  update_.Release();
  lateUpdate_.Release();
  physicsStep_.Release();
}

void LuaLooper::OnPhysicsStep() {
  if (physicsStep_) physicsStep_(Clock::FixedStep());
}

void LuaLooper::OnUpdate() {
  if (!update_) return;
  double real = Clock::RealTime();
  // Negative means no earlier update; after that, 10.00 then 10.25 gives 0.25.
  double unscaled = lastRealTime_ < 0 ? Clock::FrameDelta() : real - lastRealTime_;
  lastRealTime_ = real;
  update_(Clock::FrameDelta(), unscaled, Clock::GameTime(), real,
          static_cast<double>(Clock::FrameCount()));
}

void LuaLooper::OnLateUpdate() {
  if (lateUpdate_) lateUpdate_();
}

}  // namespace vorta::lua
