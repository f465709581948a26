// The bundle update tasks of RMS and KRResource over the real downloader and loader: the
// disabled and unchanged roads, the failures that stop an update, the outcome check's order,
// the full update, the list reset and a list that could not be trusted after a failed swap.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/debug_log/d.h"
#include "app/entry/scene_load_script.h"
#include "app/resource_startup.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/gimpl.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"
#include "patch/asset_bundle_downloader.h"
#include "resources/kr_resource.h"
#include "resources/resource_startup_impl.h"
#include "resources/rms.h"
#include "resources/rms_global.h"
#include "resources/tests/update_drivers_fixture.h"

namespace resources_test {
namespace {

using AssetBundleSystem::AssetBundleDownloader;

TEST_F(UpdateDriversTest, WithUpdatesOffTheServerIsNeverAskedAndTheListIsReloaded) {
  // Undoes the fixture's debug mode, so the message checks at the end separate output that ignores
  // the switch from output that stays away.
  D::SetDebugMode(false);
  KRConfig::Instance().Deserilize(R"({"EnableUpdateData":false})");
  WriteLocalV1();
  // A newer tree is published on purpose: the request count of 0 then shows that the tasks did not
  // ask, not that there was nothing to find.
  ServeV2();
  RMS::OnStart();
  ASSERT_TRUE(Road());
  EXPECT_EQ(secure.RequestCount(), 0);
  EXPECT_TRUE(KRResource::instance().DownloadAndReloadCompleted);
  EXPECT_TRUE(RMS::mLoaded);
  EXPECT_EQ(LoadText("Greeting"), "hello v1");
  // Through KRResource.Log: printed whatever the debug switch.
  EXPECT_EQ(quiet.Count(vorta::LogLevel::Log, "Not EnableUpdateData!!"), 1u);
  EXPECT_FALSE(quiet.Contains("DownloadAndReloadCompleted"));
}

TEST_F(UpdateDriversTest, EqualDigestsKeepTheFlagsAndTheLoadedList) {
  D::SetDebugMode(false);
  // The saved list is the server's own, so its digest equals the one the list check fetches.
  WriteLocal(ServerV2(), {{"greet", greet2.bytes}, {"same", same.bytes}, {"extra", extra.bytes}});
  ServeV2();
  RMS::OnStart();
  ASSERT_TRUE(RunConfirming(KRResource::instance().CheckManifestTask()));
  ASSERT_TRUE(RunConfirming(RMS::StartLoad()));
  ASSERT_TRUE(RMS::mLoaded);
  const size_t reloads = ListReads();
  // A flag is raised before the update to show what becomes of it: the equal-digest road returns
  // without resetting the version state.
  RMS::NetworkError();

  ASSERT_TRUE(RunConfirming(KRResource::instance().DownloadAndLoadAssetsTask(65535)));
  EXPECT_TRUE(KRResource::instance().DownloadAndReloadCompleted);
  EXPECT_EQ(quiet.Count(vorta::LogLevel::Log, "Not Need download!!"), 1u);
  EXPECT_TRUE(RMS::ExistError(EVersionState::NetworkError)) << "no flag is cleared";
  EXPECT_TRUE(RMS::mLoaded);
  EXPECT_EQ(ListReads(), reloads) << "the loaded list is not read again";
  EXPECT_EQ(secure.RequestCount(DigestPath()), 1);
  EXPECT_EQ(secure.RequestCount(ServerListPath()), 0);
}

TEST_F(UpdateDriversTest, ANetworkFailureStopsBeforeTheCallbackAndLeavesTheListUnloaded) {
  WriteLocalV1();
  ServeV2();
  // The digest arrives intact and differs from the local list's, so the update starts and then
  // fails on the list itself.
  secure.CutShort(ServerListPath(), patch_test::JsonOf(ServerV2()), 10);
  CountSaveDataErrors();
  RMS::OnStart();
  // Set by hand so that the false read at the end is the work of the failed update and not the
  // starting value.
  RMS::mLoaded = true;
  ASSERT_TRUE(Road());
  EXPECT_FALSE(KRResource::instance().DownloadAndReloadCompleted);
  EXPECT_EQ(saveDataErrors, 1);
  EXPECT_TRUE(KRResource::IsDownloadError(false));
  EXPECT_TRUE(KRResource::IsNetworkError());
  EXPECT_FALSE(RMS::mLoaded);
  EXPECT_TRUE(quiet.Contains("網路錯誤，無法下載"));
  EXPECT_FALSE(quiet.Contains("AssetBundleDownloader.Inst.NeedToRestartGame"));
  EXPECT_EQ(ReadBundle("greet"), greet1.bytes);
}

TEST_F(UpdateDriversTest, ADigestThatDoesNotMatchTheServerListIsAChecksumError) {
  WriteLocalV1();
  ServeV2();
  // Written after ServeV2, whose Publish would otherwise overwrite it. KindPath with an empty kind
  // starts with a slash, which substr(1) drops before the root is put in front.
  content.Write("VQN/TW/" + KindPath("", patch_test::kVersion, "AssetBundle").substr(1) +
                    "ManifestCache.json",
                R"({"MD5":"AAAAAAAAAAAAAAAAAAAAAA==","Version":"1.0.3"})");
  CountSaveDataErrors();
  RMS::OnStart();
  ASSERT_TRUE(Road());
  // The digest is well formed but belongs to neither list: it differs from the local one, so the
  // update starts, and the list then downloaded does not match it.
  EXPECT_TRUE(RMS::ExistError(EVersionState::ChecksumError));
  EXPECT_EQ(quiet.Count("File checksum error!"), 1u) << "the task's IsChecksumError call";
  EXPECT_EQ(saveDataErrors, 1);
  EXPECT_FALSE(KRResource::instance().DownloadAndReloadCompleted);
  EXPECT_EQ(ReadBundle("greet"), greet1.bytes);
}

TEST_F(UpdateDriversTest, AnUnpackFailureStopsTheUpdate) {
  WriteLocalV1();
  ServeV2();
  // The package list names a second bundle that its file does not hold: the package is refused.
  const std::string listPath =
      (content.path() / "VQN/TW" / KindPath("", patch_test::kVersion, "BasePackage").substr(1) /
       "Package.json")
          .string();
  vorta::io::OrderedJson packages =
      vorta::io::OrderedJson::parse(*vorta::io::ReadAllText(listPath));
  // Bundles and MD5 run in parallel, so both get an entry. The list now names two bundles, greet
  // and same, while the package file still holds one, and the unpacking stops on the count.
  packages["Packages"][0]["Bundles"].push_back("same");
  packages["Packages"][0]["MD5"].push_back(*same.info->MD5());
  ASSERT_TRUE(vorta::io::WriteAllText(listPath, packages.dump(2)));
  CountSaveDataErrors();
  RMS::OnStart();
  ASSERT_TRUE(Road());
  EXPECT_TRUE(HasLine("Wrong Bundles Count"));
  EXPECT_TRUE(KRResource::IsUnknownError());
  EXPECT_EQ(saveDataErrors, 1);
  EXPECT_FALSE(KRResource::instance().DownloadAndReloadCompleted);
  EXPECT_FALSE(RMS::mLoaded);
}

TEST_F(UpdateDriversTest, WithoutTheServersDigestNoCatalogUpdateStarts) {
  WriteLocalV1();
  ServeV2();
  // The digest's response breaks off, so the list check ends without a remote MD5 and the update
  // has nothing to compare with.
  secure.CutShort(DigestPath(), "{\"MD5\":\"x\"}", 3);
  CountSaveDataErrors();
  RMS::OnStart();
  ASSERT_TRUE(Road());
  EXPECT_FALSE(RMS::GetRemoteListMD5());
  EXPECT_TRUE(RMS::ExistError(EVersionState::DownloadFileError));
  EXPECT_TRUE(KRResource::IsDownloadError(false));
  EXPECT_EQ(saveDataErrors, 1);
  EXPECT_FALSE(KRResource::instance().DownloadAndReloadCompleted);
  EXPECT_EQ(secure.RequestCount(ServerListPath()), 0);
  EXPECT_TRUE(quiet.Contains("DownloadAndLoadAssets: no bundle list digest from the server"));
}

// A catalog update that changes nothing, with the flags of each row set beforehand.
TEST_F(UpdateDriversTest, TheOutcomeCheckStopsAtTheFirstFlagInOrder) {
  // Both sides hold the same list and files, so no row fails by itself and the outcome depends on
  // the flags set in the loop.
  WriteLocal(ServerV2(), {{"greet", greet2.bytes}, {"same", same.bytes}, {"extra", extra.bytes}});
  ServeV2();
  RMS::OnStart();
  AssetBundleSystem::Downloader& driver = *AssetBundleDownloader::Inst().GetDownloader();
  // The update needs the server's digest before it will start, so it is fetched once ahead of the
  // rows.
  ASSERT_TRUE(RunConfirming(RMS::DownloadFileCacheInfo()));
  // These bits belong to the test alone. Going down the rows, the lowest flag still set is
  // dropped: 31 is all five, 30 loses kDownload, 28 kCancel, 24 kChecksum, 16 kServer. Row 28
  // still has kChecksum, kServer and kLoadCheck raised, and the text expected is that of the first
  // of them.
  enum Flag { kDownload = 1, kCancel = 2, kChecksum = 4, kServer = 8, kLoadCheck = 16 };
  struct Row {
    int flags;
    const char* text;
    vorta::LogLevel level;
  };
  const Row rows[] = {
      {31, "網路錯誤，無法下載", vorta::LogLevel::Log},
      {30, "CancelDownload", vorta::LogLevel::Log},
      {28, "ChecksumError", vorta::LogLevel::Log},
      {24, "伺服器資料版本異常，請確認是否版本大於等於主程式之資料版本.", vorta::LogLevel::Error},
      {16, "the bundle update failed (LoadCheckError)", vorta::LogLevel::Error},
      {0, "AssetBundleDownloader.Inst.NeedToRestartGame:False", vorta::LogLevel::Log},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    RMS::ResetVersionState();
    if (row.flags & kDownload) RMS::NetworkError();
    if (row.flags & kChecksum) RMS::ChecksumError();
    if (row.flags & kLoadCheck) RMS::LoadCheckError();
    // These two live on the downloader and not in the RMS version state reset above, so each row
    // assigns them whether set or not.
    driver.CancelDownload = (row.flags & kCancel) != 0;
    driver.ServerVersionError = (row.flags & kServer) != 0;
    const size_t before = quiet.Count(row.level, row.text);
    bool completed = false;
    ASSERT_TRUE(RunConfirming(RMS::DownloadAsset(2, [&] { completed = true; })));
    EXPECT_EQ(quiet.Count(row.level, row.text), before + 1);
    // The callback runs for the last row alone, where no flag is set.
    EXPECT_EQ(completed, row.flags == 0);
  }
  driver.CancelDownload = false;
  driver.ServerVersionError = false;
}

TEST_F(UpdateDriversTest, TheFullUpdateWaitsForTheSignalAndGameDataOnlyLeavesTheListUnloaded) {
  WriteLocalV1();
  ServeV2();
  RMS::OnStart();
  ASSERT_TRUE(RunConfirming(RMS::CheckManifest(false)));

  // While loaded, neither form does anything, not even a download.
  RMS::mLoaded = true;
  // completions stays 0 as well: with mLoaded set, StartLoad returns without calling the
  // completion callback, so a caller must not wait for it.
  int completions = 0;
  ASSERT_TRUE(RunConfirming(RMS::StartLoad([&] { ++completions; }, nullptr)));
  ASSERT_TRUE(RunConfirming(RMS::StartLoad()));
  EXPECT_EQ(secure.RequestCount(), 0);
  EXPECT_EQ(completions, 0);
  RMS::mLoaded = false;

  ASSERT_TRUE(RunConfirming(RMS::DownloadFileCacheInfo()));
  int polls = 0;
  // The second callable is the signal: it answers false twice and true on the third call, after
  // which the update goes on and does not ask again.
  ASSERT_TRUE(RunConfirming(
      RMS::StartLoad([&] { ++completions; }, [&] { return ++polls == 3; }, false, true, 0, true)));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(polls, 3);
  EXPECT_FALSE(RMS::mLoaded);
  EXPECT_EQ(ReadBundle("greet"), greet2.bytes);
  EXPECT_FALSE(std::filesystem::exists(BundlePath("extra"))) << "catalog 8 is not game data";
  std::vector<std::string> steps;
  for (const std::string& message : quiet.Messages()) {
    if (message.starts_with("StartLoad [A]") ||
        message.starts_with("AssetBundleLoader.Inst.NeedToRestartGame")) {
      steps.push_back(message);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"StartLoad [A] - 1", "StartLoad [A] - 2",
                                             "StartLoad [A] - 3", "StartLoad [A] - 4",
                                             "AssetBundleLoader.Inst.NeedToRestartGame: False"}));
  // The asset loads although mLoaded is false: the mark decides whether StartLoad runs, not
  // whether LoadEx finds its list.
  EXPECT_EQ(LoadText("Greeting"), "hello v2");
}

// The list matches the server's, so only the reset makes the damaged file count as changed.
TEST_F(UpdateDriversTest, AfterTheListResetEveryBundleIsUpdated) {
  // The list still carries the right digest for same, so comparing lists alone would not notice
  // the damaged file.
  WriteLocal(ServerV2(), {{"greet", greet2.bytes}, {"same", "damaged"}, {"extra", extra.bytes}});
  ServeV2();
  RMS::OnStart();
  ASSERT_TRUE(RunConfirming(RMS::DownloadList()));
  const std::optional<AssetBundleSystem::AssetBundleList> reset = Saved();
  ASSERT_TRUE(reset);
  EXPECT_TRUE(reset->ContentList().empty());
  EXPECT_TRUE(Leftovers().empty()) << "written in one rename";
  int32_t now = -1, max = -1;
  RMS::GetVerifyFilesCount(now, max);
  EXPECT_EQ(now, 0);
  EXPECT_EQ(max, 0);

  ASSERT_TRUE(Road());
  EXPECT_TRUE(KRResource::instance().DownloadAndReloadCompleted);
  // greet, same and extra count as changed against the empty list; the trailing space keeps 3 from
  // matching the start of a longer number.
  EXPECT_TRUE(quiet.Contains("fileCount:3 "));
  EXPECT_EQ(secure.RequestCount(Served(LoosePath(same.info))), 1);
  EXPECT_EQ(ReadBundle("same"), same.bytes);
  EXPECT_EQ(SavedEntries().size(), 3u);
  RMS::GetVerifyFilesCount(now, max);
  EXPECT_EQ(now, 0);
  EXPECT_EQ(max, 0);
}

// The reset comes after the list check and a reload: the digest taken then named the list
// the reset replaced, so the next update must not find it equal to the server's.
TEST_F(UpdateDriversTest, AnUpdateRightAfterTheListResetFetchesEveryBundle) {
  WriteLocal(ServerV2(), {{"greet", greet2.bytes}, {"same", "damaged"}, {"extra", extra.bytes}});
  ServeV2();
  RMS::OnStart();
  KRResource& kr = KRResource::instance();
  ASSERT_TRUE(RunConfirming(kr.CheckManifestTask()));
  ASSERT_TRUE(RunConfirming(RMS::StartLoad()));
  ASSERT_TRUE(RunConfirming(RMS::DownloadList()));

  // DownloadAndLoadAssetsTask runs here without a new CheckManifestTask, since another list check
  // after the reset could replace the stale digest this test is about.
  ASSERT_TRUE(RunConfirming(kr.DownloadAndLoadAssetsTask(65535)));
  EXPECT_TRUE(kr.DownloadAndReloadCompleted);
  EXPECT_FALSE(quiet.Contains("Not Need download!!"));
  EXPECT_EQ(ReadBundle("same"), same.bytes);
  EXPECT_EQ(SavedEntries().size(), 3u);
  EXPECT_EQ(LoadText("Keep"), "keep");
}

TEST_F(UpdateDriversTest, AFailedSwapDropsTheListAndTheNextRoadUpdatesAgain) {
  // The saved list already names the new greet, whose copy never reached its place.
  WriteLocal(ServerV2(), {{"greet", greet1.bytes}, {"same", same.bytes}, {"extra", extra.bytes}});
  // The note names greet as waiting for its swap, but no _greet.vorta3d copy is written, so the
  // swap in OnStart must fail. It has to be there before OnStart runs.
  ASSERT_TRUE(patch_test::WriteFile(folder + "/TempPatch.json", R"(["greet.vorta3d"])"));
  ServeV2();
  RMS::OnStart();
  EXPECT_EQ(quiet.Count(vorta::LogLevel::Error,
                        "RMS.OnStart: not every in-use bundle copy could be swapped in"),
            1u);
  // With the list kept, its digest would equal the server's and the next update would end as not
  // needed, leaving the old greet in place under the new entry.
  EXPECT_FALSE(std::filesystem::exists(LocalList()));

  ASSERT_TRUE(Road());
  EXPECT_TRUE(KRResource::instance().DownloadAndReloadCompleted);
  EXPECT_EQ(ReadBundle("greet"), greet2.bytes);
  EXPECT_EQ(LoadText("Greeting"), "hello v2");
}

TEST_F(UpdateDriversTest, SceneLoadScriptRunsTheVersionCheckTheListAndTheScene) {
  vorta::BundleWriter writer(true);
  const std::string path = "Assets/ResourcesBuild/FirstBundle/Scenes/M1003.vorta";
  writer.Add(path, vorta::AssetType::Scene, R"({"roots":[{"name":"Gate"}]})");
  std::string error;
  const std::vector<uint8_t> bytes = writer.Build(&error);
  const BuiltBundle scene =
      Entry("m1003", std::string(bytes.begin(), bytes.end()), path, patch_test::kGameData);
  WriteLocal(patch_test::ListOf(kLocalVersion, {scene.info}), {{"m1003", scene.bytes}});
  content.Write("VQN/TW/ResourcePath_ANDROID.dat", R"([{"ExeVer":"1.0.6","DataVer":"1.0.3"}])");
  artifact::resources::InstallResourceStartup();
  RMS::OnStart();
  ASSERT_TRUE(RunConfirming(RMS::CheckManifest(false)));
  // Blanked after the list check so that the 1.0.3 expected below has to come from the version map
  // served above.
  RMSGlobal::RESOURCES_VERSION = "";
  AssetBundleLoader::Inst().Done = false;

  vorta::SceneObject* object = vorta::SceneObject::Create("SceneLoadScript");
  object->CreateComponent<SceneLoadScript>();
  ASSERT_TRUE(Drive([&] {
    vorta::Scene* active = stepper.player().ActiveScene();
    return active && active->Name() == "M1003";
  }));
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION, "1.0.3") << "the version check ran";
  EXPECT_TRUE(AssetBundleLoader::Inst().Done);
  EXPECT_TRUE(vorta::SceneObject::FindByName("Gate"));
  const size_t check = quiet.Count("LoadScene M1003");
  EXPECT_EQ(check, 1u);
  artifact::ResourceStartup::Install(nullptr);
}

