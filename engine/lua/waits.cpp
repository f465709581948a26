/*
 * Turns a wait requested by a Lua coroutine into a frame task on a host behaviour. The bound
 * function checks the host, takes a reference to the coroutine and starts WaitThenResume, which
 * yields until the wait is over and then hands the coroutine to the Lua resume function.
 */
#include "engine/lua/waits.h"

#include <lua.hpp>

#include "engine/lua/binder.h"
#include "engine/lua/lua_state.h"
#include "engine/tasks/operation.h"

namespace vorta::lua {
namespace {

enum WaitKind { kSeconds = 1, kFrames = 2, kOperation = 3 };

void Resume(const LuaFunction& resume, const LuaRef& co) {
  lua_State* L = resume.Push();
  if (L == nullptr || !co.IsValid()) {
    // Push has already put the function on the stack, so it is popped when there is no coroutine
    // to pass to it.
    if (L != nullptr) lua_pop(L, 1);
    return;
  }
  // The height given is the one below the pushed function.
  StackGuard guard(L, lua_gettop(L) - 1);
  co.PushTo(L);
  ProtectedCall(L, 1, 0);
}

// The parameters are taken by value because the task outlives the call that starts it; references
// would dangle after the first yield.
Enumerator WaitThenResume(int kind, double seconds, int frames, std::shared_ptr<Operation> op,
                          LuaFunction resume, LuaRef co) {
  if (kind == kSeconds) {
    WaitSeconds wait(seconds);
    co_yield std::move(wait);
  } else if (kind == kFrames) {
    // At least one frame: the first step runs before the coroutine has yielded, and a resume
    // then would find it still running and be lost.
    for (int i = 0; i < frames || i == 0; ++i) co_yield nullptr;
  } else {
    co_yield op;
  }
  Resume(resume, co);
}

}  // namespace

void RegisterWaits(LuaState& state, Behaviour& host) {
  Ref<Behaviour> hostRef(&host);
  // Fetched once, so vorta._Resume must be defined before this runs.
  LuaFunction resume = state.GetFunction("vorta._Resume");
  // vorta._Wait(kind, arg, co), called by the support code's waits.
  BindFunction(
      state, "vorta._Wait", [hostRef, resume](int kind, Value arg, Value coValue, lua_State* L) {
        (void)coValue;
        Behaviour* b = hostRef.GetOrNull();
        if (b == nullptr) throw std::runtime_error("the wait host behaviour was destroyed");
        // Value has no kind for a coroutine, so the third argument is taken straight from its
        // stack slot; coValue only holds its place in the signature.
        LuaRef co(L, 3);
        switch (kind) {
          case kSeconds:
            b->StartTask(WaitThenResume(kind, arg.AsNumber(), 0, nullptr, resume, co));
            break;
          case kFrames:
            b->StartTask(
                WaitThenResume(kind, 0, static_cast<int>(arg.AsInteger()), nullptr, resume, co));
            break;
          case kOperation: {
            auto* op = dynamic_cast<Operation*>(arg.AsObject().GetOrNull());
            // The task shares ownership to keep the operation alive while it waits. An operation
            // that no shared_ptr owns gives null here and is refused.
            std::shared_ptr<Operation> shared =
                op != nullptr ? op->weak_from_this().lock() : nullptr;
            if (shared == nullptr)
              throw std::runtime_error("WaitOperation expects a shared engine operation");
            b->StartTask(WaitThenResume(kind, 0, 0, std::move(shared), resume, co));
            break;
          }
          default: throw std::runtime_error("unknown wait kind");
        }
      });
}

}  // namespace vorta::lua
