// RMS's update side: the start-up variants, the downloader and loader forwarders, and the frame
// tasks the bundle update runs through.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/debug_log/d.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/gimpl.h"
#include "bundles/loader.h"
#include "bundles/settings.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "patch/asset_bundle_downloader.h"
#include "resources/rms.h"

namespace {

using AssetBundleSystem::AssetBundleDownloader;
using AssetSystem::Settings;

AssetBundleLoader& Front() { return AssetBundleLoader::Inst(); }
AssetBundleDownloader& Driver() { return AssetBundleDownloader::Inst(); }

// Both DeleteManifest and DownloadList take the path from here, so they address the same file.
std::string ManifestPath() {
  return Settings::Combine(Settings::Get(eVarFlag::AssetBundleFilesPath), Settings::MANIFEST_JSON);
}

// What the downloader's task left, tested in order; false at the first stop. A stop never
// calls the caller's completion callback.
bool DownloadOutcomePassed() {
  // The first match decides what is logged: a cancelled update that also has a checksum error logs
  // only CancelDownload, while a download error hides both.
  AssetBundleDownloader& driver = Driver();
  if (RMS::ExistError(EVersionState::DownloadError)) {
    D::Log("網路錯誤，無法下載");
    return false;
  }
  if (driver.CancelDownload()) {
    D::Log("CancelDownload");
    return false;
  }
  if (RMS::ExistError(EVersionState::ChecksumError)) {
    D::Log("ChecksumError");
    return false;
  }
  if (driver.ServerVersionError()) {
    D::LogError("伺服器資料版本異常，請確認是否版本大於等於主程式之資料版本.");
    return false;
  }
  // Unknown, ManifestError and UnpackFailed: the update did not complete, so the list it
  // saved must not be reloaded as if it had.
  if (RMS::ExistError(EVersionState::LoadCheckError)) {
    vorta::EngineLog::Error(
        "RMS: the bundle update failed (LoadCheckError); the list is not reloaded");
    return false;
  }
  // Only logs the restart need; storing it in NeedRestartGame is left to the caller, as the
  // downloading StartLoad does.
  D::Log("AssetBundleDownloader.Inst.NeedToRestartGame:{0}", driver.NeedToRestartGame());
  return true;
}

// A bundle whose file is open or opening, or whose file was dropped with its objects kept.
bool BundleInUse(const std::string& name) {
  // Passed by address to DownloadPackage, which can ask it about a bundle by name. The last test
  // catches a bundle whose state alone would read as not in use.
  AssetBundleLoader& front = Front();
  const eAssetBundleState state = front.GetAssetBundleState(name);
  return state == eAssetBundleState::Loading || state == eAssetBundleState::Loaded ||
         front.IsSerializationUnloaded(name);
}

// Raises the flag but never lowers it: if the downloader already asked for a restart and the
// loader reports false, NeedRestartGame stays true.
void TakeLoaderRestartNeed() {
  const bool need = Front().NeedToRestartGame();
  D::Log("AssetBundleLoader.Inst.NeedToRestartGame: {0}", need);
  if (need) RMS::NeedRestartGame = true;
}

}  // namespace

void RMS::OnAwake() {
  Settings::Init();
  AssetBundleLoader::SetLoadLocalData(false);
}

// The flag is set before the two Inst() calls, so whatever they create already finds local data
// selected. Their results are dropped because only the creation matters here.
void RMS::EditorOnStart() {
  AssetBundleLoader::SetLoadLocalData(true);
  AssetBundleLoader::Inst();
  AssetBundleMonitor::Inst();
}

// ---- Forwarders ----

