/*
 * Supplies the Lua chunk that fills the global `vorta` table with events, frame entry points,
 * coroutine waits and a profiler. The table must exist before the chunk runs, while
 * `vorta.LogError` and `vorta._Wait` are looked up at each use. The entry points copy the frame's
 * times into `vorta.time` before firing an event, so listeners read current values. A wait hands
 * its coroutine to `_Wait` and yields; calling `_Resume` with that coroutine continues it.
 */
#include "engine/lua/support.h"

namespace vorta::lua {

// In the chunk, `step` ignores a coroutine that was stopped or is not suspended, so a wake-up
// arriving after StopCoroutine does nothing. `stopped` has weak keys and thus does not keep
// finished coroutines alive. The wait kinds 1, 2 and 3 (seconds, frames, operation) are an
// agreement with the host's `_Wait` and must change on both sides together.
std::string_view SupportCode() {
  // The raw string ends at the first closing parenthesis followed by the delimiter `lua` and a
  // quote, so the Lua text must not contain that sequence.
  static constexpr std::string_view code = R"lua(
local vorta = vorta
local traceback = debug.traceback
local xpcall, select, type = xpcall, select, type
local cocreate, coresume, costatus, coyield, corunning =
  coroutine.create, coroutine.resume, coroutine.status, coroutine.yield, coroutine.running

local function report(err)
  vorta.LogError(tostring(err))
end

-- Events ------------------------------------------------------------------
local Event = {}
Event.__index = Event

local function NewEvent(name)
  return setmetatable({ name = name, listeners = {} }, Event)
end

function Event:Add(fn, self_)
  assert(type(fn) == "function", "Event:Add expects a function")
  local copy = {}
  for i, l in ipairs(self.listeners) do copy[i] = l end
  copy[#copy + 1] = { fn = fn, self = self_ }
  self.listeners = copy
end

function Event:Remove(fn, self_)
  local copy = {}
  for _, l in ipairs(self.listeners) do
    if not (l.fn == fn and l.self == self_) then copy[#copy + 1] = l end
  end
  self.listeners = copy
end

function Event:Clear()
  self.listeners = {}
end

local function fire(ev, ...)
  local ls = ev.listeners  -- changes during the firing replace the list, not this one
  for i = 1, #ls do
    local l = ls[i]
    local ok, err
    if l.self ~= nil then
      ok, err = xpcall(l.fn, traceback, l.self, ...)
    else
      ok, err = xpcall(l.fn, traceback, ...)
    end
    if not ok then report(err) end
  end
end

vorta.Event = NewEvent
vorta.events = {
  update = NewEvent("update"),
  lateUpdate = NewEvent("lateUpdate"),
  physicsStep = NewEvent("physicsStep"),
}

local time = { deltaTime = 0, unscaledDeltaTime = 0, time = 0, realtime = 0,
               frameCount = 0, fixedDeltaTime = 0 }
vorta.time = time

-- Pump entry points, called by the host frame pump.
function vorta._Update(dt, unscaledDt, t, realtime, frameCount)
  time.deltaTime, time.unscaledDeltaTime, time.time = dt, unscaledDt, t
  time.realtime, time.frameCount = realtime, frameCount
  fire(vorta.events.update, dt, unscaledDt)
end

function vorta._LateUpdate()
  fire(vorta.events.lateUpdate)
end

function vorta._PhysicsStep(fixedDt)
  time.fixedDeltaTime = fixedDt
  fire(vorta.events.physicsStep, fixedDt)
end

-- Coroutines and waits ----------------------------------------------------
local stopped = setmetatable({}, { __mode = "k" })

local function step(co, ...)
  if stopped[co] or costatus(co) ~= "suspended" then return end
  local ok, err = coresume(co, ...)
  if not ok then report(traceback(co, tostring(err))) end
end
vorta._Resume = step

function vorta.StartCoroutine(fn, ...)
  local co = cocreate(fn)
  step(co, ...)
  return co
end

function vorta.StopCoroutine(co)
  if co ~= nil then stopped[co] = true end
end

local function wait(kind, arg)
  local co, main = corunning()
  if co == nil or main then error("vorta wait called outside a coroutine", 3) end
  vorta._Wait(kind, arg, co)
  return coyield()
end

function vorta.WaitSeconds(s) return wait(1, s) end
function vorta.WaitFrames(n) return wait(2, n or 1) end
function vorta.WaitOperation(op) return wait(3, op) end

-- Profiler ------------------------------------------------------------------
local profiler = { data = {} }
vorta.profiler = profiler
local running = false

function profiler.Start(interval)
  local prof = require("jit.profile")
  if running then return end
  running = true
  prof.start("fi" .. tostring(interval or 10), function(thread, samples)
    local key = prof.dumpstack(thread, "l;", -8)
    profiler.data[key] = (profiler.data[key] or 0) + samples
  end)
end

function profiler.Stop()
  if not running then return end
  running = false
  require("jit.profile").stop()
end

function profiler.Clear()
  profiler.Stop()
  profiler.data = {}
end
)lua";
  // The view refers to a string literal with static lifetime, so callers may keep it without
  // copying.
  return code;
}

}  // namespace vorta::lua
