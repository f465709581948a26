// The entry object's start-up chain, driven frame by frame with a fake resource start-up and
// enciphered test scripts in the persistent folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/entry/artifact.h"
#include "app/debug_log/d.h"
#include "app/file_logs/log_manage.h"
#include "app/lua_bindings.h"
#include "app/lua_host/lua.h"
#include "app/resource_startup.h"
#include "app/tests/support/lua_host_fixture.h"
#include "app/tests/support/test_support.h"
#include "engine/core/clock.h"
#include "engine/core/platform.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/gui/log_viewer.h"
#include "engine/log/engine_log.h"
#include "engine/lua/binder.h"
#include "engine/lua/lua_state.h"
#include "testing/frame_stepper.h"
#include "testing/temp_dir.h"

namespace {

using EState = Artifact::EState;

// One call seen by the test: what, with which argument text, in which frame.
struct Call {
  // Holds the name the script gave to Record, such as "Update", and not the Lua function's full
  // path.
  std::string name;
  std::string arg;
  int64_t frame;
};

// Record appends here from inside the interpreter, where no fixture pointer is at hand. The list
// outlives a single test, so SetUp has to clear it.
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}
// Number of restarts the script may still ask for. TakeRestartRequest uses up one for each true it
// returns, so a value of 1 makes exactly one Update call Artifact.Restart.
int& RestartRequests() {
  static int n = 0;
  return n;
}

// Resource start-up double: initialized `readyAfter` frames after Initialize; the script
// update as the Lua host tests script it.
class FakeStartup : public app_test::FakeStartup {
 public:
  int readyAfter = 0;
  int onStarts = 0;
  int initializes = 0;

  void OnStart() override { ++onStarts; }
  // Only the first call fixes the ready frame; a later one, as after a restart, just raises the
  // counter. With readyAfter = 3, a first call in frame 2 gives ready frame 5, which is where the
  // first test expects LuaInitializing.
  void Initialize() override {
    ++initializes;
    if (ready_frame_ < 0) ready_frame_ = vorta::Clock::FrameCount() + readyAfter;
  }
  // False until Initialize has been called, whatever the frame number, and true from the ready
  // frame on.
  bool initialized() const override {
    return ready_frame_ >= 0 && vorta::Clock::FrameCount() >= ready_frame_;
  }

 private:
  int64_t ready_frame_ = -1;
};

// A main module that records every call through the host.
constexpr const char* kMain = R"lua(
LuaArtifact = {}
function LuaArtifact.Initialize() Record("Initialize") end
function LuaArtifact.Update()
  Record("Update")
  if TakeRestartRequest() then Artifact.Restart() end
end
function LuaArtifact.LateUpdate() Record("LateUpdate") end
function LuaArtifact.FixedUpdate() Record("FixedUpdate") end
function LuaArtifact.OnApplicationPause(p) Record("Pause", p) end
function LuaArtifact.OnApplicationQuit() Record("Quit") end
)lua";

// Gives the scripts Record, with or without an argument, and TakeRestartRequest. It is entered in
// Lua::Bindings(), so the states built after a restart have these functions too.
void BindTestHelpers(vorta::lua::LuaState& state) {
  using vorta::lua::Value;
  vorta::lua::BindFunction(
      state, "Record",
      [](std::string name) {
        Calls().push_back({std::move(name), "", vorta::Clock::FrameCount()});
      },
      [](std::string name, Value arg) {
        // Booleans are spelled out here so that a test can compare the pause flag and the self
        // checks with "true"; other kinds go through AsText.
        std::string text =
            arg.kind() == Value::Kind::Boolean ? (arg.AsBool() ? "true" : "false") : arg.AsText();
        Calls().push_back({std::move(name), std::move(text), vorta::Clock::FrameCount()});
      });
  vorta::lua::BindFunction(state, "TakeRestartRequest", [] {
    if (RestartRequests() == 0) return false;
    --RestartRequests();
    return true;
  });
}

class ArtifactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lua::Bindings() is static and keeps its entries from test to test, so the bindings are added
    // only by the first test of the process.
    static bool bound = false;
    if (!bound) {
      bound = true;
      RegisterAppBindings(Lua::Bindings());
      Lua::Bindings().Add("artifact test helpers", &BindTestHelpers);
    }
    Calls().clear();
    RestartRequests() = 0;
    // Artifact and Lua keep their state in statics, so each test has to start from the same
    // values, whatever the test before it left behind.
    Artifact::ResetStatics();
    Lua::initialized = false;
    Lua::luaMainScriptName = "LuaArtifact";
    // The pointer is taken before ownership moves to ResourceStartup. It stays usable until
    // TearDown installs nullptr, so tests can change the fake while the chain runs.
    auto fake = std::make_unique<FakeStartup>();
    startup = fake.get();
    artifact::ResourceStartup::Install(std::move(fake));
    // Each entry is stored with the frame it came in, which is what lets LogFrame check when a
    // transition happened. The handler captures this, so it must not stay subscribed after the
    // test.
    logToken = vorta::EngineLog::Subscribe(
        [this](const std::string& message, const std::string&, vorta::LogLevel level) {
          log.push_back({message, level, vorta::Clock::FrameCount()});
        });
    vorta::EngineLog::SetConsoleEcho(false);
  }

  // Unsubscribing comes first, so messages from the teardown below no longer reach log. Lua is
  // taken down before the resource start-up is removed.
  void TearDown() override {
    vorta::EngineLog::Unsubscribe(logToken);
    vorta::EngineLog::SetConsoleEcho(true);
    Lua::Teardown();
    Lua::initialized = false;
    Lua::luaMainScriptName = "LuaArtifact";
    artifact::ResourceStartup::Install(nullptr);
    Artifact::ResetStatics();
  }

  // May also be called between restarts: the next round of the chain loads the new text, which
  // lets one test go from a broken module to a working one.
  void WriteScript(const std::string& module, const std::string& source) {
    persistent.Write("Lua/" + module + ".lua", app_test::Encipher(source));
  }

  // Starts the first scene: the entry object (with `entryName`), the Lua host and, when asked,
  // the log viewer.
  void StartScene(bool logViewer, std::string entryName = "LuaArtifact") {
    // The folders are set before the scene exists, because its objects may look for scripts and
    // the "debugmode" folder as soon as they are created.
    vorta::Platform::SetPersistentDataFolder(persistent.str());
    vorta::Platform::SetShippedDataFolder(shipped.str());
    stepper.Start([&](vorta::Scene& scene) {
      if (logViewer) {
        // Without the flag viewer stays null, and tests that run both ways check it before use.
        viewer = scene.CreateObject("LogViewer")->CreateComponent<vorta::LogViewer>();
      }
      // Inactive until its field is set: the creation callback reads it.
      vorta::SceneObject* obj = scene.CreateObject("Artifact");
      obj->SetActiveSelf(false);
      entry = obj->CreateComponent<Artifact>();
      entry->luaEntryName = entryName;
      obj->SetActiveSelf(true);
      scene.CreateObject("Lua")->CreateComponent<Lua>();
    });
  }

  void StartDebugScene() {
    // Writing a placeholder file creates the folder. It has to be there before the scene starts,
    // and debug mode needs the viewer as well, hence the true below.
    persistent.Write("debugmode/.keep", "");
    StartScene(true);
  }

  // Frame of the first log entry with exactly this text and level; -1 when none.
  int64_t LogFrame(const std::string& text, vorta::LogLevel level, int nth = 0) const {
    // nth counts matches from zero. The && chain reaches nth-- only for a matching entry, so nth =
    // 1 passes over the first match and returns the frame of the second.
    for (const auto& e : log) {
      if (e.message == text && e.level == level && nth-- == 0) return e.frame;
    }
    return -1;
  }
  int64_t WarningFrame(const std::string& text, int nth = 0) const {
    return LogFrame(text, vorta::LogLevel::Warning, nth);
  }
  // Counts errors from every source, so an expected 0 also rules out failures that the test does
  // not name.
  std::size_t ErrorCount() const {
    return std::count_if(log.begin(), log.end(),
                         [](const LogLine& e) { return e.level == vorta::LogLevel::Error; });
  }
  // Frame of the nth call by that name; -1 when none.
  static int64_t CallFrame(const std::string& name, int nth = 0) {
    for (const Call& c : Calls()) {
      if (c.name == name && nth-- == 0) return c.frame;
    }
    return -1;
  }
  // Both bounds are inclusive: restartFrame + 1 to restartFrame + 3 covers three frames. The
  // default upper bound lies far beyond the frames these tests reach.
  static int CallCount(const std::string& name, int64_t fromFrame = 0, int64_t toFrame = 1 << 30) {
    return static_cast<int>(std::count_if(Calls().begin(), Calls().end(), [&](const Call& c) {
      return c.name == name && c.frame >= fromFrame && c.frame <= toFrame;
    }));
  }

  struct LogLine {
    std::string message;
    vorta::LogLevel level;
    int64_t frame;
  };

  app_test::DebugSwitch debug{false};
  testing_support::TempDir shipped;
  testing_support::TempDir persistent;
  // Declared after the two folders and therefore destroyed before them. log is destroyed earlier
  // still, so the subscription must already be gone by then.
  testing_support::FrameStepper stepper;
  // This pointer and the two below do not own their objects: the fake belongs to ResourceStartup,
  // the components to the scene.
  FakeStartup* startup = nullptr;
  Artifact* entry = nullptr;
  vorta::LogViewer* viewer = nullptr;
  std::vector<LogLine> log;
  int logToken = 0;
};

