// The entry object's start-up chain over the real resource start-up and an HTTPS content
// server: an automatic restart waits for its own version check and configuration download.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/entry/artifact.h"
#include "app/lua_host/lua.h"
#include "app/resource_startup.h"
#include "app/tests/support/lua_host_fixture.h"
#include "app/utils/common_utils.h"
#include "app/threads/thread_application.h"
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

class StartupRestartTest : public resources_test::ContentServerTest {
 protected:
  void SetUp() override {
    ContentServerTest::SetUp();
    Artifact::ResetStatics();
    Artifact::restartBackoff = 1;
    Lua::initialized = false;
    Lua::luaMainScriptName = "LuaArtifact";
    artifact::resources::InstallResourceStartup();
    logToken = vorta::EngineLog::Subscribe([this](const std::string& message, const std::string&,
                                                  vorta::LogLevel) { log.push_back(message); });
    vorta::EngineLog::SetConsoleEcho(false);
  }
  void TearDown() override {
    vorta::EngineLog::Unsubscribe(logToken);
    vorta::EngineLog::SetConsoleEcho(true);
    Lua::Teardown();
    Lua::initialized = false;
    artifact::ResourceStartup::Install(nullptr);
    Artifact::ResetStatics();
    ContentServerTest::TearDown();
  }

  // Index of the nth log line with exactly this text; -1 when none.
  int Line(const std::string& text, int nth = 0) const {
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i] == text && nth-- == 0) return static_cast<int>(i);
    }
    return -1;
  }

  testing_support::FrameStepper stepper;
  testing_support::TempDir shipped, persistent;
  int logToken = 0;
  std::vector<std::string> log;
};

TEST_F(StartupRestartTest, ARestartWaitsForThisRoundsConfiguration) {
  Serve("/VQN/TW/ResourcePath_ANDROID.dat", R"([{"ExeVer":"1.0.6","DataVer":"A"}])");
  // Updates on in the first round (the script update then fails), off from the second on.
  auto configs = std::make_shared<std::atomic<int>>(0);
  server.Route("/VQN/TW/A/ResourcesAndroid/config.txt", [configs](const httplib::Request&,
                                                                  httplib::Response& res) {
    const bool first = configs->fetch_add(1) == 0;
    res.set_content(first ? R"({"EnableUpdateData":true})" : R"({"EnableUpdateData":false})",
                    "text/plain");
  });
  persistent.Write("Lua/Logic/LuaArtifact.lua",
                   app_test::Encipher("LuaArtifact = {}\n"
                                      "function LuaArtifact.Initialize() end\n"
                                      "function LuaArtifact.Update() end\n"));
  vorta::Platform::SetPersistentDataFolder(persistent.str());
  vorta::Platform::SetShippedDataFolder(shipped.str());
  stepper.Start([](vorta::Scene& scene) {
    scene.CreateObject("Artifact")->CreateComponent<Artifact>();
    scene.CreateObject("Lua")->CreateComponent<Lua>();
  });
  Kestrune::Utilities::ThreadApplication::SetPlatform(vorta::Platform::PlatformNumber());

  RunUntil(stepper, [] { return Artifact::state == Artifact::EState::HotfixRunning; });
  ASSERT_EQ(Artifact::state, Artifact::EState::HotfixRunning);
  EXPECT_EQ(configs->load(), 2);
  const int second_config = Line("EnableUpdateData:False AssetBundleNum:0  ");
  const int second_lua = Line("LuaInitializing", 1);
  ASSERT_GE(Line("EnableUpdateData:True AssetBundleNum:0  "), 0);
  ASSERT_GE(second_config, 0);
  ASSERT_GE(second_lua, 0);
  EXPECT_LT(second_config, second_lua);
  EXPECT_TRUE(Lua::initialized);
  EXPECT_EQ(Artifact::startupError, "");
}

TEST_F(StartupRestartTest, UpdatedScriptsStartTheStateAndAFailedOneIsRetriedAlone) {
  Serve("/VQN/TW/ResourcePath_ANDROID.dat", R"([{"ExeVer":"1.0.6","DataVer":"A"}])");
  Serve("/VQN/TW/A/ResourcesAndroid/config.txt", R"({"EnableUpdateData":true})");
  const std::string main = app_test::Encipher(
      "LuaArtifact = { other = require('Logic/Other').name }\n"
      "function LuaArtifact.Initialize() end\n"
      "function LuaArtifact.Update() end\n");
  const std::string other = app_test::Encipher("return { name = 'other' }\n");
  Serve("/VQN/TW/A/LuaScripts/LuaScriptPathList.txt",
        "Lua/Logic/LuaArtifact.lua|" + CommonUtils::MD5(std::string_view(main)) +
            "\r\nLua/Logic/Other.lua|" + CommonUtils::MD5(std::string_view(other)) + "\r\n");
  Serve("/VQN/TW/A/LuaScripts/Lua/Logic/LuaArtifact.lua", main);
  auto good = std::make_shared<std::atomic<bool>>(false);
  server.Route("/VQN/TW/A/LuaScripts/Lua/Logic/Other.lua",
               [good, other](const httplib::Request&, httplib::Response& res) {
                 res.set_content(*good ? other : std::string("tampered"), "text/plain");
               });
  vorta::Platform::SetPersistentDataFolder(persistent.str());
  vorta::Platform::SetShippedDataFolder(shipped.str());
  stepper.Start([](vorta::Scene& scene) {
    scene.CreateObject("Artifact")->CreateComponent<Artifact>();
    scene.CreateObject("Lua")->CreateComponent<Lua>();
  });
  Kestrune::Utilities::ThreadApplication::SetPlatform(vorta::Platform::PlatformNumber());

  ASSERT_TRUE(RunUntil(stepper, [] { return !Artifact::startupError.empty(); }));
  EXPECT_NE(Artifact::startupError.find("Other.lua"), std::string::npos) << Artifact::startupError;
  EXPECT_EQ(persistent.Read("Lua/Logic/LuaArtifact.lua"), main);
  EXPECT_FALSE(std::filesystem::exists(persistent / "Lua/Logic/Other.lua"));
  EXPECT_FALSE(Lua::initialized);

  *good = true;
  RunUntil(stepper, [] { return Artifact::state == Artifact::EState::HotfixRunning; });
  ASSERT_EQ(Artifact::state, Artifact::EState::HotfixRunning);
  EXPECT_EQ(server.RequestCount("/VQN/TW/A/LuaScripts/Lua/Logic/LuaArtifact.lua"), 1);
  EXPECT_EQ(server.RequestCount("/VQN/TW/A/LuaScripts/Lua/Logic/Other.lua"), 2);
  EXPECT_EQ(persistent.Read("Lua/Logic/Other.lua"), other);
  EXPECT_TRUE(Lua::initialized);
  EXPECT_EQ(Artifact::startupError, "");
}

}  // namespace
