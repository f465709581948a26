// The downloader facade: forwarding to its driver, the guarded members, the pause and quit
// callbacks, and the hub's shipped-copy slot it binds.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bundles/asset_bundle_list.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/io/files.h"
#include "patch/asset_bundle_downloader.h"
#include "patch/tests/download_fixture.h"

namespace patch_test {
namespace {

using AssetBundleSystem::AssetBundleDownloader;
using AssetBundleSystem::Downloader;

// Wraps a task so that a test can see it finish: the flag is set only when the yielded inner task
// has run out and this coroutine is resumed. The bool must outlive the coroutine.
vorta::Enumerator Track(vorta::Enumerator task, bool* ended) {
  co_yield std::move(task);
  *ended = true;
}

using FacadeTest = DownloadTest;

TEST_F(FacadeTest, ForwardsToItsDriver) {
  AssetBundleDownloader& f = AssetBundleDownloader::Inst();
  ASSERT_TRUE(f.Ready());
  EXPECT_EQ(&AssetBundleDownloader::Inst(), &f);
  Downloader& d = *f.GetDownloader();

  // Byte counts are set on the driver and read through the facade as units of 1048576 bytes. The
  // half unit, 524288 bytes, would show up as 0 if the division were done in integers.
  d.mDownloadBytes = 3 * 1048576;
  d.mDownloadBytesAll = 1048576 / 2;
  EXPECT_DOUBLE_EQ(f.DownloadMB(), 3.0);
  EXPECT_DOUBLE_EQ(f.DownloadMBAll(), 0.5);
  // The second read must follow the changed field, so a value cached by the facade would fail
  // here.
  d.mDownloadBytes = 1048576 / 2;
  EXPECT_DOUBLE_EQ(f.DownloadMB(), 0.5);

  std::vector<eDownloadMessage> seen;
  f.SetOnMessage([&](eDownloadMessage m) { seen.push_back(m); });
  // Setting null must not remove the handler: the message sent next still has to reach the first
  // one, exactly once.
  f.SetOnMessage(nullptr);
  d.Message(eDownloadMessage::CheckFileFailed);
  EXPECT_EQ(seen, std::vector<eDownloadMessage>{eDownloadMessage::CheckFileFailed});
  EXPECT_TRUE(f.Error());

  // No package tool: counters 0, the switch reads false and ignores writes.
  f.SetStartUnpack(true);
  EXPECT_FALSE(f.StartUnpack());
  EXPECT_EQ(f.VerifyFilesCount() + f.MaxVerifyFilesCount() + f.UnpackCoroutineCount() +
                f.WaitingUnpackCoroutineCount(),
            0);
  f.SetNormalUnpackSpeed();
  f.CloseUnpackTool();

  // The swap clears the restart flag even when a listed copy is missing.
  const std::string folder = Folder("persistent") + "/AssetBundles";
  // No "_gone.vorta3d" is written next to the list, so the swap has nothing to move in and the
  // check has to report false.
  ASSERT_TRUE(WriteFile(folder + "/TempPatch.json", R"(["gone.vorta3d"])"));
  d.NeedToRestartGame = true;
  EXPECT_FALSE(f.CheckTempPatchedList());
  EXPECT_FALSE(f.NeedToRestartGame());
  EXPECT_EQ(AssetBundleSystem::AssetBundleBuildPipelineSettings::BUILT_IN_SHADER_NAME,
            "built_in_shaders");
}

TEST_F(FacadeTest, GuardedMembersDoNothingWithoutADriver) {
  vorta::SceneObject* obj = vorta::SceneObject::Create("no driver");
  // Creating the component directly, instead of going through Inst(), gives a facade without a
  // driver.
  AssetBundleDownloader* f = obj->CreateComponent<AssetBundleDownloader>();
  EXPECT_FALSE(f->Ready());
  // Real callbacks are passed here, so the empty getters below show that they were dropped and not
  // stored on the facade.
  f->SetOnMessage([](eDownloadMessage) {});
  f->SetOnProgress([](const std::string&, const std::string&, float) {});
  f->SetOnUnpackProgress([](const std::string&, const std::string&, float) {});
  EXPECT_FALSE(f->OnMessage());
  EXPECT_FALSE(f->OnProgress());
  EXPECT_FALSE(f->OnUnpackProgress());
  f->SetDownalodTitle("title");
  f->SetUnpackTitle("title");

  // Calls that need the driver log and end instead of reaching through a null one.
  EXPECT_FALSE(f->CheckTempPatchedList());
  // Lambdas without captures convert to plain function pointers, which lets calls with different
  // arguments share one table. Each call makes a fresh task for the loop below.
  const std::vector<std::pair<const char*, vorta::Enumerator (*)(AssetBundleDownloader&)>> tasks = {
      {"CheckDownloadSize", [](AssetBundleDownloader& a) { return a.CheckDownloadSize(1, 2); }},
      {"DownloadFileCacheInfo", [](AssetBundleDownloader& a) { return a.DownloadFileCacheInfo(); }},
      {"DownloadConfigTxt", [](AssetBundleDownloader& a) { return a.DownloadConfigTxt(); }},
      {"DownloadAsset", [](AssetBundleDownloader& a) { return a.DownloadAsset(255); }},
      {"DownloadPackage",
       [](AssetBundleDownloader& a) { return a.DownloadPackage({}, "", 255, false, true, 0); }}};
  for (const auto& [name, make] : tasks) {
    SCOPED_TRACE(name);
    bool ended = false;
    // The flag shows that the task ran to its end within two frames. A task that kept waiting for
    // a driver would leave it false.
    Settings::StartCoroutine(Track(make(*f), &ended));
    stepper.Frames(2);
    EXPECT_TRUE(ended);
  }
  // The direct call above and the five tasks must each have logged exactly one error, so a guard
  // that logs on every frame would fail too.
  for (const char* name : {"CheckTempPatchedList", "CheckDownloadSize", "DownloadFileCacheInfo",
                           "DownloadConfigTxt", "DownloadAsset", "DownloadPackage"}) {
    EXPECT_EQ(CountLines(eLogType::Error, std::string("AssetBundleDownloader.") + name +
                                              " called before Init: no downloader"),
              1u)
        << name;
  }
  // Nothing is expected of these calls except that the pause, resume and quit callbacks return
  // without a driver.
  stepper.player().SetPaused(true);
  stepper.player().SetPaused(false);
  stepper.player().Shutdown();  // the quit callback too
}

TEST_F(FacadeTest, PauseIsIgnoredAndQuitClosesThePackageTool) {
  AssetBundleDownloader& f = AssetBundleDownloader::Inst();
  Downloader& d = *f.GetDownloader();
  auto list = std::make_shared<AssetBundleSystem::AssetBundleList>();
  list->InitList(false);
  // One list object fills all three list parameters, as this test looks only at whether the tool
  // is open or closed.
  auto tool = std::make_shared<AssetSystem::RuntimePackageTools>(
      list, list, list, std::make_shared<std::vector<Downloader::Entry>>(), false, 0, false, true,
      false);
  d.SetUnpackTool(tool);
  tool->BeginUnpackProcess(Folder("packages"), Folder("persistent/AssetBundles"));
  // The process has to be open at this point, or the closed checks at the end would prove nothing.
  ASSERT_FALSE(tool->ProcessClosed());

  stepper.player().SetPaused(true);
  stepper.player().SetPaused(false);
  // After a pause and a resume the driver must hold the same tool, still running.
  EXPECT_EQ(d.UnpackTool(), tool);
  EXPECT_FALSE(tool->ProcessClosed());
  // With a tool attached the switch reads the tool's state, unlike the constant false that the
  // facade gives without one.
  EXPECT_TRUE(f.StartUnpack());

  // The platform's quit event comes after the behaviours' quit callbacks, before the scenes go.
  bool forgotten = false;
  // The driver is looked at inside the event because it may be gone once Shutdown returns; only
  // the captured bool is read afterwards.
  vorta::Platform::QuitEvent().Add([&] { forgotten = d.UnpackTool() == nullptr; });
  stepper.player().Shutdown();
  EXPECT_TRUE(forgotten);
  // The test's own shared_ptr keeps the tool alive after the driver has let go of it, so its final
  // state can still be read.
  EXPECT_TRUE(tool->ProcessClosed());
  EXPECT_TRUE(tool->QueueProcessClosed());
}

// Init binds the hub's shipped copy to a one-attempt local download.
TEST_F(FacadeTest, ShippedCopiesGoThroughTheDownloadUtility) {
  const std::string shipped = Folder("shipped") + "/FirstLoad/Android";
  const std::string folder = Folder("persistent") + "/AssetBundles";
  ASSERT_TRUE(WriteFile(shipped + "/Manifest.bytes", "shipped list"));
  // An older file at the destination makes the first copy prove that it replaces content, not
  // merely that it creates a file.
  ASSERT_TRUE(WriteFile(folder + "/temp.manifest.bytes", "older copy"));
  // Called for its side effect: the shipped-copy slot has to be bound before CopyFromShipped is
  // used.
  AssetBundleDownloader::Inst();

  bool ended = false;
  // The source and destination names differ: Manifest.bytes is read from the shipped folder and
  // stored as temp.manifest.bytes.
  Settings::StartCoroutine(
      Track(Settings::CopyFromShipped(folder, "Manifest.bytes", false, {}, "temp.manifest.bytes"),
            &ended));
  ASSERT_TRUE(Drive([&] { return ended; }));
  EXPECT_EQ(*vorta::io::ReadAllText(folder + "/temp.manifest.bytes"), "shipped list");
  // This log line shows that the copy went through the download path and names the shipped file as
  // its source.
  EXPECT_TRUE(HasLine("Download file:" + shipped + "/Manifest.bytes"));

  // A missing shipped file: one attempt, the destination as it was, nothing staged left.
  ended = false;
  // Earlier log lines are dropped so that the retry check covers the second copy alone.
  lines.clear();
  Settings::StartCoroutine(
      Track(Settings::CopyFromShipped(folder, "Missing.bytes", false, {}, "temp.manifest.bytes"),
            &ended));
  // The task has to end even though its source is missing, so a failure must not leave the caller
  // waiting.
  ASSERT_TRUE(Drive([&] { return ended; }));
  EXPECT_FALSE(HasLine("Retry Count:"));
  // The text from the first copy must survive, which shows that the destination is not cleared
  // before the new content has arrived.
  EXPECT_EQ(*vorta::io::ReadAllText(folder + "/temp.manifest.bytes"), "shipped list");
  EXPECT_FALSE(vorta::io::FileExists(folder + "/temp.manifest.bytes.temp"));
}

}  // namespace
}  // namespace patch_test
