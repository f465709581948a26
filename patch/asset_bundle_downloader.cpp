/*
 * Puts a singleton in front of one Downloader, created in Init and then connected to the bundle
 * settings and the on-demand source. Calls made earlier are tolerated in two ways: callbacks,
 * titles, pause and quit are silently ignored, while the update operations log an error and return
 * false or a task that ends at once. Task methods either pass on the driver's enumerator or wrap
 * it in a small coroutine.
 */
#include "patch/asset_bundle_downloader.h"

#include <string_view>
#include <utility>

#include "bundles/settings.h"
#include "patch/download_util.h"
#include "patch/on_demand_package_source.h"

namespace AssetBundleSystem {

using AssetSystem::DownloadUtil;
using AssetSystem::Settings;

namespace {

// Copies out of the shipped data folder are downloads from a local source: one attempt, the
// body staged under "<saveAs>.temp" and renamed over the destination only when complete.
vorta::Enumerator ShippedCopy(const std::string& fileFolder, const std::string& fileName,
                              bool decompress, std::function<void()> onDecompressed,
                              const std::string& saveAs) {
  const eDecompressMode mode =
      decompress ? eDecompressMode::Decompress : eDecompressMode::DoNotDecompress;
  // The shipped data folder stands where a download's base address goes, so the copy takes the
  // same route as any other download.
  return DownloadUtil::Download(Settings::Get(eVarFlag::StreamingAssetsPath), fileFolder, fileName,
                                {}, {}, {}, mode, std::move(onDecompressed), saveAs, true, false);
}

// Takes the task by value, so the coroutine frame owns it until it is yielded to whoever runs this
// one.
vorta::Enumerator RunToEnd(vorta::Enumerator task) { co_yield std::move(task); }

// A task without steps, so that a guarded method can return something the caller may run like any
// other.
vorta::Enumerator Ended() { co_return; }

// False, after an error line, when `driver` is none: a call before Init.
bool HasDriver(const Downloader* driver, std::string_view member) {
  if (driver) return true;
  Settings::LogError("AssetBundleDownloader.{0} called before Init: no downloader", member);
  return false;
}

vorta::Enumerator RunPackageUpdate(Downloader* driver, vorta::Enumerator task) {
  // Set however the task ends, also when it is dropped unfinished.
  struct MarkChecked {
    // Not owned. The destructor writes through it, so the driver must outlive the task's frame.
    Downloader* driver;
    ~MarkChecked() { driver->CancelDownloadChecked = true; }
  } const mark{driver};
  co_yield std::move(task);
}

}  // namespace

void AssetBundleDownloader::Init() {
  MonoSingleton<AssetBundleDownloader>::Init();
  // Must come before the on-demand source below, which dereferences this pointer. Calling Init
  // again would destroy the earlier driver.
  mDownloader = std::make_unique<Downloader>();
  Settings::CopyFromShipped = &ShippedCopy;
  artifact::bundles::OnDemandSource::Install(
      artifact::patch::MakeOnDemandPackageSource(*mDownloader));
}

Downloader::ProgressFunc AssetBundleDownloader::OnProgress() const {
  // Without a driver the result is an empty function; test it before use, since calling an empty
  // std::function throws.
  return mDownloader ? mDownloader->OnProgress() : Downloader::ProgressFunc();
}

void AssetBundleDownloader::SetOnProgress(Downloader::ProgressFunc callback) {
  // A callback set before Init is dropped, not kept for the driver that comes later. The titles
  // below behave the same.
  if (mDownloader) mDownloader->SetOnProgress(std::move(callback));
}

Downloader::ProgressFunc AssetBundleDownloader::OnUnpackProgress() const {
  return mDownloader ? mDownloader->OnUnpackProgress() : Downloader::ProgressFunc();
}

void AssetBundleDownloader::SetOnUnpackProgress(Downloader::ProgressFunc callback) {
  if (mDownloader) mDownloader->SetOnUnpackProgress(std::move(callback));
}

Downloader::MessageFunc AssetBundleDownloader::OnMessage() const {
  return mDownloader ? mDownloader->OnMessage() : Downloader::MessageFunc();
}

void AssetBundleDownloader::SetOnMessage(Downloader::MessageFunc callback) {
  if (mDownloader) mDownloader->SetOnMessage(std::move(callback));
}

void AssetBundleDownloader::SetDownalodTitle(std::string title) {
  if (mDownloader) mDownloader->SetDownloadTitle(std::move(title));
}

void AssetBundleDownloader::SetUnpackTitle(std::string title) {
  if (mDownloader) mDownloader->SetUnpackTitle(std::move(title));
}

bool AssetBundleDownloader::CheckTempPatchedList() {
  if (!HasDriver(mDownloader.get(), "CheckTempPatchedList")) return false;
  const bool result = mDownloader->CheckTempPatchedList();
  // Cleared after the driver's call, so a value set during that call does not survive it.
  mDownloader->NeedToRestartGame = false;
  return result;
}

vorta::Enumerator AssetBundleDownloader::CheckDownloadSize(uint16_t smallCatalog,
                                                           uint16_t bigCatalog) {
  // This method is no coroutine itself, so the check and its error line happen at the call and not
  // when the returned task first runs.
  if (!HasDriver(mDownloader.get(), "CheckDownloadSize")) return Ended();
  return mDownloader->CheckDownloadSize(smallCatalog, bigCatalog);
}

vorta::Enumerator AssetBundleDownloader::DownloadFileCacheInfo() {
  if (!HasDriver(mDownloader.get(), "DownloadFileCacheInfo")) return Ended();
  return mDownloader->DownloadFileCacheInfo();
}

vorta::Enumerator AssetBundleDownloader::DownloadConfigTxt() {
  if (!HasDriver(mDownloader.get(), "DownloadConfigTxt")) return Ended();
  return RunToEnd(mDownloader->DownloadConfigTxt());
}

vorta::Enumerator AssetBundleDownloader::DownloadAsset(uint16_t catalog) {
  if (!HasDriver(mDownloader.get(), "DownloadAsset")) return Ended();
  return RunToEnd(mDownloader->DownloadAsset(catalog));
}

vorta::Enumerator AssetBundleDownloader::DownloadPackage(
    std::function<bool(const std::string&)> assetBunldeUsed, std::string localListMD5,
    uint16_t catalog, bool slowMode, bool startUnpack, int32_t threadCount) {
  if (!HasDriver(mDownloader.get(), "DownloadPackage")) return Ended();
  return RunPackageUpdate(
      mDownloader.get(),
      mDownloader->DownloadPackage(std::move(assetBunldeUsed), std::move(localListMD5), catalog,
                                   slowMode, startUnpack, threadCount));
}

void AssetBundleDownloader::OnPause(bool paused) {
  // Only the start of a pause is passed on; a resume, with paused false, does nothing.
  if (paused && mDownloader) mDownloader->OnPause();
}

void AssetBundleDownloader::OnQuit() {
  if (mDownloader) mDownloader->OnQuit();
}

}  // namespace AssetBundleSystem
