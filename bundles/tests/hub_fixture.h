#pragma once
// The hub on known values for one test: default slots, the thread snapshot on test folders and
// the Android platform, the facade slots on a test content root, debug output on (the hub logs
// through D) and the engine log captured. Everything is put back afterwards.
#include <gtest/gtest.h>

#include <string>

#include "app/threads/thread_application.h"
#include "app/debug_log/d.h"
#include "bundles/settings.h"
#include "engine/core/platform.h"
#include "testing/log_capture.h"

namespace bundles_test {

inline constexpr const char* kRoot = "https://cdn.test/VQN/TW/";
inline constexpr const char* kOriginalRoot = "https://origin.test/VQN/TW/";

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    artifact::bundles::RestoreHubDefaults();
    using Kestrune::Utilities::ThreadApplication;
    ThreadApplication::SetPersistentDataPath("/data/files");
    ThreadApplication::SetStreamingAssetsPath("/app/shipped");
    ThreadApplication::SetDataPath("/app/data");
    ThreadApplication::SetIsEditor(false);
    ThreadApplication::SetPlatform(static_cast<int>(vorta::PlatformId::Android));
    auto& facade = AssetSystem::Settings::ResourceFacade;
    facade.SiteRoot = [] { return std::string(kRoot); };
    facade.OriginalSiteRoot = [] { return std::string(kOriginalRoot); };
    facade.DataVersion = [this] { return version; };
    facade.SetDataVersion = [this](std::string v) { version = std::move(v); };
    facade.BuildScenes = [] { return std::string("Assets/01.Scenes/Main.vorta"); };
    facade.CacheServerAddress = [] { return std::string("10.0.0.9"); };
    was_debug_ = D::IsDebugMode();
    D::SetDebugMode(true);
  }
  void TearDown() override {
    D::SetDebugMode(was_debug_);
    artifact::bundles::RestoreHubDefaults();
  }

  std::string version = "1.0.0.5";
  testing_support::LogCapture log;

 private:
  bool was_debug_ = false;
};

}  // namespace bundles_test
