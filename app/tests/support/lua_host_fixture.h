#pragma once
// A Lua host on a running player, with temporary shipped and persistent folders and scripts
// enciphered under the build's script key. Shared by the Lua host tests.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "app/config/project_setting.h"
#include "app/crypto/crypt_utils.h"
#include "app/lua_host/lua.h"
#include "app/resource_startup.h"
#include "app/tests/support/test_support.h"
#include "engine/core/main_thread.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "testing/frame_stepper.h"
#include "testing/http_wait.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace app_test {

// Resource start-up double: says whether updates are on and runs a scripted update.
class FakeStartup : public artifact::ResourceStartup {
 public:
  bool enableUpdate = false;
  // Set: the update ends with onFailed(failReason) instead of onDone.
  std::string failReason;
  int updates = 0;

  void OnStart() override {}
  void Initialize() override {}
  bool initialized() const override { return true; }
  bool EnableUpdateData() const override { return enableUpdate; }
  int32_t AssetBundleNum() const override { return 0; }
  vorta::Enumerator UpdateLuaScripts(DoneHandler onDone, FailedHandler onFailed) override {
    ++updates;
    return Update(std::move(onDone), std::move(onFailed), failReason);
  }

 private:
  // Ends two frames later, as a download would.
  static vorta::Enumerator Update(DoneHandler onDone, FailedHandler onFailed, std::string fail) {
    co_yield nullptr;
    co_yield nullptr;
    if (fail.empty()) {
      onDone();
    } else {
      onFailed(fail);
    }
  }
};

inline std::string Encipher(const std::string& script) {
  auto bytes = CryptUtils::EnCrypt(Bytes(script), ProjectSetting::Project_EnCrypt_Key(),
                                   ProjectSetting::Project_EnCrypt_IV());
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class LuaHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stepper.Start();
    vorta::Platform::SetShippedDataFolder(shipped.str());
    vorta::Platform::SetPersistentDataFolder(persistent.str());
    auto fake = std::make_unique<FakeStartup>();
    startup = fake.get();
    artifact::ResourceStartup::Install(std::move(fake));
    Lua::initialized = false;
    Lua::luaMainScriptName = "LuaArtifact";
    host = vorta::SceneObject::Create("Lua")->CreateComponent<Lua>();
  }

  void TearDown() override {
    Lua::Teardown();
    Lua::initialized = false;
    artifact::ResourceStartup::Install(nullptr);
  }

  // An enciphered script below the persistent folder "Lua" (module name without ".lua").
  void WriteScript(const std::string& module, const std::string& source) {
    persistent.Write("Lua/" + module + ".lua", Encipher(source));
  }

  // Runs frames until `done` holds, giving the HTTP thread time between frames when it has
  // nothing to hand over yet; false after 60 s of real time.
  bool RunUntil(const std::function<bool()>& done) {
    return testing_support::RunFramesUntil(stepper, done);
  }

  DebugSwitch debug{true};
  testing_support::LogCapture quiet;  // keeps the debug logs off the console
  testing_support::FrameStepper stepper;
  testing_support::TempDir shipped;
  testing_support::TempDir persistent;
  FakeStartup* startup = nullptr;
  Lua* host = nullptr;
};

}  // namespace app_test
