// The entry object's start-up chain over the real resource start-up and an HTTPS content
// server: an automatic restart waits for its own version check and configuration download, a
// failed script update is retried after its back-off, and a restart stops the old round's
// script update.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/entry/artifact.h"
#include "app/lua_host/lua.h"
#include "app/resource_startup.h"
#include "app/tests/support/lua_host_fixture.h"
#include "app/utils/common_utils.h"
#include "app/threads/thread_application.h"
#include "engine/core/clock.h"
#include "engine/core/main_thread.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"
#include "resources/kr_resource.h"
#include "resources/resource_startup_impl.h"
#include "resources/rms.h"
#include "resources/rms_global.h"
#include "resources/tests/content_server_fixture.h"
#include "testing/frame_stepper.h"
#include "testing/temp_dir.h"

namespace {

// The start-up state lives in statics of Artifact and Lua, so it is reset both before and after
// each test. A test serves its routes first, then calls StartScene and steps frames until
// Artifact::state, the error text or a request count shows the point it wants.
class StartupRestartTest : public resources_test::ContentServerTest {
 protected:
  void SetUp() override {
    ContentServerTest::SetUp();
    Artifact::ResetStatics();
    // Set after ResetStatics so that the reset cannot undo it. One second keeps automatic restarts
    // short; a test that measures the wait sets its own value.
    Artifact::restartBackoff = 1;
    Lua::initialized = false;
    Lua::luaMainScriptName = "LuaArtifact";
    artifact::resources::InstallResourceStartup();
    // Lines are kept in order of arrival, so comparing two indexes from Line() compares two
    // moments.
    logToken = vorta::EngineLog::Subscribe([this](const std::string& message, const std::string&,
                                                  vorta::LogLevel) { log.push_back(message); });
    vorta::EngineLog::SetConsoleEcho(false);
  }
  void TearDown() override {
    // The subscriber writes to a member of this fixture, so it is removed first, before the other
    // steps can log anything.
    vorta::EngineLog::Unsubscribe(logToken);
    vorta::EngineLog::SetConsoleEcho(true);
    Lua::Teardown();
    Lua::initialized = false;
    // The installed start-up is global and would otherwise stay in place for the next test.
    artifact::ResourceStartup::Install(nullptr);
    Artifact::ResetStatics();
    ContentServerTest::TearDown();
  }

  // The entry object and the Lua host over the temporary folders; no frame runs.
  void StartScene() {
    // Both folders are set before the scene is built, so the components created in it already find
    // them.
    vorta::Platform::SetPersistentDataFolder(persistent.str());
    vorta::Platform::SetShippedDataFolder(shipped.str());
    stepper.Start([](vorta::Scene& scene) {
      scene.CreateObject("Artifact")->CreateComponent<Artifact>();
      scene.CreateObject("Lua")->CreateComponent<Lua>();
    });
    Kestrune::Utilities::ThreadApplication::SetPlatform(vorta::Platform::PlatformNumber());
  }

  // Index of the nth log line with exactly this text; -1 when none.
  int Line(const std::string& text, int nth = 0) const {
    for (std::size_t i = 0; i < log.size(); ++i) {
      // The counter drops only on a line that matches, because && skips it otherwise. With matches
      // at 4 and 9 and nth = 1, index 4 lowers nth to 0 and index 9 is returned.
      if (log[i] == text && nth-- == 0) return static_cast<int>(i);
    }
    return -1;
  }

