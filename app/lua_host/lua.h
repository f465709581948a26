#pragma once
// Lua: the host of the client's single Lua state.
//
// Initialize makes sure the scripts are in the persistent folder "Lua" (updated by resource
// management when the start-up configuration allows updates, else the copy already there, else
// the shipped scripts copied in), then InitializeCallback builds the state: script reader,
// native modules, host bindings, search folder, frame pump and waits, and runs the main module
// "Logic/" + luaMainScriptName.
//
// The rest of the host calls Lua by dotted name (module + "." + func) through DoFunction and its
// variants. While there is no state, or before InitializeCallback, every call does nothing and
// returns null without touching Lua; a missing function is silently ignored. A failing Lua call
// raises vorta::lua::LuaError (Lua message and traceback) to the caller, whose engine callback
// or frame task logs it; the host stays initialized.
//
// All state is static: one host per process. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/lua_host/artifact_lua_file_utils.h"
#include "app/schedulers/coroutines.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_looper.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/value.h"

class Lua : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("Lua")

  using Value = vorta::lua::Value;
  using Values = vorta::lua::HostArray;

  // True from the start of InitializeCallback; gates every call into Lua.
  static inline bool initialized = false;
  static inline std::unique_ptr<vorta::lua::LuaState> luaState;
  static inline vorta::Ref<vorta::lua::LuaLooper> luaLooper;
  static inline std::string luaMainScriptName = "LuaArtifact";
  static inline vorta::Ref<Lua> instance;
  // Why the last script update gave up; empty when it has not.
  static inline std::string luaUpdateError;
  // Why the main module did not come up (it failed, is missing, or defines no global table named
  // luaMainScriptName), in one line; empty when it did.
  static inline std::string luaMainError;

  // The host bindings every new state gets; filled by the client (and tests) before start.
  static vorta::lua::BindingRegistry& Bindings();

  // instance = this; its scene object survives scene loads.
  void OnCreate() override;
  void OnDestroyed() override;

  // Tears the state down, then chooses how the scripts arrive. Needs instance.
  static void Initialize();
  // Whether the persistent folder "Lua" exists.
  static bool CheckCopyLuaFiles();
  // Builds and starts the state and runs the main module. Raises LuaError when the main module
  // fails or is missing (initialized stays true); either way, and when the module leaves no
  // table luaMainScriptName, luaMainError says why.
  static void InitializeCallback();
  static void OpenLibs();
  static void OpenCJson();
  static void Bind();

  // Runs a script module / a chunk named "LuaState"; the first result as an array.
  static std::optional<Values> DoFile(std::string_view name);
  static std::optional<Values> DoString(std::string_view chunk);

  static void DoFunction(std::string_view module, std::string_view func);
  static void DoFunction(std::string_view module, std::string_view func, const Value& arg);
  // The array arrives in Lua as one host array.
  static void DoFunction(std::string_view module, std::string_view func, const Values& args);
  // First result; nil for null.
  static Value DoFunction_Return(std::string_view module, std::string_view func, const Value& arg);
  static Value DoFunction_Return(std::string_view module, std::string_view func,
                                 const Values& args);
  // First result as an array.
  static std::optional<Values> DoFunction_Return_Array(std::string_view module,
                                                       std::string_view func);
  static std::optional<Values> DoFunction_Return_Array(std::string_view module,
                                                       std::string_view func, const Values& args);

  // Full garbage collection of the state.
  static void MemoryCollect();

  // Stops and removes the frame pump and disposes the state. References into the old state
  // read as absent from then on.
  static void Teardown();
  // Stops the script update or shipped copy still running and starts a new round, so none of
  // its callbacks builds a state; the current state is kept.
  static void StopStartup();

 private:
  // A state exists and InitializeCallback has begun.
  static bool Ready() { return initialized && luaState != nullptr; }
  // The update or shipped copy of the current round; StopStartup stops it and starts a new
  // round, so a task of an earlier round never builds a state.
  static inline std::shared_ptr<Coroutines::CoroutineInfo> startupTask_;
  static inline uint64_t round_ = 0;
  static std::vector<Value> Call(std::string_view module, std::string_view func,
                                 std::span<const Value> args);

  static inline std::unique_ptr<ArtifactLuaFileUtils> file_utils_;
};
