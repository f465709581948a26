/*
 * Brings up one Lua state and passes host calls into it. Initialize clears the old state and picks
 * one of three routes to the scripts; a route that succeeds ends in InitializeCallback, which
 * builds the state and runs the main module. Two routes run as tasks, so a round number tells
 * their callbacks whether they still count. The call helpers share one gate, Ready, and reduce
 * what Lua returns to its first result.
 */
#include "app/lua_host/lua.h"

#include <utility>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "app/lua_host/lua_localizer.h"
#include "app/resource_startup.h"
#include "app/schedulers/coroutines.h"
#include "engine/core/main_thread.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "engine/lua/waits.h"

// Built on first use and kept when a state is torn down, so bindings registered once are applied
// again to the next state.
vorta::lua::BindingRegistry& Lua::Bindings() {
  static vorta::lua::BindingRegistry registry;
  return registry;
}

void Lua::OnCreate() {
  instance = vorta::Ref<Lua>(this);
  Owner().SetPersistent();
}

void Lua::OnDestroyed() { Teardown(); }

// The round goes up before the task is stopped, so a callback fired during Stop is already stale:
// a task started in round 3 holds 3, round_ is now 4, and its comparison fails.
void Lua::StopStartup() {
  ++round_;
  if (startupTask_) startupTask_->Stop();
  startupTask_.reset();
}

void Lua::Teardown() {
  StopStartup();
  // The pump stops before the state is disposed, so no frame drives a dead state.
  if (vorta::lua::LuaLooper* looper = luaLooper.GetOrNull()) looper->Stop();
  luaLooper.Reset();
  if (luaState) {
    luaState->Dispose();
    luaState.reset();
  }
  // Removes every pump on the host object, not just the one luaLooper referred to; otherwise each
  // rebuild would add another beside the old.
  if (Lua* host = instance.GetOrNull()) {
    for (auto* pump : host->Owner().FindComponents<vorta::lua::LuaLooper>()) vorta::Destroy(pump);
  }
}

void Lua::Initialize() {
  Teardown();
  initialized = false;
  luaUpdateError.clear();
  luaMainError.clear();
  if (!instance) {
    vorta::EngineLog::Error("Lua.Initialize: no Lua host component");
    return;
  }
  artifact::ResourceStartup* startup = artifact::ResourceStartup::Current();
  // An installed resource startup decides; KRConfig is asked only without one, and a yes from it
  // then ends in the error below.
  const bool update =
      startup != nullptr ? startup->EnableUpdateData() : KRConfig::Instance().EnableUpdateData();
  if (update) {
    if (startup == nullptr) {
      luaUpdateError = "Lua.Initialize: script update enabled but no resource startup installed";
      vorta::EngineLog::Error(luaUpdateError);
      return;
    }
    const uint64_t round = round_;
    startupTask_ = Coroutines::Start(startup->UpdateLuaScripts(
        [round] {
          if (round == round_) InitializeCallback();
        },
        [round](const std::string& reason) {
          // A failed update does not fall back to the scripts on disk: no state is built, so calls
          // into Lua keep doing nothing.
          if (round != round_) return;
          luaUpdateError = reason;
          vorta::EngineLog::Error(reason);
        }));
    return;
  }
  if (CheckCopyLuaFiles()) {
    InitializeCallback();
  } else {
    const uint64_t round = round_;
    startupTask_ = LuaLocalizer::CopyLuaFilesToPersistent([round] {
      if (round == round_) InitializeCallback();
    });
  }
}

bool Lua::CheckCopyLuaFiles() {
  const std::string path = vorta::Platform::PersistentDataFolder() + "/Lua";
  D::Log("CheckCopyLuaFiles basePackagListPath:{0}", path);
  return vorta::io::DirectoryExists(path);
}

void Lua::InitializeCallback() {
  Lua* host = instance.GetOrNull();
  if (host == nullptr) {
    vorta::EngineLog::Error("Lua.InitializeCallback: no Lua host component");
    return;
  }
  // Ready needs both this flag and luaState, so the gate opens before the main module runs, and
  // host code which that module reaches can already call Lua.
  initialized = true;
  file_utils_ = std::make_unique<ArtifactLuaFileUtils>();
  luaState = std::make_unique<vorta::lua::LuaState>();
  OpenLibs();
  OpenCJson();
  luaState->ResetTop();
  Bind();
  // Must stay the folder CheckCopyLuaFiles tests, or scripts judged present would not be found.
  luaState->AddSearchPath(vorta::Platform::PersistentDataFolder() + "/Lua");
  luaLooper =
      vorta::Ref<vorta::lua::LuaLooper>(host->Owner().CreateComponent<vorta::lua::LuaLooper>());
  // Start defines the entry points of the frame pump and the waits, so both attach after it.
  luaState->Start();
  vorta::lua::RegisterWaits(*luaState, *host);
  luaLooper->SetLuaState(*luaState);
  const std::string module = "Logic/" + luaMainScriptName;
  try {
    luaState->DoFile(module);
  } catch (const vorta::lua::LuaError& e) {
    const std::string& message = e.message();
    // Keeps the first line only; with no newline, find gives npos and substr takes the whole
    // message.
    luaMainError =
        "Lua main module " + module + " failed: " + message.substr(0, message.find('\n'));
    throw;
  }
  // A module can run without error and still leave no table; that is recorded and logged, not
  // thrown.
  if (luaState->Get(luaMainScriptName).kind() != vorta::lua::Value::Kind::Table) {
    luaMainError = "Lua main module " + module + " defines no table " + luaMainScriptName;
    vorta::EngineLog::Error(luaMainError);
  }
}

