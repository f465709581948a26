/*
 * Forwards calls made through the ResourceStartup interface to KRResource, RMS, RMSGlobal and the
 * bundle loader singleton. No state is kept here, so status queries read those classes at the
 * moment of the call. Methods returning an Enumerator hand the task to the caller to run, and the
 * bundle list must be checked before InitializeBundleData can load.
 */
#include "resources/resource_startup_impl.h"

#include <utility>

#include "app/debug_log/d.h"
#include "bundles/asset_bundle_loader.h"
#include "resources/kr_resource.h"
#include "resources/rms.h"
#include "resources/rms_global.h"

namespace artifact::resources {

void ResourceStartupImpl::OnStart() { RMS::OnStart(); }
void ResourceStartupImpl::Initialize() { KRResource::Initialize(); }
bool ResourceStartupImpl::initialized() const { return KRResource::initialized; }
bool ResourceStartupImpl::EnableUpdateData() const { return KRResource::EnableUpdateData(); }
int32_t ResourceStartupImpl::AssetBundleNum() const { return KRResource::AssetBundleNum(); }

vorta::Enumerator ResourceStartupImpl::LoadResourcePath(bool setResourcesVersionPath) {
  return RMSGlobal::LoadResourcePath(setResourcesVersionPath);
}

vorta::Enumerator ResourceStartupImpl::InitializeBundleData(bool gameDataOnly) {
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  // Without a checked list the task ends with only a log entry; the caller receives no failure
  // value.
  if (!front.IsInited()) {
    D::LogError("InitializeBundleData: the bundle list has not been checked");
    co_return;
  }
  vorta::Enumerator init = front.InitializeData(gameDataOnly);
  // The nested task ending does not count as completion: Done is tested afterwards, one frame
  // apart, until it is set.
  co_yield std::move(init);
  while (!front.Done) co_yield nullptr;
}

vorta::Enumerator ResourceStartupImpl::UpdateLuaScripts(DoneHandler onDone,
                                                        FailedHandler onFailed) {
  return KRResource::UpdateLuaScripts(std::move(onDone), std::move(onFailed));
}

vorta::Enumerator ResourceStartupImpl::LoadScene(std::string name, bool autoLoadScene,
                                                 int32_t recordListID, int32_t mode,
                                                 std::function<void(bool)> endCallback) {
  // Only 1 selects Additive; 0, 2 or -1 all give Single.
  const vorta::LoadSceneMode sceneMode =
      mode == 1 ? vorta::LoadSceneMode::Additive : vorta::LoadSceneMode::Single;
  return RMS::LoadScene(std::move(name), autoLoadScene, recordListID, sceneMode,
                        std::move(endCallback));
}

void InstallResourceStartup() { ResourceStartup::Install(std::make_unique<ResourceStartupImpl>()); }

}  // namespace artifact::resources
