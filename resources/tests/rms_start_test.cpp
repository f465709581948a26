// RMS::OnStart's patch side: the downloader facade, the download listener, the size sink, and
// the swap of in-use bundle copies in the first start only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "app/entry/artifact.h"
#include "app/resource_startup.h"
#include "app/threads/thread_application.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_system.h"
#include "bundles/settings.h"
#include "engine/core/scene_object.h"
#include "engine/io/files.h"
#include "patch/asset_bundle_downloader.h"
#include "patch/download_size_sink.h"
#include "resources/kr_resource.h"
#include "resources/resource_startup_impl.h"
#include "resources/rms.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleDownloader;
using AssetSystem::Settings;
using Kestrune::Utilities::ThreadApplication;

// Runs the start against a temporary data folder and counts the coroutines it launches. The count
// is how the tests notice a second download listener, which would leave no other trace here.
class RmsStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    D::SetDebugMode(true);
    oldPersistent_ = ThreadApplication::persistentDataPath();
    ThreadApplication::SetPersistentDataPath(persistent.str());
    stepper.Start();
    // The starter in place is copied before it is replaced, so the wrapper can forward to it and
    // counted tasks still run. The wrapper captures the fixture and must not be called after it is
    // gone.
    const Settings::StartCoroutineFunc start = Settings::StartCoroutine;
    Settings::StartCoroutine = [this, start](vorta::Enumerator task) {
      ++tasksStarted;
      return start(std::move(task));
    };
  }
  void TearDown() override {
    D::SetDebugMode(false);
    AssetBundleMonitor::DestroyInst(true);
    AssetBundleLoader::DestroyInst();
    AssetSystem::AssetBundleSystemFactory::SetSystem(nullptr);
    artifact::bundles::RestoreHubDefaults();
    ThreadApplication::SetPersistentDataPath(oldPersistent_);
  }

  std::string Bundles() const { return persistent.str() + "/AssetBundles"; }
  // A failed write marks the test as failed but returns only from this helper, so the test body
  // still runs on.
  void Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(Bundles());
    ASSERT_TRUE(vorta::io::WriteAllText(Bundles() + "/" + name, text));
  }
  std::string Read(const std::string& name) const {
    // The placeholder makes a missing file differ from each expected text and shows up readably in
    // the failure message.
    return vorta::io::ReadAllText(Bundles() + "/" + name).value_or("(none)");
  }

  testing_support::LogCapture capture;
  testing_support::TempDir persistent;
  testing_support::FrameStepper stepper;
  int tasksStarted = 0;

 private:
  std::string oldPersistent_;
};

TEST_F(RmsStartTest, TheFirstStartSwapsInUseCopiesAndARestartDoesNot) {
  Write("a.vorta3d", "old a");
  Write("_a.vorta3d", "new a");
  // The list holds the final name, while the waiting copy carries the same name with a leading
  // underscore. The swap puts _a.vorta3d in the place of a.vorta3d.
  Write("TempPatch.json", R"(["a.vorta3d"])");
  RMS::OnStart();
  // Swapped before the start returns, so before any list is read or bundle opened.
  EXPECT_FALSE(AssetBundleLoader::Inst().IsInited());
  EXPECT_EQ(Read("a.vorta3d"), "new a");
  EXPECT_FALSE(vorta::io::FileExists(Bundles() + "/_a.vorta3d"));
  EXPECT_FALSE(vorta::io::FileExists(Bundles() + "/TempPatch.json"));
  // The address is kept so that the restart can be shown to reuse this very object, not just one
  // of the same type.
  AssetBundleDownloader* facade = &AssetBundleDownloader::Inst();
  EXPECT_TRUE(facade->Ready());
  EXPECT_EQ(tasksStarted, 1);  // the download listener

  // A restart reruns the start: no second facade, no second listener, no swap.
  Write("b.vorta3d", "old b");
  Write("_b.vorta3d", "new b");
  Write("TempPatch.json", R"(["b.vorta3d"])");
  stepper.Frames(2);
  RMS::OnStart();
  EXPECT_EQ(&AssetBundleDownloader::Inst(), facade);
  EXPECT_EQ(vorta::SceneObject::FindAllOfType<AssetBundleDownloader>(true).size(), 1u);
  EXPECT_EQ(tasksStarted, 1);
  // The second pair was set up exactly like the first, so its untouched files and list show that
  // the swap belongs to the first start alone.
  EXPECT_EQ(Read("b.vorta3d"), "old b");
  EXPECT_EQ(Read("_b.vorta3d"), "new b");
  EXPECT_TRUE(vorta::io::FileExists(Bundles() + "/TempPatch.json"));
  // No swap was tried, so no failure to swap may be reported either.
  EXPECT_FALSE(capture.Contains("could be swapped in"));
}

