// RMS: unloads, locks, record lists and bundle queries, forwarded to the bundle loader front,
// and the three unload frame tasks.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lua_host/lua.h"
#include "bundles/asset_bundle_loader.h"
#include "engine/assets/resources.h"
#include "engine/tasks/operation.h"
#include "resources/rms.h"

namespace {

// Looks the singleton up on each call, so no forwarder here keeps a reference of its own between
// calls.
AssetBundleLoader& Front() { return AssetBundleLoader::Inst(); }

}  // namespace

void RMS::CollectGarbage() {
  Lua::MemoryCollect();
  vorta::AssetMemory::RequestGarbageCollect();
}

void RMS::UnloadAssetBundle(const std::string& assetBundleName, bool forceUnload, bool checkRef) {
  Front().UnloadAssetBundle(assetBundleName, forceUnload, checkRef);
}

void RMS::UnloadSerrialization(std::string_view path, bool withDependencies) {
  Front().UnloadSerialization(path, withDependencies);
}

// Collects on both sides of the asynchronous unload: the first pass lets go of garbage that may
// still refer to assets, so the unload can find them unused, and the second picks up what the
// unload itself released. The caller must run the task to its end, since the second pass comes
// only after the yielded operation.
vorta::Enumerator RMS::UnloadUnusedAssets() {
  CollectGarbage();
  {
    std::shared_ptr<vorta::Operation> unload = vorta::AssetMemory::UnloadUnusedAsync();
    co_yield std::move(unload);
  }
  CollectGarbage();
}

// Differs from UnloadUnusedAssets in its first step: the loader drops its bundles before anything
// is collected, and the null yield leaves one step of the task between that and the first
// collection.
vorta::Enumerator RMS::UnloadAllAsync(bool forceUnload, bool checkRef) {
  Front().UnloadAll(forceUnload, checkRef);
  co_yield nullptr;
  CollectGarbage();
  {
    std::shared_ptr<vorta::Operation> unload = vorta::AssetMemory::UnloadUnusedAsync();
    co_yield std::move(unload);
  }
  CollectGarbage();
}

// The same collect, unload, collect sequence as UnloadUnusedAssets, with an empty step on either
// side of the unload. The front's log is cleared last, after the final collection.
vorta::Enumerator RMS::ClearUnUseData() {
  CollectGarbage();
  co_yield nullptr;
  {
    std::shared_ptr<vorta::Operation> unload = vorta::AssetMemory::UnloadUnusedAsync();
    co_yield std::move(unload);
  }
  co_yield nullptr;
  CollectGarbage();
  Front().ClearLog();
}

// The flag picks one of two separate lock calls. A lock taken with isAssetBundle true goes to
// LockAssetBundle, so it must be given back through DelRMSLock with true as well; passing false
// would address UnlockAsset instead.
void RMS::AddRMSLock(const std::string& assetName, bool isAssetBundle) {
  if (isAssetBundle) {
    Front().LockAssetBundle(assetName);
  } else {
    Front().LockAsset(assetName);
  }
}

void RMS::DelRMSLock(const std::string& assetName, bool isAssetBundle, bool autoUnload) {
  if (isAssetBundle) {
    Front().UnlockAssetBundle(assetName, autoUnload);
  } else {
    Front().UnlockAsset(assetName, autoUnload);
  }
}

void RMS::EnableLockMode(bool asAssetBundle) { Front().EnableLockMode(asAssetBundle); }

std::vector<std::string> RMS::DisableLockMode() { return Front().DisableLockMode(); }

int32_t RMS::CreateRecordList() { return Front().CreateRecordList(); }

int32_t RMS::GetRecordListCount(int32_t recordListID) {
  return Front().GetRecordListCount(recordListID);
}

int32_t RMS::GetCountInRecordList(int32_t id, int32_t recordListID) {
  return Front().GetCountInRecordList(id, recordListID);
}

void RMS::ReleaseRecordedAssets(int32_t recordListID, bool reuseRecordList) {
  Front().ReleaseRecordedAssets(recordListID, reuseRecordList);
}

bool RMS::ReleaseAssetInRecordList(int32_t id, int32_t recordListID, int32_t count) {
  return Front().ReleaseAssetInRecordList(id, recordListID, count);
}

bool RMS::ReleaseAssetInRecordList(std::string_view path, int32_t recordListID, int32_t count) {
  return Front().ReleaseAssetInRecordList(path, recordListID, count);
}

std::string RMS::GetAssetFullPath(std::string_view name) { return Front().GetAssetFullPath(name); }

// Takes a short name and expands it through GetAssetFullPath before the lookup. A caller that
// already holds the full path uses GetAssetIDByFullPath, which skips that step.
int32_t RMS::GetAssetID(std::string_view assetPath) {
  return Front().GetAssetID(GetAssetFullPath(assetPath));
}

int32_t RMS::GetAssetIDByFullPath(std::string_view assetPath) {
  return Front().GetAssetID(assetPath);
}

std::optional<std::string> RMS::GetAssetPathByID(int32_t id) {
  return Front().GetAssetPathByID(id);
}

// Every state other than Loaded and Loading becomes NotLoaded. RefCount is copied whatever the
// state, so Loading with a count of 3 stays Loading with 3, and a NotLoaded result can still carry
// a count.
RMS::AssetBundleState RMS::ConvertState(const AssetBundleSystem::AssetBundleState& state) {
  AssetBundleState converted;
  converted.RefCount = state.RefCount;
  switch (state.State) {
    case eAssetBundleState::Loaded: converted.State = AssetBundleLoadedState::Loaded; break;
    case eAssetBundleState::Loading: converted.State = AssetBundleLoadedState::Loading; break;
    default: converted.State = AssetBundleLoadedState::NotLoaded; break;
  }
  return converted;
}

bool RMS::GetAssetBundleState(const std::string& name, AssetBundleState& state) {
  AssetBundleSystem::AssetBundleState loaded;
  if (!Front().GetAssetBundleState(name, loaded)) {
    // On failure the output is reset, so a caller that reuses one variable for several queries
    // does not read the previous bundle's state.
    state = AssetBundleState();
    return false;
  }
  state = ConvertState(loaded);
  return true;
}

bool RMS::GetAssetState(std::string_view path, AssetState& state) {
  AssetBundleSystem::AssetState loaded;
  if (!Front().GetAssetState(path, loaded)) {
    state = AssetState();
    return false;
  }
  // Copied field by field because the nested bundle state has to go through ConvertState; a failed
  // lookup resets the output as in GetAssetBundleState.
  state.AssetBundleState = ConvertState(loaded.AssetBundleState);
  state.Loaded = loaded.Loaded;
  return true;
}

std::optional<std::string> RMS::GetAssetBundleMD5(const std::string& name) {
  return Front().GetAssetBundleMD5(name);
}

int64_t RMS::GetAssetBundleFileLength(const std::string& name) {
  return Front().GetAssetBundleFileLength(name);
}
