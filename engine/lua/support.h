// The layer's own Lua support code, compiled into the library and run by LuaState::Start().
//
// Everything lives in the global table `vorta`:
//   vorta.time            deltaTime, unscaledDeltaTime, time, realtime, frameCount and
//                         fixedDeltaTime, refreshed by the frame pump (LuaLooper) each frame
//   vorta.events.update, vorta.events.lateUpdate, vorta.events.physicsStep
//                         per-frame events: ev:Add(fn [, self]), ev:Remove(fn [, self]),
//                         ev:Clear(); listeners run in the order added, each protected (an
//                         error is logged and the others still run); a listener added or
//                         removed during a firing takes effect from the next firing
//   vorta.StartCoroutine(fn, ...) -> co   runs fn as a coroutine, first step at once
//   vorta.StopCoroutine(co)               it is never resumed again
//   vorta.WaitSeconds(s), vorta.WaitFrames(n), vorta.WaitOperation(op)
//                         called inside such a coroutine: suspend it through a frame task of
//                         the host behaviour given to the waits (see waits.h)
//   vorta.profiler        Start(interval ms), Stop(), Clear(), data (stack text -> samples),
//                         over LuaJIT's sampling profiler
//   vorta.LogError(text)  the engine log at error level (host)
//   vorta.GetType(name)   type object from the engine's type registry (type_hook.h)
#pragma once

#include <string_view>

namespace vorta::lua {

std::string_view SupportCode();

}  // namespace vorta::lua