// greet is loaded when the update starts: the full update writes its copy beside it, and the
// next start's swap puts it in place.
TEST_F(UpdateDriversTest, TheFullUpdateWritesInUseBundlesAsideAndAsksForARestart) {
  WriteLocalV1();
  ServeV2();
  RMS::OnStart();
  ASSERT_TRUE(RunConfirming(RMS::CheckManifest(false)));
  ASSERT_TRUE(RunConfirming(RMS::StartLoad()));
  EXPECT_EQ(LoadText("Greeting"), "hello v1");
  // StartLoad does nothing while mLoaded is set, so the mark is cleared; the greet bundle opened
  // by LoadText stays in use.
  RMS::ResetLoaded();

  ASSERT_TRUE(RunConfirming(RMS::DownloadFileCacheInfo()));
  ASSERT_TRUE(RunConfirming(RMS::StartLoad(nullptr, nullptr)));
  EXPECT_TRUE(RMS::NeedRestartGame);
  EXPECT_TRUE(RMS::mLoaded);
  EXPECT_TRUE(quiet.Contains("AssetBundleDownloader.Inst.NeedToRestartGame:True"));
  EXPECT_EQ(ReadBundle("greet"), greet1.bytes) << "a bundle in use is not replaced";
  // The new file waits under a leading underscore; extra has no local copy in use and goes
  // straight to its own name.
  EXPECT_EQ(vorta::io::ReadAllText(folder + "/_greet.vorta3d").value_or(""), greet2.bytes);
  EXPECT_EQ(ReadBundle("extra"), extra.bytes);

  // Called directly in place of a restart: it moves the underscored copy over the old greet.
  EXPECT_TRUE(RMS::MovePatchFile());
  EXPECT_EQ(ReadBundle("greet"), greet2.bytes);
}