bool RMS::MovePatchFile() { return Driver().CheckTempPatchedList(); }
std::optional<std::string> RMS::GetLocalDataVersion() { return Front().LocalDataVersion(); }
std::optional<std::string> RMS::GetLocalListMD5() { return Front().LocalListMD5(); }
// Empty as long as the downloader holds no file cache info. The digest is copied out, so the
// result does not depend on the downloader's later state.
std::optional<std::string> RMS::GetRemoteListMD5() {
  const std::optional<AssetBundleSystem::FileCacheInfo>& info = Driver().FileCacheInfo();
  if (!info) return std::nullopt;
  return info->MD5;
}
void RMS::SetNormalUnpackSpeed() { Driver().SetNormalUnpackSpeed(); }
void RMS::StartUnpack() { Driver().SetStartUnpack(true); }
bool RMS::ServerVersionError() { return Driver().ServerVersionError(); }
void RMS::CloseUnpackTool() { Driver().CloseUnpackTool(); }
bool RMS::IsReloading() { return Front().Done; }

// A missing file counts as already deleted. A failed delete is only logged, so the caller learns
// nothing of it and the old manifest stays.
void RMS::DeleteManifest() {
  const std::string path = ManifestPath();
  if (!vorta::io::FileExists(path)) return;
  std::string error;
  if (!vorta::io::DeleteFile(path, &error)) {
    vorta::EngineLog::Error("RMS.DeleteManifest: " + path + " could not be deleted: " + error);
  }
}

bool RMS::ListOnDownloading() { return Driver().ListOnDownloading(); }
bool RMS::CancelDownloadChecked() { return Driver().CancelDownloadChecked(); }
void RMS::SetCancelDownloadChecked(bool value) { Driver().SetCancelDownloadChecked(value); }
bool RMS::CancelDownload() { return Driver().CancelDownload(); }
bool RMS::AutoSaveManifest() { return Driver().AutoSaveFile(); }
void RMS::SetAutoSaveManifest(bool value) { Driver().SetAutoSaveFile(value); }
bool RMS::LoadLocalData() { return AssetBundleLoader::LoadLocalData(); }
void RMS::SetLoadLocalData(bool value) { AssetBundleLoader::SetLoadLocalData(value); }
uint16_t RMS::GetAssetBundleCatalogs() { return Front().GetAssetBundleCatalogs(); }

void RMS::GetVerifyFilesCount(int32_t& now, int32_t& max) {
  AssetBundleDownloader& driver = Driver();
  now = driver.VerifyFilesCount();
  max = driver.MaxVerifyFilesCount();
}

void RMS::OnDisplayDownloadInfo(DisplayDownloadInfo /*setInfo*/) {}

// ---- Frame tasks ----

vorta::Enumerator RMS::CheckManifest(bool settingStreamingAssetsList) {
  vorta::Enumerator check = Front().CheckManifest(settingStreamingAssetsList);
  co_yield std::move(check);
}

vorta::Enumerator RMS::CheckDownloadSize(uint16_t smallCatalog, uint16_t bigCatalog) {
  vorta::Enumerator sizes = Driver().CheckDownloadSize(smallCatalog, bigCatalog);
  co_yield std::move(sizes);
}

// Returns the downloader's own task directly instead of yielding it from a wrapper as
// CheckDownloadSize does.
vorta::Enumerator RMS::DownloadFileCacheInfo() { return Driver().DownloadFileCacheInfo(); }

// Downloads one catalog without reloading the list or touching mLoaded. The callback may be empty,
// and it runs only when DownloadOutcomePassed finds no stop.
vorta::Enumerator RMS::DownloadAsset(uint16_t catalog, std::function<void()> onDownloadCompleted) {
  AssetBundleDownloader& driver = Driver();
  // Set before the download task is created, so messages from its first step on already have their
  // receiver.
  driver.SetOnMessage(OnDownloadMessage());
  vorta::Enumerator update = driver.DownloadAsset(catalog);
  co_yield std::move(update);
  if (!DownloadOutcomePassed()) co_return;
  if (onDownloadCompleted) onDownloadCompleted();
}

// Loads what is already on disk, with no download step. mLoaded is set last, so a task dropped
// midway leaves the next call free to load again, while a call after a finished load ends at once.
vorta::Enumerator RMS::StartLoad() {
  if (mLoaded) co_return;
  AssetBundleLoader& front = Front();
  vorta::Enumerator init = front.InitializeData(false);
  co_yield std::move(init);
  while (!front.Done) co_yield nullptr;
  TakeLoaderRestartNeed();
  CollectGarbage();
  mLoaded = true;
}