TEST_F(ArtifactTest, StateNamesAndFirstCallsComeOnTheirFrames) {
  startup->readyAfter = 3;
  WriteScript("Logic/LuaArtifact", kMain);
  StartDebugScene();
  // Checked before a frame is stepped, so both settings have to be made while the scene is being
  // created.
  EXPECT_EQ(vorta::Platform::TargetFrameRate(), 30);
  EXPECT_TRUE(vorta::Platform::NeverSleep());
  stepper.Frames(12);

  ASSERT_TRUE(Artifact::IsDebugMode());
  EXPECT_TRUE(viewer->IsShown());
  EXPECT_EQ(LogManage::Instance().filename, "debug.log");
  // One transition per frame; resource management is ready three frames after it started.
  EXPECT_EQ(WarningFrame("Initializing"), 1);
  EXPECT_EQ(WarningFrame("RMSInitializing"), 2);
  EXPECT_EQ(WarningFrame("LuaInitializing"), 5);
  EXPECT_EQ(WarningFrame("HotfixRunning"), 6);
  EXPECT_EQ(startup->onStarts, 1);
  EXPECT_EQ(startup->initializes, 1);
  // "Initialize" the frame after LuaInitializing; the first "Update" the frame after that.
  EXPECT_EQ(CallFrame("Initialize"), 6);
  EXPECT_EQ(CallCount("Initialize"), 1);
  EXPECT_EQ(CallFrame("Update"), 7);
  // The first call is in frame 7 and the last in frame 12, which makes six.
  EXPECT_EQ(CallCount("Update"), 6);
  // The late step follows the update step of the same frame, so the function cached by the
  // transition in frame 6 already runs in that frame.
  EXPECT_EQ(CallFrame("LateUpdate"), 6);
  EXPECT_GT(CallCount("FixedUpdate"), 0);
  EXPECT_EQ(Artifact::state, EState::HotfixRunning);
  EXPECT_EQ(ErrorCount(), 0u);
  // The viewer records the engine log.
  EXPECT_TRUE(std::any_of(viewer->Entries().begin(), viewer->Entries().end(),
                          [](const auto& e) { return e.message == "HotfixRunning"; }));
}

// (viewer in the scene, "debugmode" folder, debug mode expected)
class ArtifactDebugModeTest : public ArtifactTest,
                              public ::testing::WithParamInterface<std::tuple<bool, bool, bool>> {};