TEST_F(RmsStartTest, AMissingInUseCopyIsLoggedAsAnError) {
  Write("a.vorta3d", "old a");
  Write("TempPatch.json", R"(["a.vorta3d"])");
  RMS::OnStart();
  EXPECT_EQ(capture.Count(vorta::LogLevel::Error,
                          "RMS.OnStart: not every in-use bundle copy could be swapped in"),
            1u);
  // The list is deleted even though its copy was missing, so a later start does not try the same
  // swap again.
  EXPECT_FALSE(vorta::io::FileExists(Bundles() + "/TempPatch.json"));
}

TEST_F(RmsStartTest, AMissingInUseCopyDropsTheBundleList) {
  Write("a.vorta3d", "old a");
  // Apart from this file the setup is that of the missing copy above. An incomplete swap takes the
  // bundle list away along with TempPatch.json.
  Write("Manifest.bytes", "{}");
  Write("TempPatch.json", R"(["a.vorta3d"])");
  RMS::OnStart();
  EXPECT_FALSE(vorta::io::FileExists(Bundles() + "/Manifest.bytes"));
}

// Two starts in a row, then the entry object's restart running the resource start again.
TEST_F(RmsStartTest, StartsAndARestartMakeEachPieceOnceAndSwapOnce) {
  Write("a.vorta3d", "old a");
  Write("_a.vorta3d", "new a");
  Write("TempPatch.json", R"(["a.vorta3d"])");
  artifact::resources::InstallResourceStartup();
  RMS::OnStart();
  // This pair is laid out after the first start and has to survive both the second start and the
  // entry object's restart, as the checks at the end confirm.
  Write("b.vorta3d", "old b");
  Write("_b.vorta3d", "new b");
  Write("TempPatch.json", R"(["b.vorta3d"])");
  RMS::OnStart();
  // Both addresses are taken before the entry object exists, so they show whether its two passes
  // through the resource start replaced anything.
  AssetBundleLoader* front = &AssetBundleLoader::Inst();
  AssetBundleDownloader* facade = &AssetBundleDownloader::Inst();

  Artifact::ResetStatics();
  vorta::SceneObject::Create("Artifact")->CreateComponent<Artifact>();
  // Reaching this state means that the entry object has got as far as the resource start. The same
  // wait after Restart makes sure that it ran through there a second time.
  ASSERT_TRUE(
      stepper.RunUntil([] { return Artifact::state == Artifact::EState::RMSInitializing; }));
  Artifact::Restart();
  ASSERT_TRUE(
      stepper.RunUntil([] { return Artifact::state == Artifact::EState::RMSInitializing; }));

  EXPECT_EQ(&AssetBundleLoader::Inst(), front);
  EXPECT_EQ(front->Monitor(), &AssetBundleMonitor::Inst());
  EXPECT_EQ(vorta::SceneObject::FindAllOfType<AssetBundleMonitor>(true).size(), 1u);
  EXPECT_EQ(&AssetBundleDownloader::Inst(), facade);
  EXPECT_EQ(vorta::SceneObject::FindAllOfType<AssetBundleDownloader>(true).size(), 1u);
  EXPECT_EQ(tasksStarted, 1) << "one download listener";
  // The value is put into the config after the starts, so the sink has to be connected to the
  // config to report 7.
  KRConfig::Instance().Deserilize(R"({"AssetBundleNum":7})");
  ASSERT_NE(artifact::patch::DownloadSizeSink::Current(), nullptr);
  EXPECT_EQ(artifact::patch::DownloadSizeSink::Current()->AssetBundleNum(), 7);
  KRConfig::Instance().Deserilize("{}");
  EXPECT_EQ(Read("a.vorta3d"), "new a");
  EXPECT_EQ(Read("b.vorta3d"), "old b") << "no second swap";
  EXPECT_EQ(Read("_b.vorta3d"), "new b");
  // The entry object's state, the resource state and the installed startup are static and would
  // carry over into the next test.
  Artifact::ResetStatics();
  KRResource::ResetStatics();
  artifact::ResourceStartup::Install(nullptr);
}

// The editor path sets up the loader with its monitor but no downloader. With no downloader there
// is no listener to start either, so the task count stays at zero.
TEST_F(RmsStartTest, TheEditorStartMakesNoDownloader) {
  RMS::OnAwake();
  RMS::EditorOnStart();
  EXPECT_NE(AssetBundleLoader::Inst().Monitor(), nullptr);
  EXPECT_TRUE(vorta::SceneObject::FindAllOfType<AssetBundleDownloader>(true).empty());
  EXPECT_EQ(tasksStarted, 0);
  EXPECT_FALSE(RMS::LoadLocalData());
}

}  // namespace
