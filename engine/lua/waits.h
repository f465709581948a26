// Lua wait primitives: Lua coroutines that wait through frame tasks of a host behaviour.
//
// After RegisterWaits(state, host), a coroutine (vorta.StartCoroutine, support.h) may call
//   vorta.WaitSeconds(s)     resumes once s seconds of game time have passed
//   vorta.WaitFrames(n)      resumes n frames later (n = 1, or n below 1: the next frame)
//   vorta.WaitOperation(op)  resumes once the engine Operation op is done
// Each wait starts one frame task on `host`; the task resumes the coroutine on the main thread,
// in the frame's task phase. A coroutine whose state was disposed, that was stopped
// (vorta.StopCoroutine) or whose host was destroyed is never resumed. Waiting while the host is
// destroyed, or on something that is not an operation, is a Lua error.
#pragma once

#include "engine/core/component.h"

namespace vorta::lua {

class LuaState;

void RegisterWaits(LuaState& state, Behaviour& host);

}  // namespace vorta::lua