// Runs the whole chain for each combination and checks everything that hangs on debug mode: the
// flag, the viewer's visibility, the state names in the log and the LogManage component.
TEST_P(ArtifactDebugModeTest, NeedsTheViewerAndTheFolder) {
  const auto [withViewer, withFolder, expected] = GetParam();
  WriteScript("Logic/LuaArtifact", kMain);
  if (withFolder) persistent.Write("debugmode/.keep", "");
  StartScene(withViewer);
  if (viewer != nullptr) viewer->Owner().SetActiveSelf(false);  // found while inactive too
  stepper.Frames(8);
  EXPECT_EQ(Artifact::state, EState::HotfixRunning);
  EXPECT_EQ(Artifact::IsDebugMode(), expected);
  if (viewer != nullptr) {
    EXPECT_EQ(viewer->IsShown(), expected);
  }
  // State names and the file log only in debug mode.
  EXPECT_EQ(WarningFrame("HotfixRunning") >= 0, expected);
  // LogManage::Instance() would create the component when none exists and so defeat the check; the
  // search only looks.
  EXPECT_EQ(vorta::SceneObject::FindFirstOfType<LogManage>(true) != nullptr, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArtifactDebugModeTest,
                         ::testing::Values(std::make_tuple(true, true, true),
                                           std::make_tuple(true, false, false),
                                           std::make_tuple(false, true, false)));

// The entry name picks the table for Initialize, Update and OnApplicationPause. FixedUpdate and
// LateUpdate are taken from LuaArtifact whatever the name is, so this module defines both tables.
TEST_F(ArtifactTest, OtherEntryModuleGetsTheFrameWhileStepFunctionsStayWithLuaArtifact) {
  WriteScript("Logic/Other", R"lua(
Other = {}
function Other.Initialize() Record("Other.Initialize") end
function Other.Update() Record("Other.Update") end
function Other.OnApplicationPause(p) Record("Other.Pause", p) end
LuaArtifact = {}
function LuaArtifact.Update() Record("LuaArtifact.Update") end
function LuaArtifact.FixedUpdate() Record("FixedUpdate") end
function LuaArtifact.LateUpdate() Record("LateUpdate") end
)lua");
  StartScene(false, "Other");
  stepper.Frames(8);
  // The pause callback runs inside this call, so its effect can be checked without another frame.
  stepper.player().SetPaused(true);

  EXPECT_EQ(Lua::luaMainScriptName, "Other");
  EXPECT_EQ(CallCount("Other.Initialize"), 1);
  EXPECT_GT(CallCount("Other.Update"), 0);
  EXPECT_EQ(CallCount("LuaArtifact.Update"), 0);
  EXPECT_GT(CallCount("FixedUpdate"), 0);
  EXPECT_GT(CallCount("LateUpdate"), 0);
  EXPECT_EQ(CallCount("Other.Pause"), 1);
}

TEST_F(ArtifactTest, MissingFunctionsAndTableAreQuiet) {
  // No "Update", no "LuaArtifact" table: nothing happens each frame; the main module without
  // its table is a start-up error, and the missing table is logged at the transition.
  WriteScript("Logic/LuaArtifact", R"lua(
Main = {}
)lua");
  StartScene(false);
  stepper.Frames(10);
  EXPECT_EQ(Artifact::state, EState::HotfixRunning);
  EXPECT_FALSE(entry->fixedUpdateFunction);
  EXPECT_FALSE(entry->lateUpdateFunction);
  EXPECT_EQ(Artifact::startupError,
            "Lua main module Logic/LuaArtifact defines no table LuaArtifact");
  EXPECT_EQ(ErrorCount(), 2u);
  // With readyAfter = 0 the chain reaches LuaInitializing in frame 3 and HotfixRunning in frame 4.
  // The first error thus comes from loading the main module, the second from looking up the step
  // functions.
  EXPECT_EQ(LogFrame(Artifact::startupError, vorta::LogLevel::Error), 3);
  EXPECT_EQ(LogFrame("Lua table not found: LuaArtifact", vorta::LogLevel::Error), 4);
}

TEST_F(ArtifactTest, MissingOrFailingMainModuleIsAStartupError) {
  // No main module in the scripts folder, then one that fails: each stands as the start-up
  // error once running; a working one clears it after a restart.
  WriteScript("Logic/Other", "Other = {}");
  StartScene(false);
  stepper.Frames(6);
  // A missing main module does not stop the chain; the state still becomes HotfixRunning and only
  // startupError tells of the failure.
  EXPECT_EQ(Artifact::state, EState::HotfixRunning);
  EXPECT_EQ(Artifact::startupError,
            "Lua main module Logic/LuaArtifact failed: cannot open Logic/LuaArtifact.lua");

  WriteScript("Logic/LuaArtifact", "error('broken at load')");
  // Six frames are enough for a round, since a restarted chain is running again after four when
  // resources are ready and no script update is enabled.
  Artifact::Restart();
  stepper.Frames(6);
  // Lua puts the chunk name and line before an error's text, so only the fixed prefix and the
  // script's own words are compared.
  EXPECT_NE(Artifact::startupError.find("Lua main module Logic/LuaArtifact failed: "),
            std::string::npos);
  EXPECT_NE(Artifact::startupError.find("broken at load"), std::string::npos);

  WriteScript("Logic/LuaArtifact", kMain);
  Artifact::Restart();
  stepper.Frames(6);
  EXPECT_EQ(Artifact::state, EState::HotfixRunning);
  EXPECT_EQ(Artifact::startupError, "");
}

TEST_F(ArtifactTest, PauseBeforeLuaIsUpIsNotForwardedAndQuitIs) {
  startup->readyAfter = 2;
  WriteScript("Logic/LuaArtifact", kMain);
  StartScene(false);
  // With readyAfter = 2 the chain is still waiting for the resources after frame 2, so both pause
  // changes arrive before there is a Lua function to receive them.
  stepper.Frames(2);
  stepper.player().SetPaused(true);
  stepper.player().SetPaused(false);
  stepper.Frames(6);
  ASSERT_EQ(Artifact::state, EState::HotfixRunning);
  // The early pause changes are dropped and not kept for later: nothing arrives even once the
  // script runs.
  EXPECT_EQ(CallCount("Pause"), 0);
  stepper.player().SetPaused(true);
  ASSERT_EQ(CallCount("Pause"), 1);
  EXPECT_EQ(Calls().back().arg, "true");
  stepper.player().Shutdown();
  EXPECT_EQ(CallCount("Quit"), 1);
}

TEST_F(ArtifactTest, RestartFromLuaRunsTheChainAgainWithoutTheOldStepFunctions) {
  WriteScript("Logic/LuaArtifact", kMain);
  StartDebugScene();
  stepper.Frames(6);
  ASSERT_EQ(Artifact::state, EState::HotfixRunning);
  ASSERT_TRUE(entry->fixedUpdateFunction);
  // The number tells the two states apart even if the new one were given the old one's address.
  const uint64_t oldGeneration = Lua::luaState->generation();

  RestartRequests() = 1;
  // The chain is up in frame 4, so by now Update runs each frame. Restart is therefore called from
  // inside a Lua function of the state that is to be replaced.
  stepper.Frames(1);  // this frame's Update asks for the restart
  const int64_t restartFrame = vorta::Clock::FrameCount();
  // Restart takes effect within the same frame: the state is back at None and both cached
  // functions are released before the next step.
  EXPECT_EQ(Artifact::state, EState::None);
  EXPECT_FALSE(entry->fixedUpdateFunction);
  EXPECT_FALSE(entry->lateUpdateFunction);
  stepper.Frames(6);

  EXPECT_EQ(WarningFrame("Initializing", 1), restartFrame + 1);
  EXPECT_EQ(WarningFrame("RMSInitializing", 1), restartFrame + 2);
  EXPECT_EQ(WarningFrame("LuaInitializing", 1), restartFrame + 3);
  EXPECT_EQ(CallFrame("Initialize", 1), restartFrame + 4);
  EXPECT_EQ(startup->onStarts, 2);
  EXPECT_EQ(startup->initializes, 2);
  EXPECT_NE(Lua::luaState->generation(), oldGeneration);
  // Neither cached function ran between the restart and the new state's transition.
  EXPECT_EQ(CallCount("FixedUpdate", restartFrame + 1, restartFrame + 3), 0);
  EXPECT_EQ(CallCount("LateUpdate", restartFrame, restartFrame + 3), 0);
  EXPECT_EQ(CallCount("Update", restartFrame + 1, restartFrame + 4), 0);
  EXPECT_GT(CallCount("FixedUpdate", restartFrame + 5), 0);
  EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(ArtifactTest, StepFunctionsOfADisposedStateAreNeverCalled) {
  WriteScript("Logic/LuaArtifact", kMain);
  StartScene(false);
  stepper.Frames(6);
  ASSERT_TRUE(entry->fixedUpdateFunction);
  Lua::Teardown();  // the state goes while the entry object still holds its references
  // Counting starts with the next frame, which leaves out the calls made while the state was still
  // alive.
  const int64_t from = vorta::Clock::FrameCount() + 1;
  stepper.Frames(4);
  EXPECT_FALSE(entry->fixedUpdateFunction);
  EXPECT_EQ(CallCount("FixedUpdate", from), 0);
  EXPECT_EQ(CallCount("LateUpdate", from), 0);
  // References to the disposed state are skipped silently; no error is logged for them.
  EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(ArtifactTest, LuaErrorsAreLoggedAndTheNextCallbacksRun) {
  WriteScript("Logic/LuaArtifact", R"lua(
LuaArtifact = {}
function LuaArtifact.Initialize() Record("Initialize"); error("initialize broke") end
function LuaArtifact.Update() Record("Update"); error("update broke") end
function LuaArtifact.LateUpdate() Record("LateUpdate") end
)lua");
  StartScene(false);
  stepper.Frames(8);
  EXPECT_EQ(Artifact::state, EState::HotfixRunning);
  // A failed "Initialize" leaves the step functions uncached; "Update" still runs each frame.
  EXPECT_FALSE(entry->lateUpdateFunction);
  // HotfixRunning comes in frame 4, so Update runs in frames 5, 6, 7 and 8.
  EXPECT_EQ(CallCount("Update"), 4);
  EXPECT_EQ(CallCount("LateUpdate"), 0);
  const auto errors = std::count_if(log.begin(), log.end(), [](const LogLine& e) {
    return e.level == vorta::LogLevel::Error &&
           e.message.find("LuaArtifact.Update") != std::string::npos &&
           e.message.find("update broke") != std::string::npos;
  });
  // One entry for each failed call: repeated errors with the same text are not merged.
  EXPECT_EQ(errors, 4);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LogLine& e) {
    return e.message.find("initialize broke") != std::string::npos;
  }));
}

