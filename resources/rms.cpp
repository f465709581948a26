#include "resources/rms.h"

#include <stdexcept>
#include <string>

#include "app/debug_log/d.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/settings.h"
#include "engine/core/object.h"
#include "engine/log/engine_log.h"
#include "patch/asset_bundle_downloader.h"
#include "patch/download_util.h"
#include "resources/kr_resource_flags.h"
#include "resources/rms_global.h"

namespace {

std::string SiteRoot() {
  try {
    return RMSGlobal::HTTP_PATH();
  } catch (const std::out_of_range& e) {
    D::LogError("SiteRoot: no content root ({0})", e.what());
    return {};
  }
}

// The hub reads RMSGlobal live and writes the data version back to it, so one store holds it.
void BindHubSettings() {
  artifact::bundles::FacadeValues& facade = AssetSystem::Settings::ResourceFacade;
  facade.SiteRoot = &SiteRoot;
  facade.OriginalSiteRoot = [] { return RMSGlobal::ORIGINAL_HTTP_PATH(); };
  facade.DataVersion = [] { return RMSGlobal::RESOURCES_VERSION; };
  facade.SetDataVersion = [](std::string version) {
    RMSGlobal::RESOURCES_VERSION = std::move(version);
  };
  facade.BuildScenes = [] { return RMSGlobal::GAMEFPS_SCENES; };
  facade.CacheServerAddress = [] { return RMSGlobal::CAHCE_SERVER_IP; };
}

}  // namespace

void RMS::OnStart() {
  // Reruns on every restart: the singletons are reached, never made twice, the slots get the
  // same bindings and the listener starts once.
  AssetBundleLoader::Inst();
  AssetBundleMonitor::Inst();
  BindHubSettings();
  AssetBundleSystem::AssetBundleDownloader& downloader =
      AssetBundleSystem::AssetBundleDownloader::Inst();
  AssetSystem::DownloadUtil::CreateThreadListenerCoroutine();
  artifact::resources::InstallDownloadSizeSink();
  // In-use copies are swapped in once per facade, which lives for the rest of the process: in
  // the first start, before any bundle list is read or bundle opened, never in a restart.
  static vorta::Ref<AssetBundleSystem::AssetBundleDownloader> swapped;
  if (swapped.GetOrNull() == &downloader) return;
  swapped = &downloader;
  if (!MovePatchFile()) {
    vorta::EngineLog::Error("RMS.OnStart: not every in-use bundle copy could be swapped in");
    // The list names the new digests of the copies that are missing: never trust it.
    DeleteManifest();
  }
}

vorta::Enumerator RMS::DownloadConfigTxt() {
  return AssetBundleSystem::AssetBundleDownloader::Inst().DownloadConfigTxt();
}