// The tools' list load: the list and its names, and mLoaded neither read nor set.
TEST_F(UpdateDriversTest, TheToolsListLoadLeavesTheLoadedMarkAlone) {
  WriteLocalV1();
  RMS::OnStart();
  ASSERT_TRUE(RunConfirming(RMS::CheckManifest(false)));
  // With the mark set StartLoad would return at once, so the reload seen below shows that
  // LoadFirstPackage does not look at it; the second round with false shows that it does not set
  // it either.
  RMS::mLoaded = true;
  ASSERT_TRUE(RunConfirming(RMS::LoadFirstPackage()));
  EXPECT_TRUE(RMS::IsReloading());
  EXPECT_TRUE(RMS::mLoaded);
  EXPECT_TRUE(quiet.Contains("Init DelegateBinarySerializer"));
  EXPECT_EQ(RMS::GetAssetBundleCatalogs(), patch_test::kGameData);
  EXPECT_EQ(RMS::GetLocalDataVersion().value_or("<none>"), kLocalVersion);
  RMS::mLoaded = false;
  ASSERT_TRUE(RunConfirming(RMS::LoadFirstPackage()));
  EXPECT_FALSE(RMS::mLoaded);
  EXPECT_EQ(LoadText("Greeting"), "hello v1");
  const int frame = stepper.player().FrameCount();
  // Measured as a frame difference: the task spreads its work over at least four frames.
  ASSERT_TRUE(RunConfirming(RMS::LoadFirstPackageGC()));
  EXPECT_GE(stepper.player().FrameCount() - frame, 4);
}

}  // namespace
}  // namespace resources_test