TEST_F(ArtifactTest, FailedScriptUpdateShowsItsReasonAndRestartsAfterABackOff) {
  startup->enableUpdate = true;
  startup->failReason = "script list: 404";
  WriteScript("Logic/LuaArtifact", kMain);
  StartScene(false);  // debug mode off
  // Eight frames cover the three up to LuaInitializing and the two the fake update needs before it
  // reports.
  stepper.Frames(8);

  // A failed script update holds the chain in this state, unlike a broken main module, which still
  // lets it reach HotfixRunning.
  EXPECT_EQ(Artifact::state, EState::LuaInitializing);
  EXPECT_EQ(Artifact::startupError, "script list: 404");
  EXPECT_EQ(startup->updates, 1);
  EXPECT_GE(LogFrame("script list: 404", vorta::LogLevel::Error), 0);
  // PendingRestartTime is a point on the real-time clock, so the remaining wait is the difference.
  // The half second of tolerance covers the frames that have passed since the failure.
  const double first = Artifact::PendingRestartTime() - vorta::Clock::RealTime();
  EXPECT_GT(first, 4.5);
  EXPECT_LE(first, 5.0);

  // Jumping by the full delay passes the restart time whatever part of it had already gone by.
  stepper.AdvanceRealTime(5);
  stepper.Frames(8);
  EXPECT_EQ(startup->updates, 2);
  EXPECT_EQ(Artifact::state, EState::LuaInitializing);
  // The second failure waits twice as long.
  const double second = Artifact::PendingRestartTime() - vorta::Clock::RealTime();
  EXPECT_GT(second, 9.5);
  EXPECT_LE(second, 10.0);

  // The fake reads the reason when it runs, so clearing it makes the third update succeed.
  startup->failReason.clear();
  stepper.AdvanceRealTime(10);
  stepper.Frames(8);
  EXPECT_EQ(startup->updates, 3);
  EXPECT_EQ(Artifact::state, EState::HotfixRunning);
  EXPECT_EQ(Artifact::startupError, "");
  EXPECT_EQ(CallCount("Initialize"), 1);
  // A negative value means that no restart is waiting.
  EXPECT_LT(Artifact::PendingRestartTime(), 0);
}

