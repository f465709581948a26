/*
 * Drives start-up and hands the engine's callbacks on to Lua. Each update runs one Step, which
 * polls whether the previous stage is ready, and then WatchStartupFailure, which plans or performs
 * a restart. The start-up state and restart time are static and shared by all instances, while the
 * cached Lua functions belong to each object and are filled only after the main module's
 * Initialize succeeds. Calls that may throw go through Protected, so one failure does not end the
 * frame.
 */
#include "app/entry/artifact.h"

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/config/project_setting.h"
#include "app/debug_log/d.h"
#include "app/file_logs/log_manage.h"
#include "app/lua_host/lua.h"
#include "app/resource_startup.h"
#include "app/schedulers/coroutines.h"
#include "engine/assets/resources.h"
#include "engine/core/clock.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/device/device_info.h"
#include "engine/gui/log_viewer.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/value.h"

namespace {

// Runs a call into Lua (or into the host for Lua); an error is logged at error level with its
// message and Lua traceback, and reported as false.
template <class F>
bool Protected(std::string_view what, F&& call) {
  // The Lua error has its own branch because only it has a traceback to pass on. An exception of a
  // type outside both branches would leave this function.
  try {
    call();
    return true;
  } catch (const vorta::lua::LuaError& e) {
    vorta::EngineLog::Write(vorta::LogLevel::Error, std::string(what) + ": " + e.message(),
                            e.traceback());
  } catch (const std::exception& e) {
    vorta::EngineLog::Error(std::string(what) + ": " + e.what());
  }
  return false;
}

}  // namespace

