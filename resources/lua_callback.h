#pragma once
// A Lua function as a host callback of resources/: called without arguments; a Lua error is
// logged and goes no further, since these callbacks run inside frame tasks and click handlers.
#include <functional>
#include <string>
#include <utility>

#include "engine/lua/ref.h"
#include "engine/log/engine_log.h"

namespace artifact::resources {

inline std::function<void()> LuaCallback(vorta::lua::LuaFunction function, std::string what) {
  if (!function) return {};
  return [function = std::move(function), what = std::move(what)] {
    try {
      function();
    } catch (const std::exception& e) {
      vorta::EngineLog::Error(what + ": " + e.what());
    }
  };
}

}  // namespace artifact::resources
