#include "resources/rms.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/settings.h"
#include "engine/core/object.h"
#include "engine/net/web_request.h"
#include "patch/asset_bundle_downloader.h"
#include "patch/download_util.h"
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
  // In-use copies are swapped in once per facade, which lives for the rest of the process: in
  // the first start, before any bundle list is read or bundle opened, never in a restart.
  static vorta::Ref<AssetBundleSystem::AssetBundleDownloader> swapped;
  if (swapped.GetOrNull() == &downloader) return;
  swapped = &downloader;
  if (!downloader.CheckTempPatchedList()) {
    D::LogError("RMS.OnStart: not every in-use bundle copy could be swapped in");
  }
}

vorta::Enumerator RMS::DownloadConfigTxt() {
  // interim: reads the root's config.txt directly until the downloader facade does it.
  std::string url;
  try {
    url = RMSGlobal::HTTP_PATH() + kConfigFileName;
  } catch (const std::out_of_range& e) {
    D::LogWarning("DownloadConfigTxt: no content root ({0})", e.what());
    co_return;
  }
  std::shared_ptr<vorta::WebRequest> request = vorta::WebRequest::Get(url);
  request->SetTimeout(30);
  request->Send();
  co_yield request;
  if (!request->IsOk()) {
    D::LogWarning("{0} : {1}", url, request->Error());
    co_return;
  }
  if (!request->Text().empty()) KRConfig::Instance().Deserilize(request->Text());
}
