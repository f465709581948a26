#pragma once
// A running player and a Lua state with the event bridges' bindings, plus a Lua recorder:
// Record(name) makes a listener that appends "<name> <self> <args> current=<Current>" to the
// global list `log`, naming the values registered in `known` and showing host arrays as
// "[a,b]".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_components.h"
#include "app/lua_events/lua_bind_lua_events.h"
#include "app/tests/support/test_support.h"
#include "engine/core/component_registry.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/value.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace app_test {

constexpr const char* kRecorder = R"lua(
log = {}
known = {}
function Show(v)
  for name, o in pairs(known) do
    if rawequal(o, v) or (type(o) == type(v) and type(v) == "userdata" and o == v) then
      return name
    end
  end
  local ok, n = pcall(function() return v.Length end)
  if type(v) == "userdata" and ok and n ~= nil then
    local t = {}
    for i = 0, v.Length - 1 do t[#t + 1] = Show(v[i]) end
    return "[" .. table.concat(t, ",") .. "]"
  end
  return tostring(v)
end
function Record(name)
  return function(self, args, extra)
    log[#log + 1] = name .. " " .. Show(self) .. " " .. Show(args) ..
                    (extra ~= nil and " extra" or "") ..
                    " current=" .. Show(LuaEventListener.Current)
  end
end
)lua";

class LuaEventsTest : public ::testing::Test {
 protected:
  LuaEventsTest() {
    RegisterAppComponents(vorta::ComponentRegistry::Global());
    RegisterLuaEventsBindings(bindings);
    stepper.Start();
    NewState();
  }

  // A new Lua state (the old one, if any, disposed first), with the recorder.
  void NewState() {
    if (lua) lua->Dispose();
    lua = std::make_unique<vorta::lua::LuaState>();
    lua->Bind(bindings);
    lua->Start();
    lua->DoString(kRecorder, "recorder");
  }
  void Run(std::string_view chunk) { lua->DoString(chunk, "test"); }
  // A global host value under a Lua name, also known to Show.
  void Known(const std::string& name, const vorta::lua::Value& value) {
    lua->Set(name, value);
    Run("known." + name + " = " + name);
  }
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    auto r = lua->DoString("return table.concat(log, '\\n')");
    std::string all = r.empty() ? std::string() : r.front().AsText();
    for (size_t at = 0; !all.empty() && at <= all.size();) {
      size_t nl = all.find('\n', at);
      if (nl == std::string::npos) nl = all.size();
      out.push_back(all.substr(at, nl - at));
      at = nl + 1;
    }
    Run("log = {}");
    return out;
  }
  // The error text of a chunk that must fail.
  std::string ErrorOf(std::string_view chunk) {
    try {
      Run(chunk);
    } catch (const vorta::lua::LuaError& e) {
      return e.message();
    }
    ADD_FAILURE() << "no error from: " << chunk;
    return {};
  }

  DebugSwitch debug{true};  // D.LogError writes only in debug mode
  testing_support::LogCapture log;
  testing_support::FrameStepper stepper;
  vorta::lua::BindingRegistry bindings;
  std::unique_ptr<vorta::lua::LuaState> lua;
};

}  // namespace app_test
