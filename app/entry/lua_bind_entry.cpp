/*
 * Exposes the static operations of Artifact and its luaEntryName field to Lua.
 * RegisterEntryBindings only puts BindArtifact in the registry; the binding work happens when that
 * function is given a LuaState.
 */
#include "app/entry/lua_bind_entry.h"

#include "app/entry/artifact.h"
#include "engine/lua/binder.h"

namespace {

void BindArtifact(vorta::lua::LuaState& state) {
  using vorta::lua::Access;
  using vorta::lua::LuaFunction;
  // A script call of MemoryCollect without arguments passes an empty LuaFunction. state gets a
  // getter alone.
  vorta::lua::ClassBinder<Artifact>(state, "Artifact")
      .Static("Restart", &Artifact::Restart)
      .Static(
          "MemoryCollect", [] { Artifact::MemoryCollect(LuaFunction()); },
          [](LuaFunction callback) { Artifact::MemoryCollect(std::move(callback)); })
      .Static("PrintSystemIInfo", &Artifact::PrintSystemIInfo)
      .Static("Quit", &Artifact::Quit)
      .Static("InitLogManage", &Artifact::InitLogManage)
      .Static("AttachProfiler", &Artifact::AttachProfiler)
      .Static("DetachProfiler", &Artifact::DetachProfiler)
      .StaticProperty("state", [] { return Artifact::state; })
      .StaticProperty("IsDebugMode", &Artifact::IsDebugMode, &Artifact::SetIsDebugMode)
      .Field("luaEntryName", &Artifact::luaEntryName);
  // These numbers are written by hand and must match the values state returns, because scripts
  // compare state with Artifact.EState.HotfixRunning.
  vorta::lua::BindEnum(state, "Artifact.EState",
                       {{"None", 0},
                        {"Initializing", 1},
                        {"RMSInitializing", 2},
                        {"LuaInitializing", 3},
                        {"HotfixRunning", 4}});
}

}  // namespace

void RegisterEntryBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("Artifact", &BindArtifact);
}
