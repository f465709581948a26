// KRResource: asset requests by name, built-in resources, releases and the engine log.
#include <memory>
#include <string>
#include <utility>

#include "app/config/kr_config.h"
#include "app/schedulers/coroutine_mgr.h"
#include "engine/assets/resources.h"
#include "resources/kr_resource.h"
#include "resources/rms.h"

// Only starts the request and returns; the lock name plays no part in it.
void KRResource::Load(std::string assetName, std::string /*lockName*/,
                      KRResourceLoadCallback callback, LoadArgs args) {
  instance();
  CoroutineMgr::StartCoroutineEx(
      DoLoad(std::move(assetName), std::move(callback), std::move(args)));
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references to the caller's strings could dangle after the first yield.
vorta::Enumerator KRResource::DoLoad(std::string assetName, KRResourceLoadCallback callback,
                                     LoadArgs args) {
  // Shared with the RMS::LoadEx coroutine, which is started on the next line and whose result is
  // read from here once it has stopped running.
  auto holder = std::make_shared<RMSVortaObject>();
  const CoroutineMgr::CoroutineEx load =
      CoroutineMgr::StartCoroutineEx(RMS::LoadEx<vorta::Object>(assetName, holder, -1));
  // At least one frame passes, so a cached asset is never delivered inside Load.
  do {
    co_yield nullptr;
  } while (load.IsRunning());
  // A failed load never reaches the callback, so a caller that must notice failure can't rely on
  // being called.
  if (!holder->data) {
    holder->DelObj();
    co_return;
  }
  // Load accepts an empty callback; the asset is then loaded without being handed to anyone.
  if (!callback) co_return;
  callback(assetName, holder->data, std::move(args));
}

vorta::Ref<vorta::Object> KRResource::ResourcesLoad(std::string_view path) {
  // Returns the asset directly, with no coroutine and no callback, unlike Load.
  return vorta::Ref<vorta::Object>(vorta::BuiltinResources::Load<vorta::Object>(path));
}

void KRResource::Unload(std::string_view lockName) { RMS::ReleaseAsset(lockName); }

bool KRResource::CheckAsset(std::string_view assetName) { return RMS::CheckAsset(assetName); }

vorta::Ref<vorta::Object> KRResource::LoadResImmediately(std::string_view /*assetName*/,
                                                         std::string_view /*aAbFile*/) {
  return nullptr;
}

void KRResource::LoadResByAB(std::string_view /*assetName*/, std::string_view /*lockName*/,
                             std::string_view /*aAbName*/, KRResourceLoadCallback /*callback*/,
                             LoadArgs /*args*/) {}

std::shared_ptr<vorta::SceneLoadOperation> KRResource::EditorLoadSceneAsync(
    std::string_view /*assetName*/, vorta::LoadSceneMode /*mode*/) {
  return nullptr;
}

void KRResource::Log(std::string_view msg, vorta::LogLevel logType) {
  vorta::EngineLog::Write(logType, msg);
}

void KRResource::OnConfigLoaded(std::string_view configText) {
  KRConfig::Instance().Deserilize(configText);
}