  testing_support::FrameStepper stepper;
  testing_support::TempDir shipped, persistent;
  int logToken = 0;
  std::vector<std::string> log;
};

// The list has no route, so the first round fails and restarts by itself after 1 s. The second
// round must load its own configuration before it enters Lua; going on with the first one's would
// try the update again.
TEST_F(StartupRestartTest, ARestartWaitsForThisRoundsConfiguration) {
  Serve("/VQN/TW/ResourcePath_ANDROID.dat", R"([{"ExeVer":"1.0.6","DataVer":"A"}])");
  // Updates on in the first round (the script update then fails), off from the second on.
  auto configs = std::make_shared<std::atomic<int>>(0);
  server.Route("/VQN/TW/A/ResourcesAndroid/config.txt", [configs](const httplib::Request&,
                                                                  httplib::Response& res) {
    // fetch_add returns the value before the addition, so just the first request sees 0.
    const bool first = configs->fetch_add(1) == 0;
    res.set_content(first ? R"({"EnableUpdateData":true})" : R"({"EnableUpdateData":false})",
                    "text/plain");
  });
  // The main script named in SetUp, already on disk, so the second round can start Lua without any
  // download.
  persistent.Write("Lua/Logic/LuaArtifact.lua",
                   app_test::Encipher("LuaArtifact = {}\n"
                                      "function LuaArtifact.Initialize() end\n"
                                      "function LuaArtifact.Update() end\n"));
  StartScene();

  RunUntil(stepper, [] { return Artifact::state == Artifact::EState::HotfixRunning; });
  // Asserted on the state instead of on RunUntil's result, so that a failure prints the state it
  // stopped in.
  ASSERT_EQ(Artifact::state, Artifact::EState::HotfixRunning);
  EXPECT_EQ(configs->load(), 2);
  // Line() compares whole lines, so the two spaces at the end belong to the text.
  const int second_config = Line("EnableUpdateData:False AssetBundleNum:0  ");
  const int second_lua = Line("LuaInitializing", 1);
  ASSERT_GE(Line("EnableUpdateData:True AssetBundleNum:0  "), 0);
  // A line not found gives -1, which would pass the order check below, so both indexes are checked
  // first.
  ASSERT_GE(second_config, 0);
  ASSERT_GE(second_lua, 0);
  EXPECT_LT(second_config, second_lua);
  EXPECT_TRUE(Lua::initialized);
  EXPECT_EQ(Artifact::startupError, "");
}

// One of two scripts fails its digest in the first round. The retry must come after the back-off,
// fetch just the failed script and then start Lua with both.
TEST_F(StartupRestartTest, UpdatedScriptsStartTheStateAndAFailedOneIsRetriedAlone) {
  Artifact::restartBackoff = 5;
  Serve("/VQN/TW/ResourcePath_ANDROID.dat", R"([{"ExeVer":"1.0.6","DataVer":"A"}])");
  Serve("/VQN/TW/A/ResourcesAndroid/config.txt", R"({"EnableUpdateData":true})");
  // The main script requires the other one while it loads, so Lua can start only when both are on
  // disk.
  const std::string main = app_test::Encipher(
      "LuaArtifact = { other = require('Logic/Other').name }\n"
      "function LuaArtifact.Initialize() end\n"
      "function LuaArtifact.Update() end\n");
  const std::string other = app_test::Encipher("return { name = 'other' }\n");
  // The digests are taken over the enciphered text, because that is what the server sends and the
  // update compares.
  Serve("/VQN/TW/A/LuaScripts/LuaScriptPathList.txt",
        "Lua/Logic/LuaArtifact.lua|" + CommonUtils::MD5(std::string_view(main)) +
            "\r\nLua/Logic/Other.lua|" + CommonUtils::MD5(std::string_view(other)) + "\r\n");
  Serve("/VQN/TW/A/LuaScripts/Lua/Logic/LuaArtifact.lua", main);
  // While false the route answers with a body that cannot match the listed digest; the test flips
  // it once the first failure is seen.
  auto good = std::make_shared<std::atomic<bool>>(false);
  server.Route("/VQN/TW/A/LuaScripts/Lua/Logic/Other.lua",
               [good, other](const httplib::Request&, httplib::Response& res) {
                 res.set_content(*good ? other : std::string("tampered"), "text/plain");
               });
  StartScene();

  ASSERT_TRUE(RunUntil(stepper, [] { return !Artifact::startupError.empty(); }));
  const double failedAt = vorta::Clock::RealTime();
  EXPECT_NE(Artifact::startupError.find("Other.lua"), std::string::npos) << Artifact::startupError;
  // The good script is written even though the update as a whole failed, which is what lets the
  // retry pass over it.
  EXPECT_EQ(persistent.Read("Lua/Logic/LuaArtifact.lua"), main);
  EXPECT_FALSE(std::filesystem::exists(persistent / "Lua/Logic/Other.lua"));
  EXPECT_FALSE(Lua::initialized);

  // The retry waits its 5 s of real time, and not a frame less.
  *good = true;
  const std::string list = "/VQN/TW/A/LuaScripts/LuaScriptPathList.txt";
  // Stops just short of the 5 s, where a second list request would mean that the retry came too
  // early.
  RunUntil(stepper, [&] { return vorta::Clock::RealTime() >= failedAt + 4.9; });
  EXPECT_EQ(server.RequestCount(list), 1);
  // The wait takes place inside the Lua stage; the state has not been set back to an earlier one.
  EXPECT_EQ(Artifact::state, Artifact::EState::LuaInitializing);
  ASSERT_TRUE(RunUntil(stepper, [&] { return server.RequestCount(list) == 2; }));
  EXPECT_GE(vorta::Clock::RealTime() - failedAt, 5.0);
  RunUntil(stepper, [] { return Artifact::state == Artifact::EState::HotfixRunning; });
  ASSERT_EQ(Artifact::state, Artifact::EState::HotfixRunning);
  // The copy from the first round matches its digest, so it is not requested again; the other
  // script is requested once per round, twice in all.
  EXPECT_EQ(server.RequestCount("/VQN/TW/A/LuaScripts/Lua/Logic/LuaArtifact.lua"), 1);
  EXPECT_EQ(server.RequestCount("/VQN/TW/A/LuaScripts/Lua/Logic/Other.lua"), 2);
  EXPECT_EQ(persistent.Read("Lua/Logic/Other.lua"), other);
  EXPECT_TRUE(Lua::initialized);
  // The error text of the first round must be cleared once a later round succeeds.
  EXPECT_EQ(Artifact::startupError, "");
}

// A body sent in two halves: the first at once, the second once the test opens the gate. Tells
// whether the client was still there for the second half.
struct GatedBody {
  // Pending lasts until the second half has been tried: Dropped when a write fails, Delivered when
  // all bytes were taken.
  enum class Outcome { Pending, Dropped, Delivered };
  // Guards the three fields below, which the test thread and a server thread both use.
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool firstHalfSent = false;
  Outcome outcome = Outcome::Pending;

