// The delegate factory: a LuaFunction as a std::function of a given signature, for host
// events and callbacks.
//
//   std::function<void(int, bool)> f = MakeDelegate<void(int, bool)>(luaFn);
//
// Arguments cross as convert.h says; a non-void result is the Lua function's first result
// converted to R (nil gives R's default value). Once the function's state is disposed, or for an
// absent reference, the delegate does nothing and returns R's default value. A Lua error is
// thrown as LuaError (the engine logs it where the event is raised).
#pragma once

#include <functional>
#include <utility>

#include "engine/lua/convert.h"
#include "engine/lua/lua_state.h"

namespace vorta::lua {

template <typename Sig>
struct DelegateFactory;

template <typename R, typename... A>
struct DelegateFactory<R(A...)> {
  static std::function<R(A...)> Make(LuaFunction fn) {
    return [fn = std::move(fn)](A... args) -> R {
      lua_State* L = fn.Push();
      if (L == nullptr) {
        if constexpr (std::is_void_v<R>) {
          return;
        } else {
          return R{};
        }
      }
      StackGuard guard(L, lua_gettop(L) - 1);
      luaL_checkstack(L, static_cast<int>(sizeof...(A)) + 4, "delegate arguments");
      // Arguments taken by value are the delegate's own: they move on (a shared pointer goes
      // into its box without touching its count).
      (Convert<Arg<A>>::Push(L, std::forward<A>(args)), ...);
      ProtectedCall(L, static_cast<int>(sizeof...(A)), std::is_void_v<R> ? 0 : 1);
      if constexpr (!std::is_void_v<R>) {
        if (lua_isnil(L, -1)) return R{};
        return Convert<Stored<R>>::Get(L, -1);
      }
    };
  }
};

template <typename Sig>
std::function<Sig> MakeDelegate(LuaFunction fn) {
  return DelegateFactory<Sig>::Make(std::move(fn));
}

}  // namespace vorta::lua
