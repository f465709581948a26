#pragma once
// Artifact: the client's entry object. It applies the process-wide settings, decides debug
// mode, walks the start-up chain one step per frame (resource management, then the Lua host)
// and from then on hands every frame, physics step, late update, pause and quit to the main Lua
// module.
//
// Start-up states, at most one transition per frame; each new state's name is logged as a
// warning through D (debug mode only), then its action runs:
//   None            -> Initializing     Initialize()
//   Initializing    -> RMSInitializing  resource OnStart, then resource Initialize
//   RMSInitializing -> LuaInitializing  once resource management is initialized: Lua.Initialize
//   LuaInitializing -> HotfixRunning    once Lua is initialized: the main module's "Initialize",
//                                       then the cached "FixedUpdate" and "LateUpdate" of the
//                                       global table "LuaArtifact" (whatever luaEntryName says)
//   HotfixRunning   stays               the main module's "Update", looked up every frame
//
// A script update that gives up leaves the chain in LuaInitializing: the reason is kept in
// startupError and the chain restarts by itself after a back-off on real time (first
// restartBackoff seconds, doubling up to restartBackoffMax), until it gets through. Restart
// also stops a script update or shipped copy still running, so only the new round builds a
// Lua state.
//
// Every call into Lua is protected: an error is logged at error level with its Lua message and
// the next callbacks run. The cached function references belong to the Lua state of their
// transition: a disposed state's references read as absent, and Restart and destruction clear
// them as well. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/lua/ref.h"
#include "engine/tasks/enumerator.h"

class Artifact : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("Artifact")

  enum class EState : uint8_t {
    None = 0,
    Initializing = 1,
    RMSInitializing = 2,
    LuaInitializing = 3,
    HotfixRunning = 4,
  };
  static std::string_view EStateName(EState s);

  static inline EState state = EState::None;
  static inline bool initialized = false;
  // The debug switch; the same flag D reads.
  static bool IsDebugMode();
  static void SetIsDebugMode(bool on);
  // The Lua profiler module while it is attached.
  static inline vorta::lua::LuaTable profiler;

  // Why the start-up last stopped (the script update's reason); once running, why the main
  // module did not come up, or empty.
  static inline std::string startupError;
  // Real-time back-off before an automatic restart, in seconds.
  static inline double restartBackoff = 5;
  static inline double restartBackoffMax = 60;
  // Real time at which the pending automatic restart happens; < 0 when none is pending.
  static double PendingRestartTime() { return restart_at_; }

  std::string luaEntryName = "LuaArtifact";
  vorta::lua::LuaFunction fixedUpdateFunction;
  vorta::lua::LuaFunction lateUpdateFunction;

  static constexpr const char* kDebugModeFolder = "debugmode";
  static constexpr const char* kProfilerModule = "VortaEngine.Profiler";
  static constexpr const char* kCachedTable = "LuaArtifact";

  // Operations.
  static void Restart();
  static void Initialize();
  static void MemoryCollect(vorta::lua::LuaFunction callback);
  static vorta::Enumerator DoMemoryCollect(vorta::lua::LuaFunction callback);
  static void PrintSystemIInfo();
  static void Quit();
  static void InitLogManage();
  static void AttachProfiler();
  static void DetachProfiler();
  static std::string GetLuaStackTrace();
  static void LogLuaStackTrace();

  // Back to the defaults of a fresh process (tests).
  static void ResetStatics();

  void ReadFields(const nlohmann::json& fields) override;
  void WriteFields(nlohmann::json& fields) const override;

  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnPhysicsStep() override;
  void OnLateUpdate() override;
  void OnPause(bool paused) override;
  void OnQuit() override;
  void OnDestroyed() override;

 private:
  void Step();
  void Enter(EState next);
  void CacheStepFunctions();
  void ClearStepFunctions();
  void WatchStartupFailure();

  static inline double restart_at_ = -1;
  static inline double next_backoff_ = 0;
};