  void Open() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    // Notified after the lock is released, so a woken thread does not run straight into a held
    // mutex.
    changed.notify_all();
  }
  bool FirstHalfSent() {
    std::lock_guard lock(mutex);
    return firstHalfSent;
  }
  Outcome Result() {
    std::lock_guard lock(mutex);
    return outcome;
  }
  // Bounded, so a fault fails the test instead of holding the server.
  void WaitOpen() {
    std::unique_lock lock(mutex);
    // The predicate covers wake-ups without cause and a gate opened before the wait began. Once
    // open the gate stays open, so later waits return at once. After 20 s the caller goes on as if
    // it were open.
    changed.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
  }
  void Finish(Outcome result) {
    std::lock_guard lock(mutex);
    outcome = result;
  }
};

// Round one is held in the middle of its main script while Restart() is called, and round two is
// held at its version check. With the new round unable to write yet, the old connection can be
// examined alone; then round two is let go and must finish with its own scripts.
TEST_F(StartupRestartTest, ARestartDuringTheUpdateAbortsItsDownloadAndWritesNothingOfIt) {
  // Writes to the dropped connection must fail, not end the process.
  signal(SIGPIPE, SIG_IGN);
  auto versions = std::make_shared<std::atomic<int>>(0);
  auto secondRound = std::make_shared<GatedBody>();
  server.Route("/VQN/TW/ResourcePath_ANDROID.dat",
               [versions, secondRound](const httplib::Request&, httplib::Response& res) {
                 // The second round waits here, so the first round's download outlives the
                 // Restart for as long as the test likes.
                 if (versions->fetch_add(1) > 0) secondRound->WaitOpen();
                 res.set_content(R"([{"ExeVer":"1.0.6","DataVer":"A"}])", "text/plain");
               });
  Serve("/VQN/TW/A/ResourcesAndroid/config.txt", R"({"EnableUpdateData":true})");
  // The x padding sits in a Lua comment and just makes the body long, so the second half has
  // thousands of bytes in which a closed connection can show.
  const std::string oldMain = app_test::Encipher(
      "LuaArtifact = { round = 1 }\nfunction LuaArtifact.Initialize() end\n"
      "function LuaArtifact.Update() end\n-- " +
      std::string(8192, 'x') + "\n");
  const std::string newMain = app_test::Encipher(
      "LuaArtifact = { round = 2 }\nfunction LuaArtifact.Initialize() end\n"
      "function LuaArtifact.Update() end\n");
  const std::string other = app_test::Encipher("return {}\n");
  auto lists = std::make_shared<std::atomic<int>>(0);
  const std::string tail = "\nLua/Logic/Other.lua|" + CommonUtils::MD5(std::string_view(other));
  server.Route("/VQN/TW/A/LuaScripts/LuaScriptPathList.txt", [=](const httplib::Request&,
                                                                 httplib::Response& res) {
    // Each round lists the digest of its own main script, so a leftover of the old one could not
    // pass as current in round two.
    const std::string& main = lists->fetch_add(1) == 0 ? oldMain : newMain;
    res.set_content("Lua/Logic/LuaArtifact.lua|" + CommonUtils::MD5(std::string_view(main)) + tail,
                    "text/plain");
  });
  auto mains = std::make_shared<std::atomic<int>>(0);
  auto firstRound = std::make_shared<GatedBody>();
  server.Route("/VQN/TW/A/LuaScripts/Lua/Logic/LuaArtifact.lua",
               [=](const httplib::Request&, httplib::Response& res) {
                 if (mains->fetch_add(1) > 0) {
                   res.set_content(newMain, "text/plain");
                   return;
                 }
                 const size_t half = oldMain.size() / 2;
                 // The full length is announced up front, so a client holding one half knows that
                 // the body is not complete.
                 res.set_content_provider(
                     oldMain.size(), "application/octet-stream",
                     [firstRound, oldMain, half](size_t offset, size_t, httplib::DataSink& sink) {
                       if (offset == 0) {
                         sink.write(oldMain.data(), half);
                         std::lock_guard lock(firstRound->mutex);
                         firstRound->firstHalfSent = true;
                         // Returning true asks for another call, which arrives with offset equal
                         // to half and takes the path below.
                         return true;
                       }
                       firstRound->WaitOpen();
                       // Sent byte by byte, because the first writes to a closed connection can
                       // still be accepted into a buffer. The error shows on a later write, so one
                       // large write could wrongly count as delivered.
                       for (size_t i = offset; i < oldMain.size(); ++i) {
                         if (!sink.write(oldMain.data() + i, 1)) {
                           firstRound->Finish(GatedBody::Outcome::Dropped);
                           return false;
                         }
                       }
                       firstRound->Finish(GatedBody::Outcome::Delivered);
                       return true;
                     });
               });
  Serve("/VQN/TW/A/LuaScripts/Lua/Logic/Other.lua", other);
  StartScene();

  // The restart has to hit a download that is under way; any sooner and there might be no
  // connection to drop.
  ASSERT_TRUE(RunUntil(stepper, [&] { return firstRound->FirstHalfSent(); }));
  Artifact::Restart();
  // The second version request proves that the new round has begun, and it stays held until
  // secondRound is opened.
  ASSERT_TRUE(RunUntil(stepper, [&] { return versions->load() == 2; }));
  // The old download could finish now: its connection must be gone already.
  firstRound->Open();
  // Waits for either result, so a delivered body fails the next check with a clear value instead
  // of running out of frames.
  ASSERT_TRUE(
      RunUntil(stepper, [&] { return firstRound->Result() != GatedBody::Outcome::Pending; }));
  EXPECT_EQ(firstRound->Result(), GatedBody::Outcome::Dropped);

  secondRound->Open();
  ASSERT_TRUE(RunUntil(stepper, [] { return Artifact::state == Artifact::EState::HotfixRunning; }));
  // Only the new round wrote and asked for scripts.
  EXPECT_EQ(persistent.Read("Lua/Logic/LuaArtifact.lua"), newMain);
  // One request is the aborted download and one is the new round's.
  EXPECT_EQ(server.RequestCount("/VQN/TW/A/LuaScripts/Lua/Logic/LuaArtifact.lua"), 2);
  // The old round was stopped before it reached the second script, so the single request belongs
  // to the new one.
  EXPECT_EQ(server.RequestCount("/VQN/TW/A/LuaScripts/Lua/Logic/Other.lua"), 1);
  EXPECT_EQ(Artifact::startupError, "");
}

}  // namespace
