#pragma once
// Running Lua in app tests: the first result of an expression, and the message of the error a
// chunk raises.
#include <string>

#include "engine/lua/lua_state.h"
#include "engine/lua/value.h"
#include "engine/types/errors.h"

namespace app_test {

// The first result of `return <expression>`; nil when there is none.
inline vorta::lua::Value EvalLua(vorta::lua::LuaState& state, const std::string& expression) {
  auto results = state.DoString("return " + expression);
  return results.empty() ? vorta::lua::Value() : results.front();
}

// The message of the Lua error the chunk raises; "" when it raises none.
inline std::string LuaErrorOf(vorta::lua::LuaState& state, const std::string& chunk) {
  try {
    state.DoString(chunk);
  } catch (const vorta::lua::LuaError& e) {
    return e.what();
  }
  return "";
}

}  // namespace app_test
