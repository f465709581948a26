// The bundle list check over the demo's packed shipped folder: a first start with a fresh
// persistent folder copies the shipped list, the Loader is initialised from it and the demo
// asset loads by its short name from the bundle read in place.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/debug_log/d.h"
#include "app/resource_startup.h"
#include "app/threads/thread_application.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_system.h"
#include "bundles/file_cache_info.h"
#include "bundles/gimpl.h"
#include "bundles/load_state.h"
#include "bundles/settings.h"
#include "client/startup.h"
#include "engine/assets/bundle.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

using AssetSystem::Settings;
using Kestrune::Utilities::ThreadApplication;
using vorta::LogLevel;

vorta::Enumerator Track(vorta::Enumerator task, bool* ended) {
  co_yield std::move(task);
  *ended = true;
}

class DemoBundleCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    client::InstallServices("");
    artifact::bundles::RestoreHubDefaults();
    ThreadApplication::SetPersistentDataPath(persistent.str());
    ThreadApplication::SetStreamingAssetsPath(ARTIFACT_DEMO_SHIPPED);
    ThreadApplication::SetIsEditor(false);
    ThreadApplication::SetPlatform(static_cast<int>(vorta::PlatformId::Android));
    was_debug_ = D::IsDebugMode();
    D::SetDebugMode(true);
    stepper.Start();
  }
  void TearDown() override {
    AssetBundleMonitor::DestroyInst(true);
    AssetBundleLoader::DestroyInst();
    AssetSystem::AssetBundleSystemFactory::SetSystem(nullptr);
    vorta::Bundle::CloseAll(true);
    vorta::AssetStore::DestroyAll();
    D::SetDebugMode(was_debug_);
    artifact::bundles::RestoreHubDefaults();
    artifact::ResourceStartup::Install(nullptr);
  }

  // Runs the task on the hub's runner until it ends; false when it did not end in time.
  bool Run(vorta::Enumerator task) {
    bool ended = false;
    Settings::StartCoroutine(Track(std::move(task), &ended));
    for (int i = 0; i < 3000 && !ended; ++i) {
      stepper.Frames(1);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ended;
  }

  // The seconds logged after `prefix`, which must start exactly one log line; -1 without one.
  double Seconds(const std::string& prefix) {
    double seconds = -1;
    int lines = 0;
    for (const auto& entry : log.Entries()) {
      if (entry.level == LogLevel::Log && entry.message.starts_with(prefix)) {
        ++lines;
        seconds = std::stod(entry.message.substr(prefix.size()));
      }
    }
    EXPECT_EQ(lines, 1) << prefix;
    return seconds;
  }

  testing_support::TempDir persistent;
  testing_support::FrameStepper stepper;
  testing_support::LogCapture log;

 private:
  bool was_debug_ = false;
};

TEST_F(DemoBundleCheck, FirstStartCopiesTheListAndLoadsTheDemoAsset) {
  const std::string shippedList = Settings::Get(eVarFlag::StreamingAssetsPath) + "/Manifest.bytes";
  ASSERT_TRUE(vorta::io::FileExists(shippedList)) << shippedList;
  const std::string folder = Settings::Get(eVarFlag::AssetBundleFilesPath);
  ASSERT_FALSE(std::filesystem::exists(folder));

  AssetBundleLoader& front = AssetBundleLoader::Inst();
  ASSERT_TRUE(Run(front.CheckManifest(false)));
  EXPECT_TRUE(front.FirstDownload);
  EXPECT_EQ(vorta::io::ReadAllText(folder + "/Manifest.bytes"),
            vorta::io::ReadAllText(shippedList));
  const auto list = AssetSystem::GImpl::FromJsonFormatTxtFile<AssetBundleSystem::AssetBundleList>(
      std::optional<std::string>(shippedList));
  ASSERT_TRUE(list);
  EXPECT_EQ(front.LocalListMD5(), AssetBundleSystem::FileCacheInfo::GetMD5(*list));

  ASSERT_TRUE(Run(front.InitializeData(false)));
  EXPECT_TRUE(front.Done);
  // Elapsed seconds from the task's stopwatch, the end not before the beginning.
  const double begin = Seconds("Loader: Initialize Begin t:");
  const double finished = Seconds("Loader: Finished t:");
  EXPECT_GE(begin, 0.0);
  EXPECT_GE(finished, begin);
  EXPECT_EQ(front.Map("DemoGreeting"), "assets/resourcesbuild/demo/demogreeting.txt");

  LoadState state;
  state.Reset();
  Settings::StartCoroutine(front.LoadAssetAsync<vorta::TextAsset>("DemoGreeting", state));
  ASSERT_TRUE(stepper.RunUntil([&] { return state.Completed; }, 100));
  ASSERT_EQ(state.Result, eLoadMessage::Success);
  auto* text = dynamic_cast<vorta::TextAsset*>(state.Asset.GetOrNull());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(), "greeting from the shipped data");
  // Read in place: the bundle was not copied into the persistent folder.
  EXPECT_FALSE(vorta::io::FileExists(folder + "/greeting.vorta3d"));
}

}  // namespace