// Runs in a fixed order: download, outcome check, completion callback, optional wait, loader
// initialisation. A stop in the outcome check ends the task before the loader is touched and
// leaves mLoaded false, so the call can be repeated.
vorta::Enumerator RMS::StartLoad(std::function<void()> onDownloadCompleted,
                                 std::function<bool()> refreshListSignal, bool slowMode,
                                 bool startUnpack, int32_t threadCount, bool gameDataOnly) {
  if (mLoaded) co_return;
  AssetBundleDownloader& driver = Driver();
  driver.SetOnMessage(OnDownloadMessage());
  // gameDataOnly narrows the download to catalog 2 instead of 255, and the same flag is passed to
  // InitializeData further down, so both stages cover the same choice.
  const uint16_t catalog = gameDataOnly ? 2 : 255;
  vorta::Enumerator update = driver.DownloadPackage(&BundleInUse, GetLocalListMD5().value_or(""),
                                                    catalog, slowMode, startUnpack, threadCount);
  co_yield std::move(update);
  if (!DownloadOutcomePassed()) co_return;
  // Stored before the callback runs, so the callback can already read NeedRestartGame.
  if (driver.NeedToRestartGame()) NeedRestartGame = true;
  if (onDownloadCompleted) onDownloadCompleted();
  D::Log("StartLoad [A] - 1");
  // An empty signal means no wait. Otherwise it is asked once per step and holds back the loader
  // until it returns true, so a signal that stays false keeps the task here.
  if (refreshListSignal) {
    while (!refreshListSignal()) co_yield nullptr;
  }
  D::Log("StartLoad [A] - 2");
  AssetBundleLoader& front = Front();
  // Must follow the download, because the loader is to start from the updated list. The end of
  // this task is not taken as the end of loading: Done is polled afterwards, and the loader's
  // restart need is read only then.
  vorta::Enumerator init = front.InitializeData(gameDataOnly);
  co_yield std::move(init);
  D::Log("StartLoad [A] - 3");
  while (!front.Done) co_yield nullptr;
  D::Log("StartLoad [A] - 4");
  CollectGarbage();
  TakeLoaderRestartNeed();
  // A game-data-only run leaves mLoaded false, so a later full StartLoad is not turned away by the
  // guard at the top.
  if (!gameDataOnly) mLoaded = true;
}

// Puts an empty list in place of the saved manifest and starts the loader again from there. The
// flag given here stays set after the task ends.
vorta::Enumerator RMS::DownloadList(bool forceLocal) {
  AssetBundleLoader::SetLoadLocalData(forceLocal);
  {
    // The list lives only in this block; it is initialised and built before being written, and is
    // gone before the task yields.
    AssetBundleSystem::AssetBundleList empty;
    empty.InitList(true);
    empty.BuildBunldes();
    AssetSystem::GImpl::ToJsonFormatTxtFile(std::optional<std::string>(ManifestPath()), empty);
  }
  // The local digest named the list just replaced: without one, the next update compares
  // every entry instead of finding the old digest equal to the server's.
  if (AssetBundleSystem::Loader* core = Front().LoaderOrNull()) core->LocalListMD5.reset();
  // Comes last so that initialisation finds the emptied manifest and the cleared digest. Unlike
  // StartLoad, this task neither polls Done nor sets mLoaded.
  vorta::Enumerator init = Front().InitializeData(false);
  co_yield std::move(init);
}

// Forces remote data, then initialises the loader and waits for Done. It leaves mLoaded alone, so
// StartLoad can still run its full course afterwards.
vorta::Enumerator RMS::LoadFirstPackage() {
  AssetBundleLoader::SetLoadLocalData(false);
  D::Log("Init DelegateBinarySerializer");
  AssetBundleLoader& front = Front();
  vorta::Enumerator init = front.InitializeData(false);
  co_yield std::move(init);
  while (!front.Done) co_yield nullptr;
}

vorta::Enumerator RMS::LoadFirstPackageGC() {
  vorta::Enumerator gc = Front().InitializeGC();
  co_yield std::move(gc);
}
