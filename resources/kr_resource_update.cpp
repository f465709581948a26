// KRResource's bundle update starters and their tasks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/debug_log/d.h"
#include "app/schedulers/coroutine_mgr.h"
#include "bundles/asset_bundle_loader.h"
#include "engine/core/object.h"
#include "engine/log/engine_log.h"
#include "patch/download_util.h"
#include "resources/kr_resource.h"
#include "resources/rms.h"

namespace {

// The event may hold nothing, for instance after a script has assigned nil to it, and calling an
// empty std::function throws. The check makes an unassigned event a silent no-op.
void RaiseSaveDataError() {
  if (KRResource::onSaveDataError) KRResource::onSaveDataError();
}

// The returned closure owns a share of the flag, so it can still be called after the task that
// made it has been destroyed. A captured reference to a local of the task would dangle then.
std::function<void()> SetOnCall(std::shared_ptr<bool> flag) {
  return [flag = std::move(flag)] { *flag = true; };
}

}  // namespace

// The value lives in the AssetBundleLoader singleton, not in the component, so it does not depend
// on which KRResource instance is alive.
bool KRResource::FirstDownload() { return AssetBundleLoader::Inst().FirstDownload; }
void KRResource::SetFirstDownload(bool value) { AssetBundleLoader::Inst().FirstDownload = value; }

// Starts the task without waiting for its result; callers learn of its end from
// CheckManifestCompleted.
void KRResource::CheckManifest() { CoroutineMgr::StartCoroutineEx(instance().CheckManifestTask()); }

void KRResource::CheckDownloadSize(uint16_t smallCatalog, uint16_t bigCatalog) {
  CoroutineMgr::StartCoroutineEx(instance().CheckDownloadSizeTask(smallCatalog, bigCatalog));
}

void KRResource::DownloadAndLoadAssets(uint16_t catalog) {
  CoroutineMgr::StartCoroutineEx(instance().DownloadAndLoadAssetsTask(catalog));
}

// The tasks run on CoroutineMgr, not on the component: each writes through a reference that
// reads as none once the component is gone.
vorta::Enumerator KRResource::CheckManifestTask() {
  const vorta::Ref<KRResource> self(this);
  D::Log("CheckManifest");
  vorta::Enumerator check = RMS::CheckManifest(!EnableUpdateData());
  co_yield std::move(check);
  D::Log("CheckManifest End");
  // True means that the check has run to its end, not that it found no error: no result of
  // RMS::CheckManifest is looked at here.
  if (KRResource* live = self.GetOrNull()) live->CheckManifestCompleted = true;
}

vorta::Enumerator KRResource::CheckDownloadSizeTask(uint16_t smallCatalog, uint16_t bigCatalog) {
  const vorta::Ref<KRResource> self(this);
  D::Log("CheckDownloadSize");
  vorta::Enumerator sizes = RMS::CheckDownloadSize(smallCatalog, bigCatalog);
  co_yield std::move(sizes);
  D::Log("CheckDownloadSize End");
  if (KRResource* live = self.GetOrNull()) live->CheckDownloadSizeCompleted = true;
}

vorta::Enumerator KRResource::DownloadAndLoadAssetsTask(uint16_t catalog) {
  const vorta::Ref<KRResource> self(this);
  // Cleared before the first wait, so that a caller polling the flag does not take the previous
  // run's true for the end of this one.
  DownloadAndReloadCompleted = false;
  if (!EnableUpdateData()) {
    Log("Not EnableUpdateData!!", vorta::LogLevel::Log);
    vorta::Enumerator reload = RMS::StartLoad();
    co_yield std::move(reload);
  } else {
    vorta::Enumerator digest = RMS::DownloadFileCacheInfo();
    co_yield std::move(digest);
    // Both digests are read only after the yielded download has ended, since it is what brings the
    // server's side of the comparison.
    const std::optional<std::string> remote = RMS::GetRemoteListMD5();
    const std::optional<std::string> local = RMS::GetLocalListMD5();
    if (!remote) {
      // Without the server's digest nothing can be compared, and the catalog update would
      // check the server list against the same missing digest.
      vorta::EngineLog::Error("DownloadAndLoadAssets: no bundle list digest from the server");
      // This exit leaves DownloadAndReloadCompleted false. The log line of the same name is
      // written on failed exits too, so the log alone does not prove success.
      RMS::DownloadMessage(eDownloadMessage::DownloadFileError);
      RaiseSaveDataError();
      D::Log("DownloadAndReloadCompleted");
      co_return;
    }
    // A missing local digest counts as a difference, so an installation without a list takes the
    // download branch.
    if (local && *remote == *local) {
      Log("Not Need download!!", vorta::LogLevel::Log);
      vorta::Enumerator reload = RMS::StartLoad();
      co_yield std::move(reload);
    } else {
      // Starts false, so a download that ends without calling back is treated as failed.
      const auto success = std::make_shared<bool>(false);
      RMS::ResetLoaded();
      RMS::ClearError();
      vorta::Enumerator update = RMS::DownloadAsset(catalog, SetOnCall(success));
      co_yield std::move(update);

      // The callback releases the wait that follows a checksum error; it runs inside
      // IsChecksumError, so that wait is over before it begins.
      const auto released = std::make_shared<bool>(false);
      // The order sets the priority: checksum error, download error, then a load check error,
      // which counts only without success. At most one branch runs, so the event is raised here
      // once at most.
      if (IsChecksumError(SetOnCall(released))) {
        RaiseSaveDataError();
        while (!*released) co_yield nullptr;
      } else if (IsDownloadError(false)) {
        RaiseSaveDataError();
      } else if (!*success && RMS::ExistError(EVersionState::LoadCheckError)) {
        RaiseSaveDataError();
      } else {
        IsNeedToRestartGame(RMS::NeedRestartGame);
      }
      // Success alone decides whether loading follows, not which branch ran above. A failure that
      // matched none of the error tests also ends here, with the completed flag still false.
      if (!*success) {
        D::Log("DownloadAndReloadCompleted");
        co_return;
      }
      vorta::Enumerator reload = RMS::StartLoad();
      co_yield std::move(reload);
    }
  }
  // Reached on three paths: updates disabled, equal digests, or a successful download. Each has
  // already waited for RMS::StartLoad.
  if (KRResource* live = self.GetOrNull()) live->DownloadAndReloadCompleted = true;
  D::Log("DownloadAndReloadCompleted");
}