TEST_F(ArtifactTest, BackOffIsCappedAtItsMaximum) {
  startup->enableUpdate = true;
  startup->failReason = "stalled";
  WriteScript("Logic/LuaArtifact", kMain);
  StartScene(false);
  stepper.Frames(4);
  double wait = 0;
  // The delay doubles from 5 seconds to 10, 20 and 40; the next would be 80 and is held at 60. Six
  // rounds are enough to reach that limit and stay there.
  for (int i = 0; i < 6; ++i) {
    wait = Artifact::PendingRestartTime() - vorta::Clock::RealTime();
    stepper.AdvanceRealTime(wait);
    stepper.Frames(8);
  }
  wait = Artifact::PendingRestartTime() - vorta::Clock::RealTime();
  EXPECT_GT(wait, 59.5);
  EXPECT_LE(wait, 60.0);
}

TEST_F(ArtifactTest, ARestartDuringTheScriptUpdateLetsOnlyTheNewRoundBuildAState) {
  // The fake update calls back two frames after it starts; the restarted chain needs three
  // frames to reach Lua.Initialize again, so an old update left running would call back first.
  startup->enableUpdate = true;
  // The extra line stands at the top level of the module, so "Load" counts how often the module is
  // run, apart from the calls of Initialize.
  WriteScript("Logic/LuaArtifact", std::string("Record(\"Load\")\n") + kMain);
  StartScene(false);
  ASSERT_TRUE(stepper.RunUntil([] { return Artifact::state == EState::LuaInitializing; }, 20));
  // The first update has begun but has not called back yet, which is the moment the restart has to
  // hit.
  ASSERT_EQ(startup->updates, 1);
  Artifact::Restart();
  ASSERT_TRUE(stepper.RunUntil([] { return Artifact::state == EState::HotfixRunning; }, 20));
  // Both updates were started, yet the module was loaded once: the callback of the first round
  // built nothing.
  EXPECT_EQ(startup->updates, 2);
  EXPECT_EQ(CallCount("Load"), 1);
  EXPECT_EQ(CallCount("Initialize"), 1);
  EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(ArtifactTest, ProfilerAttachesOnceAndDetachesOnlyWhenAttached) {
  WriteScript("Logic/LuaArtifact", kMain);
  WriteScript("VortaEngine/Profiler", R"lua(
local P = {}
function P.start(self) Record("start", self == P) end
function P.stop(self) Record("stop", self == P) end
return P
)lua");
  StartScene(false);
  stepper.Frames(6);
  // Attaching loads a Lua module, so the state must be up first.
  ASSERT_TRUE(Lua::initialized);

  // Nothing is attached yet, so this must return without calling stop.
  Artifact::DetachProfiler();
  EXPECT_EQ(CallCount("stop"), 0);
  // The first call goes through the Lua binding and the second comes from C++. Both use the same
  // static state, so the second finds the profiler attached and does not start it again.
  Lua::DoString("Artifact.AttachProfiler()");
  Artifact::AttachProfiler();
  EXPECT_EQ(CallCount("start"), 1);
  EXPECT_EQ(Calls().back().arg, "true");  // the table itself is the first argument
  EXPECT_TRUE(Artifact::profiler);

  // Leaves a value in the profiler's data table, so the check below can show that detaching clears
  // it.
  Lua::DoString("vorta.profiler.data.sample = 3");
  Artifact::DetachProfiler();
  EXPECT_EQ(CallCount("stop"), 1);
  EXPECT_EQ(Calls().back().arg, "true");
  EXPECT_FALSE(Artifact::profiler);
  EXPECT_TRUE(Lua::luaState->Get("vorta.profiler.data.sample").IsNil());
  Artifact::DetachProfiler();
  EXPECT_EQ(CallCount("stop"), 1);

  // Detaching resets the state fully, so a new attach calls start again.
  Artifact::AttachProfiler();
  EXPECT_EQ(CallCount("start"), 2);
}

TEST_F(ArtifactTest, LuaStackTraceAndOperationsFromLua) {
  // No scene has been started, so there is no Lua state to trace and the result is empty.
  EXPECT_EQ(Artifact::GetLuaStackTrace(), "");
  WriteScript("Logic/LuaArtifact", kMain);
  StartDebugScene();
  stepper.Frames(6);
  EXPECT_NE(Artifact::GetLuaStackTrace().find("stack traceback:"), std::string::npos);
  Artifact::LogLuaStackTrace();
  EXPECT_NE(log.back().message.find("stack traceback:"), std::string::npos);
  EXPECT_EQ(log.back().level, vorta::LogLevel::Error);

  // Makes the component a Lua global, so the script reaches luaEntryName through the bound field
  // and writes to the same object the test holds.
  Lua::luaState->Set("entry", vorta::lua::Value(vorta::Ref<vorta::Object>(entry)));
  Lua::DoString(R"lua(
Record("state", tostring(Artifact.state == Artifact.EState.HotfixRunning))
Record("debug", tostring(Artifact.IsDebugMode))
Artifact.IsDebugMode = false
Record("entry", entry.luaEntryName)
entry.luaEntryName = "Elsewhere"
Artifact.MemoryCollect(function() Record("collected") end)
Artifact.InitLogManage()
)lua");
  // These positions count back from the end and hold because MemoryCollect has not called its
  // function yet; "collected" is recorded in a later frame.
  EXPECT_EQ(Calls()[Calls().size() - 3].arg, "true");
  EXPECT_EQ(Calls()[Calls().size() - 2].arg, "true");
  EXPECT_EQ(Calls().back().arg, "LuaArtifact");
  EXPECT_FALSE(Artifact::IsDebugMode());
  EXPECT_EQ(entry->luaEntryName, "Elsewhere");
  EXPECT_TRUE(stepper.RunUntil([] { return CallCount("collected") == 1; }, 10));

  // state has no setter: assigning it is an error that stores nothing, and reads stay live.
  Lua::DoString(R"lua(
local ok, err = pcall(function() Artifact.state = 1 end)
Record("read-only", tostring(ok) .. "|" .. err .. "|" .. tostring(Artifact.state))
)lua");
  EXPECT_EQ(Calls().back().arg, "false|Artifact.state is read-only|4");
  // No frame is stepped between the restart and the next script line, so the old Lua state still
  // answers and already reads the new value, 0 for None.
  Artifact::Restart();
  Lua::DoString("Record('after restart', tostring(Artifact.state))");
  EXPECT_EQ(Calls().back().arg, "0");

  Lua::DoString("Artifact.Quit()");
  EXPECT_TRUE(vorta::Platform::QuitRequested());
}

TEST_F(ArtifactTest, SystemInformationOnlyInDebugMode) {
  // No scene is needed here: the function is static and depends on the debug flag alone.
  Artifact::PrintSystemIInfo();
  EXPECT_TRUE(log.empty());

  D::SetDebugMode(true);
  Artifact::PrintSystemIInfo();
  const std::vector<std::string> labels = {"設備型號:",
                                           "設備類型:",
                                           "圖形設備名稱:",
                                           "圖形設備類型:",
                                           "圖形設備版本:",
                                           "圖形內存大小:",
                                           "處理器數量:",
                                           "處理器頻率:",
                                           "處理器類型:",
                                           "系統內存大小:",
                                           "Total Reserved memory by Vorta：",
                                           "- Allocated memory by Vorta: ",
                                           "- Reserved but not allocated: "};
  // Must stop the test on a mismatch, since the loop below uses i to index log as well.
  ASSERT_EQ(log.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(log[i].level, vorta::LogLevel::Error);
    // rfind with position 0 can only match at the start, so this is a prefix test; the next line
    // asks that a value follows the label.
    EXPECT_EQ(log[i].message.rfind(labels[i], 0), 0u);
    EXPECT_GT(log[i].message.size(), labels[i].size());
    // Entries 10 to 12 are the three memory figures, which end in their unit.
    if (i >= 10) {
      EXPECT_EQ(log[i].message.substr(log[i].message.size() - 2), "MB");
    }
  }
  EXPECT_EQ(log[3].message, "圖形設備類型:Null");
}

}  // namespace