std::string_view Artifact::EStateName(EState s) {
  switch (s) {
    case EState::None: return "None";
    case EState::Initializing: return "Initializing";
    case EState::RMSInitializing: return "RMSInitializing";
    case EState::LuaInitializing: return "LuaInitializing";
    case EState::HotfixRunning: return "HotfixRunning";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return "";
}

bool Artifact::IsDebugMode() { return D::IsDebugMode(); }
void Artifact::SetIsDebugMode(bool on) { D::SetDebugMode(on); }

// The debug switch lives in D and keeps its value here, as do the fields of existing objects.
void Artifact::ResetStatics() {
  state = EState::None;
  initialized = false;
  profiler = vorta::lua::LuaTable();
  startupError.clear();
  restartBackoff = 5;
  restartBackoffMax = 60;
  restart_at_ = -1;
  next_backoff_ = 0;
}

void Artifact::ReadFields(const nlohmann::json& fields) {
  // A missing or non-text field leaves the current name in place instead of throwing.
  if (auto it = fields.find("luaEntryName"); it != fields.end() && it->is_string()) {
    luaEntryName = it->get<std::string>();
  }
}

void Artifact::WriteFields(nlohmann::json& fields) const { fields["luaEntryName"] = luaEntryName; }

// ---- engine callbacks ----

void Artifact::OnCreate() {
  // Set at creation because the chain and the pause and quit callbacks look the main module up by
  // this name.
  Lua::luaMainScriptName = luaEntryName;
  vorta::Platform::SetNeverSleep(true);
  vorta::Platform::SetTargetFrameRate(ProjectSetting::FrameRate);
  // Secure requests keep the platform's standard certificate validation: no hook of our own.
}

void Artifact::OnStart() {
  Restart();
  // The folder decides debug mode only when a log viewer exists; without one the switch keeps its
  // earlier value.
  if (auto* viewer = vorta::SceneObject::FindFirstOfType<vorta::LogViewer>(true)) {
    const std::string folder = vorta::Platform::PersistentDataFolder() + "/" + kDebugModeFolder;
    SetIsDebugMode(vorta::io::DirectoryExists(folder));
    if (IsDebugMode()) {
      viewer->Show();
    } else {
      viewer->Hide();
    }
  }
  // Comes last because it depends on the switch that the lines above may have changed.
  if (IsDebugMode()) LogManage::Init(nullptr, "debug.log", std::string(LogManage::KEY()));
}

void Artifact::OnUpdate() {
  Step();
  WatchStartupFailure();
}

void Artifact::OnPhysicsStep() {
  // The reference is empty until start-up has cached it, so earlier physics steps do nothing.
  if (fixedUpdateFunction) Protected("LuaArtifact.FixedUpdate", [&] { fixedUpdateFunction(); });
}

void Artifact::OnLateUpdate() {
  if (lateUpdateFunction) Protected("LuaArtifact.LateUpdate", [&] { lateUpdateFunction(); });
}

void Artifact::OnPause(bool paused) {
  // The state is not checked, so this call is attempted during start-up too, and Protected logs
  // what it throws.
  Protected(Lua::luaMainScriptName + ".OnApplicationPause", [&] {
    Lua::DoFunction(Lua::luaMainScriptName, "OnApplicationPause", Lua::Value(paused));
  });
}

void Artifact::OnQuit() {
  Protected(Lua::luaMainScriptName + ".OnApplicationQuit",
            [] { Lua::DoFunction(Lua::luaMainScriptName, "OnApplicationQuit"); });
}

void Artifact::OnDestroyed() { ClearStepFunctions(); }

// ---- start-up chain ----

void Artifact::Enter(EState next) {
  // The state changes before the caller runs the stage's action, so an action that fails is not
  // repeated on the next frame.
  state = next;
  D::LogWarning(EStateName(next));
}

void Artifact::Step() {
  artifact::ResourceStartup* resources = artifact::ResourceStartup::Current();
  switch (state) {
    case EState::None:
      Enter(EState::Initializing);
      Initialize();
      break;
    case EState::Initializing:
      // Initialize ran on an earlier frame, since the None case ends after calling it.
      if (!initialized) break;
      Enter(EState::RMSInitializing);
      // The state has already moved on, so this error is logged once per round and the chain then
      // waits in RMSInitializing.
      if (resources == nullptr) {
        vorta::EngineLog::Error("Artifact: no resource start-up installed");
        break;
      }
      // Each call has its own protection, so Initialize runs even when OnStart fails.
      Protected("RMS.OnStart", [&] { resources->OnStart(); });
      Protected("KRResource.Initialize", [&] { resources->Initialize(); });
      break;
    case EState::RMSInitializing:
      if (resources == nullptr || !resources->initialized()) break;
      Enter(EState::LuaInitializing);
      Protected("Lua.Initialize", [] { Lua::Initialize(); });
      break;
    case EState::LuaInitializing:
      if (!Lua::initialized) break;
      Enter(EState::HotfixRunning);
      // A main module that did not come up stays a start-up error.
      startupError = Lua::luaMainError;
      // Start-up got through, so a later failure begins again at the shortest delay.
      next_backoff_ = 0;
      // If the module's Initialize fails, the physics and late-update functions stay empty, but
      // the state is already HotfixRunning and Update is still called every frame.
      if (Protected(Lua::luaMainScriptName + ".Initialize",
                    [] { Lua::DoFunction(Lua::luaMainScriptName, "Initialize"); })) {
        CacheStepFunctions();
      }
      break;
    case EState::HotfixRunning:
      Protected(Lua::luaMainScriptName + ".Update",
                [] { Lua::DoFunction(Lua::luaMainScriptName, "Update"); });
      break;
  }
}

void Artifact::CacheStepFunctions() {
  // Clearing first means that each early return below leaves both references empty rather than
  // stale.
  ClearStepFunctions();
  if (!Lua::luaState) return;
  // GetTable logs the miss itself; both references then stay empty.
  vorta::lua::LuaTable table = Lua::luaState->GetTable(kCachedTable);
  if (!table) return;
  fixedUpdateFunction = table.GetFunction("FixedUpdate");
  lateUpdateFunction = table.GetFunction("LateUpdate");
}

void Artifact::ClearStepFunctions() {
  fixedUpdateFunction = vorta::lua::LuaFunction();
  lateUpdateFunction = vorta::lua::LuaFunction();
}

void Artifact::WatchStartupFailure() {
  // The check on restart_at_ lets one failure plan only one restart, although this runs every
  // frame.
  if (state == EState::LuaInitializing && restart_at_ < 0 && !Lua::luaUpdateError.empty()) {
    startupError = Lua::luaUpdateError;
    // With the defaults the delays are 5, 10, 20, 40 and then 60 seconds, as doubling 40 to 80 is
    // capped at 60.
    next_backoff_ =
        next_backoff_ <= 0 ? restartBackoff : std::min(next_backoff_ * 2, restartBackoffMax);
    restart_at_ = vorta::Clock::RealTime() + next_backoff_;
    vorta::EngineLog::Error("Start-up stopped: " + startupError + "; restarting in " +
                            std::to_string(static_cast<int>(next_backoff_)) + " s");
  } else if (restart_at_ >= 0 && vorta::Clock::RealTime() >= restart_at_) {
    // Restart clears the planned time but keeps next_backoff_, so another failure waits longer.
    Restart();
  }
}

// ---- operations ----

void Artifact::Restart() {
  state = EState::None;
  initialized = false;
  restart_at_ = -1;
  // A script update of the abandoned round must not build a state behind the new one.
  Lua::StopStartup();
  // The state is shared but the cached functions are not, so every entry object must drop its own.
  for (Artifact* entry : vorta::SceneObject::FindAllOfType<Artifact>(true)) {
    entry->ClearStepFunctions();
  }
}

// Only marks the stage as done, and the next Step acts on it.
void Artifact::Initialize() { initialized = true; }

void Artifact::MemoryCollect(vorta::lua::LuaFunction callback) {
  Coroutines::Start(DoMemoryCollect(std::move(callback)));
}

// The callback is taken by value so that the coroutine owns it while suspended; a reference could
// dangle by the time it is called.
vorta::Enumerator Artifact::DoMemoryCollect(vorta::lua::LuaFunction callback) {
  Lua::MemoryCollect();
  std::shared_ptr<vorta::Operation> unload = vorta::AssetMemory::UnloadUnusedAsync();
  // The coroutine hands over the unload operation here, and the remaining steps run once it is
  // resumed.
  co_yield std::move(unload);
  vorta::AssetMemory::RequestGarbageCollect();
  // Returns free heap memory to the system, so it comes after the steps that may free some.
  malloc_trim(0);
  if (callback) Protected("Artifact.MemoryCollect callback", [&] { callback(); });
}

void Artifact::PrintSystemIInfo() {
  // Leaves before the device queries, whose results D would discard anyway.
  if (!IsDebugMode()) return;
  using vorta::DeviceInfo;
  D::LogError("設備型號:{0}", DeviceInfo::DeviceModel());
  D::LogError("設備類型:{0}", DeviceInfo::DeviceName());
  D::LogError("圖形設備名稱:{0}", DeviceInfo::GraphicsDeviceName());
  D::LogError("圖形設備類型:{0}", vorta::GraphicsDeviceTypeName(DeviceInfo::GraphicsDeviceKind()));
  D::LogError("圖形設備版本:{0}", DeviceInfo::GraphicsDeviceVersion());
  D::LogError("圖形內存大小:{0}", DeviceInfo::GraphicsMemorySize());
  D::LogError("處理器數量:{0}", DeviceInfo::ProcessorCount());
  D::LogError("處理器頻率:{0}", DeviceInfo::ProcessorFrequency());
  D::LogError("處理器類型:{0}", DeviceInfo::ProcessorType());
  D::LogError("系統內存大小:{0}", DeviceInfo::SystemMemorySize());
  // One MB is 1 << 20 = 1048576 bytes here, so 268435456 bytes print as 256.
  constexpr float kPerMB = 1.0f / (1 << 20);
  auto mb = [](int64_t bytes) { return static_cast<float>(bytes) * kPerMB; };
  D::LogError("Total Reserved memory by Vorta：{0}MB",
              mb(vorta::MemoryCounters::TotalReservedMemory()));
  D::LogError("- Allocated memory by Vorta: {0}MB",
              mb(vorta::MemoryCounters::TotalAllocatedMemory()));
  D::LogError("- Reserved but not allocated: {0}MB",
              mb(vorta::MemoryCounters::TotalUnusedReservedMemory()));
}

void Artifact::Quit() { vorta::Platform::RequestQuit(); }

void Artifact::InitLogManage() {}

void Artifact::AttachProfiler() {
  if (profiler || !Lua::luaState) return;
  Protected("Artifact.AttachProfiler", [] {
    vorta::lua::LuaTable table = Lua::luaState->Require(kProfilerModule).AsTable();
    if (!table) return;
    // Stored before start is called, so if start fails the profiler still counts as attached and
    // DetachProfiler can stop it.
    profiler = table;
    // The module is passed as the first argument, as a Lua method call with a colon would do.
    if (vorta::lua::LuaFunction start = table.GetFunction("start")) start(vorta::lua::Value(table));
  });
}

void Artifact::DetachProfiler() {
  if (!profiler) return;
  // This second reference keeps the module at hand for the call to stop.
  vorta::lua::LuaTable table = profiler;
  Protected("Artifact.DetachProfiler", [&] {
    if (vorta::lua::LuaFunction stop = table.GetFunction("stop")) stop(vorta::lua::Value(table));
  });
  // Runs even if stop failed, because Protected has caught the error, so the profiler can be
  // attached again.
  profiler.Release();
  if (Lua::luaState)
    Protected("Artifact.DetachProfiler", [] { Lua::luaState->ClearProfilerData(); });
}

std::string Artifact::GetLuaStackTrace() {
  if (!Lua::luaState) return "";
  std::string text;
  Protected("Artifact.GetLuaStackTrace", [&] {
    std::vector<vorta::lua::Value> results =
        Lua::luaState->DoString("return debug.traceback()", "LuaState");
    // The text stays empty if the chunk fails, returns nothing or returns something other than
    // text.
    if (!results.empty() && results.front().IsText()) text = results.front().AsText();
  });
  return text;
}

// The trace is built before D checks the debug switch, so the Lua call is made even when nothing
// is written.
void Artifact::LogLuaStackTrace() { D::LogError(GetLuaStackTrace()); }
