/*
 * Registers a callback that publishes LogTool.Log under that name in the Lua state it receives.
 */
#include "app/file_logs/lua_bind_logs.h"

#include "app/file_logs/log_tool.h"
#include "engine/lua/binder.h"

void RegisterLogsBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("LogTool", [](vorta::lua::LuaState& state) {
    vorta::lua::BindFunction(state, "LogTool.Log", &LogTool::Log);
  });
}
