#include "resources/kr_resource.h"

#include <utility>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "app/schedulers/coroutine_mgr.h"
#include "bundles/asset_bundle_loader.h"
#include "engine/core/scene_object.h"
#include "resources/rms.h"

namespace {

// Runs a routine as a CoroutineMgr task of its own and waits until it has ended.
vorta::Enumerator RunNested(vorta::Enumerator routine) {
  CoroutineMgr::CoroutineEx task = CoroutineMgr::StartCoroutineEx(std::move(routine));
  while (task.IsRunning()) co_yield nullptr;
}

}  // namespace

KRResource& KRResource::instance() {
  if (KRResource* live = instance_.GetOrNull()) return *live;
  KRResource* found = vorta::SceneObject::FindFirstOfType<KRResource>(true);
  if (found == nullptr) {
    found =
        vorta::SceneObject::Create(std::string(StaticTypeName()))->CreateComponent<KRResource>();
  }
  instance_ = vorta::Ref<KRResource>(found);
  return *found;
}

void KRResource::Initialize() { CoroutineMgr::StartCoroutineEx(InitializeTask()); }

vorta::Enumerator KRResource::InitializeTask() {
  // interim: the version check runs before the configuration download once it is built.
  vorta::Enumerator config = RunNested(DownloadConfigTxt());
  co_yield std::move(config);
  initialized = true;
}

bool KRResource::FirstDownload() { return AssetBundleLoader::Inst().FirstDownload; }

bool KRResource::EnableUpdateData() { return KRConfig::Instance().EnableUpdateData(); }
int32_t KRResource::AssetBundleNum() { return KRConfig::Instance().AssetBundleNum(); }

vorta::Enumerator KRResource::DownloadConfigTxt() {
  D::Log("Start Donwload Config");
  vorta::Enumerator download = RunNested(RMS::DownloadConfigTxt());
  co_yield std::move(download);
  D::Log("EnableUpdateData:{0} AssetBundleNum:{1}  ", EnableUpdateData(), AssetBundleNum());
}

vorta::Enumerator KRResource::UpdateLuaScripts(DoneHandler /*onDone*/, FailedHandler onFailed) {
  // interim: the full script update replaces this body.
  if (onFailed) onFailed("KRResource.UpdateLuaScripts: the script update is not available");
  co_return;
}