void Lua::OpenLibs() {
  for (const char* name : {"pb", "struct", "lpeg", "bit"}) luaState->Require(name);
}

void Lua::OpenCJson() {
  // require stores each module in the registry's "_LOADED" under its module name.
  luaState->Require("cjson");
  luaState->Require("cjson.safe");
}

void Lua::Bind() {
  // The delegate factory needs no set-up; the waits attach once the state has started.
  luaState->Bind(Bindings());
}

namespace {

// "Game" and "Tick" give "Game.Tick", with 4 + 1 + 4 = 9 characters reserved up front.
std::string Dotted(std::string_view module, std::string_view func) {
  std::string name;
  name.reserve(module.size() + 1 + func.size());
  name.append(module).append(".").append(func);
  return name;
}

// Moves the front value out, so the caller must not read it again. An empty list gives a default
// Value, whether Lua returned nothing or Call found no ready state.
Lua::Value First(std::vector<Lua::Value>& results) {
  return results.empty() ? Lua::Value() : std::move(results.front());
}

}  // namespace

std::optional<Lua::Values> Lua::DoFile(std::string_view name) {
  if (!Ready()) return std::nullopt;
  std::vector<Value> results = luaState->DoFile(name);
  return vorta::lua::ToArray(First(results));
}

std::optional<Lua::Values> Lua::DoString(std::string_view chunk) {
  if (!Ready()) return std::nullopt;
  std::vector<Value> results = luaState->DoString(chunk, "LuaState");
  return vorta::lua::ToArray(First(results));
}

std::vector<Lua::Value> Lua::Call(std::string_view module, std::string_view func,
                                  std::span<const Value> args) {
  if (!Ready()) return {};
  return luaState->CallFunction(Dotted(module, func), args);
}

void Lua::DoFunction(std::string_view module, std::string_view func) {
  VORTA_ASSERT_MAIN_THREAD("Lua::DoFunction");
  if (Ready()) luaState->CallFunctionNoResults(Dotted(module, func));
}

void Lua::DoFunction(std::string_view module, std::string_view func, const Value& arg) {
  VORTA_ASSERT_MAIN_THREAD("Lua::DoFunction");
  if (Ready()) luaState->CallFunctionNoResults(Dotted(module, func), std::span(&arg, 1));
}

// Wrapping the array in one Value selects the single-argument overload, which also does the thread
// check and the Ready test.
void Lua::DoFunction(std::string_view module, std::string_view func, const Values& args) {
  DoFunction(module, func, Value(args));
}

Lua::Value Lua::DoFunction_Return(std::string_view module, std::string_view func,
                                  const Value& arg) {
  VORTA_ASSERT_MAIN_THREAD("Lua::DoFunction_Return");
  std::vector<Value> results = Call(module, func, std::span(&arg, 1));
  return First(results);
}

Lua::Value Lua::DoFunction_Return(std::string_view module, std::string_view func,
                                  const Values& args) {
  return DoFunction_Return(module, func, Value(args));
}

std::optional<Lua::Values> Lua::DoFunction_Return_Array(std::string_view module,
                                                        std::string_view func) {
  VORTA_ASSERT_MAIN_THREAD("Lua::DoFunction_Return_Array");
  std::vector<Value> results = Call(module, func, {});
  return vorta::lua::ToArray(First(results));
}

std::optional<Lua::Values> Lua::DoFunction_Return_Array(std::string_view module,
                                                        std::string_view func, const Values& args) {
  VORTA_ASSERT_MAIN_THREAD("Lua::DoFunction_Return_Array");
  // The span only points at this value, so it must live until Call returns.
  const Value packed(args);
  std::vector<Value> results = Call(module, func, std::span(&packed, 1));
  return vorta::lua::ToArray(First(results));
}

void Lua::MemoryCollect() {
  if (Ready()) luaState->Collect();
}
