/*
 * Carries out the client's bundle calls by turning requested names into full asset paths and
 * passing them to the one owned Loader. Nearly every operation first asks Need for that Loader
 * and, when there is none, returns a neutral result instead of failing. PrepareLoader has to run
 * before BuildNameMap, which fills the name map that Find reads. Map, MapEx and MapNotLog share
 * Find and differ only in how they report a miss, and a miss still yields a usable lower-cased
 * name. Loads report through the caller's LoadState, so even a refused load has to complete it.
 */
#include "bundles/asset_bundle_loader.h"

#include <utility>

#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_container_loader.h"
#include "bundles/asset_system.h"
#include "bundles/bundle_settings.h"

using artifact::bundles::RequestType;
using AssetBundleSystem::AssetBundleState;
using AssetBundleSystem::AssetState;
using AssetSystem::Settings;

// Reserving the full capacity up front means the log vector never reallocates, because AddLoadFail
// drops an entry before it would exceed that size.
AssetBundleLoader::AssetBundleLoader() { mLoadFailMsg.reserve(LOAD_FAIL_MSG_CAPACITY); }

// The monitor is told first, while this object is still whole; the members, the Loader among them,
// are destroyed only after this body ends.
AssetBundleLoader::~AssetBundleLoader() {
  if (mMonitor) mMonitor->ForgetLoader(this);
  // The installed system must not outlive the front it loads through.
  const auto* installed = dynamic_cast<const AssetBundleSystem::AssetContainerLoader*>(
      AssetSystem::AssetBundleSystemFactory::System().get());
  // The Front comparison matters because another front may have installed its own system since
  // Init; that one must stay in place. A system of a different type makes the cast give null and
  // is left alone too.
  if (installed && installed->Front() == this)
    AssetSystem::AssetBundleSystemFactory::SetSystem(nullptr);
}

void AssetBundleLoader::Init() {
  // The installed system receives a plain pointer to this object and does not own it, which is why
  // the destructor has to uninstall it.
  AssetSystem::AssetBundleSystemFactory::SetSystem(
      std::make_shared<AssetBundleSystem::AssetContainerLoader>(this));
}

// Being const does not make the Loader const: the unique_ptr hands out a mutable pointer, so const
// members can use it as well. The operation name is only text for the log line.
AssetBundleLoader::Loader* AssetBundleLoader::Need(std::string_view operation) const {
  if (!mLoader) {
    Settings::LogError("AssetBundleLoader.{0}: the loader is not ready before CheckManifest",
                       operation);
  }
  return mLoader.get();
}

void AssetBundleLoader::OnEndOfFrame() {
  if (Loader* loader = Need("OnEndOfFrame")) loader->OnEndOfFrame();
}

void AssetBundleLoader::ResetLoader() {
  if (Loader* loader = Need("ResetLoader")) loader->ResetLoader();
}

// ---- Start-up hooks ----

void AssetBundleLoader::PrepareLoader() {
  // On a repeated check the Loader survives with its state, so only the names are dropped. Lookups
  // miss until BuildNameMap runs again, while mPathList keeps the previous paths until then.
  if (mLoader) {
    mNameToPath.clear();
    return;
  }
  mNameToPath = NameMap();
  mLoader = std::make_unique<Loader>();
}

void AssetBundleLoader::BuildNameMap() {
  Loader* loader = Need("BuildNameMap");
  if (!loader) return;
  const std::vector<std::string> paths = loader->PathList();
  // The set is replaced as a whole, so paths that left the list disappear from it. The vector is
  // kept for the loop below because a set would lose the Loader's order, which decides who wins
  // when two paths yield the same key.
  mPathList = std::unordered_set<std::string>(paths.begin(), paths.end());
  // One path may be stored under several keys, as OnBuildPathMapping calls this once per key. With
  // insert_or_assign the later path takes over a shared key; a plain insert would keep the earlier
  // one.
  const BundleSettings::MapFunc store = [this](const std::string& key, const std::string& path) {
    mNameToPath.insert_or_assign(key, path);
  };
  for (const std::string& path : paths) BundleSettings::OnBuildPathMapping(store, path);
}

// ---- Names ----

const std::string* AssetBundleLoader::Find(std::string_view s, std::string& lowered) {
  // An exact hit returns with lowered untouched, so callers may use lowered only after a null
  // result.
  if (auto it = mNameToPath.find(s); it != mNameToPath.end()) return &it->second;
  // For example, with the key "ui/main" stored, a request for "UI/Main" misses above, is found
  // here as "ui/main", and "UI/Main" then becomes a key of its own with the same full path. The
  // returned pointer refers into the map and lasts until that key is erased or the map is cleared,
  // so the callers copy the text at once.
  lowered = artifact::bundles::LowerKey(s);
  auto it = mNameToPath.find(lowered);
  if (it == mNameToPath.end()) return nullptr;
  // Only spellings actually requested become aliases.
  return &mNameToPath.try_emplace(std::string(s), it->second).first->second;
}

// The strict lookup, used for loading by path: a miss is logged as an error and raises the failure
// count, but adds no text to the load-fail messages. The count can therefore exceed the number of
// messages.
std::string AssetBundleLoader::Map(std::string_view s) {
  std::string lowered;
  if (const std::string* full = Find(s, lowered)) return *full;
  Settings::LogError("Unknown path: " + lowered);
  ++mLoadFailCount;
  return lowered;
}

// For callers that supply their own message prefix. A miss is logged as an error or as plain
// information, and unlike Map it leaves the failure count alone.
std::string AssetBundleLoader::MapEx(std::string_view s, std::string_view msg, bool logError) {
  std::string lowered;
  if (const std::string* full = Find(s, lowered)) return *full;
  std::string line = std::string(msg) + lowered;
  if (logError) {
    Settings::LogError(line);
  } else {
    Settings::Log(line);
  }
  return lowered;
}

// For queries and downloads, where an unknown name is an ordinary outcome. A hit through the
// lower-cased form still adds an alias, so this is not a read-only call.
std::string AssetBundleLoader::MapNotLog(std::string_view s) {
  std::string lowered;
  if (const std::string* full = Find(s, lowered)) return *full;
  return lowered;
}

// Repeats the two probes instead of calling Find because Find may insert an alias, which a const
// check must not do.
bool AssetBundleLoader::CheckAsset(std::string_view fileName) const {
  return mNameToPath.find(fileName) != mNameToPath.end() ||
         mNameToPath.find(artifact::bundles::LowerKey(fileName)) != mNameToPath.end();
}

// ---- Loads ----

vorta::Enumerator AssetBundleLoader::LoadAssetAsync(std::string_view path, RequestType type,
                                                    LoadState& state) {
  Loader* loader = Need("LoadAssetAsync");
  if (!loader) {
    // Ended, so that whoever waits for the state goes on.
    state.Result = eLoadMessage::PathNotFound;
    // Result is set before Completed, so code that sees the state completed also finds the reason.
    state.Completed = true;
    return Settings::NoAction();
  }
  // Map runs during this call, not when the enumerator is stepped. An unknown path is not stopped
  // here: it goes on lower-cased, and the Loader decides how the load ends.
  return loader->LoadAssetAsync(Map(path), type, state);
}

vorta::Enumerator AssetBundleLoader::LoadAssetAsync(int32_t id, RequestType type,
                                                    LoadState& state) {
  Loader* loader = Need("LoadAssetAsync");
  if (!loader) {
    state.Result = eLoadMessage::PathNotFound;
    state.Completed = true;
    return Settings::NoAction();
  }
  // An id needs no name lookup, so this form never touches the map or the failure count.
  return loader->LoadAssetAsync(id, type, state);
}

vorta::Enumerator AssetBundleLoader::LoadAssetBundleAsync(std::string name, LoadState& state,
                                                          bool loadAllFiles) {
  Loader* loader = Need("LoadAssetBundleAsync");
  if (!loader) {
    // The same early completion as for assets, but with the bundle's own failure code.
    state.Result = eLoadMessage::AssetBundleNotFound;
    state.Completed = true;
    return Settings::NoAction();
  }
  return loader->LoadAssetBundleAsync(std::move(name), state, loadAllFiles);
}

vorta::Enumerator AssetBundleLoader::DownloadAsset(std::string_view path, bool withDependencies,
                                                   ProgressFunc progress) {
  Loader* loader = Need("DownloadAsset");
  if (!loader) return Settings::NoAction();
  const std::string full = MapNotLog(path);
  // An unregistered path ends here without an error and without calling progress. A registered one
  // goes on even if nothing has to be fetched, in which case the Loader receives an empty list.
  if (!loader->FindPath(full)) return Settings::NoAction();
  return loader->DownloadAsset(EntriesToDownload({full}, withDependencies), std::move(progress));
}

vorta::Enumerator AssetBundleLoader::DownloadAssets(const std::vector<std::string>& paths,
                                                    bool withDependencies, ProgressFunc progress) {
  Loader* loader = Need("DownloadAssets");
  if (!loader) return Settings::NoAction();
  std::vector<std::string> mapped;
  mapped.reserve(paths.size());
  for (const std::string& path : paths) mapped.push_back(MapNotLog(path));
  auto list = EntriesToDownload(mapped, withDependencies);
  // Unknown paths and files that need no fetch add nothing to the list, so one empty check covers
  // both, and progress is not called.
  if (list.empty()) return Settings::NoAction();
  return loader->DownloadAsset(std::move(list), std::move(progress));
}

// Uses mLoader directly, so callers must have checked Need first. The paths must already be full
// ones, since no name lookup happens here.
std::vector<std::shared_ptr<AssetBundleSystem::AssetBundleInfo>>
AssetBundleLoader::EntriesToDownload(const std::vector<std::string>& paths,
                                     bool withDependencies) const {
  std::vector<std::shared_ptr<AssetBundleSystem::AssetBundleInfo>> list;
  std::unordered_set<const AssetBundleSystem::AssetBundleInfo*> seen;
  const auto add = [&](const std::shared_ptr<AssetBundleSystem::AssetBundleInfo>& info) {
    // The insert comes last, so only entries that need a download are marked as seen. Identity is
    // the entry object, not its name. For two paths in bundles x and y that both depend on z, all
    // needing a fetch, the result is x, z, y.
    if (info && info->NeedDownloadOnLoading() && seen.insert(info.get()).second) {
      list.push_back(info);
    }
  };
  for (const std::string& path : paths) {
    const Loader::PathToBundleData* data = mLoader->FindPath(path);
    if (!data || !data->Info) continue;
    add(data->Info);
    if (!withDependencies) continue;
    // Dependencies are considered even when the entry's own file needs no download, because one of
    // them may still be absent. This loop does not descend into the dependencies of dependencies.
    for (const auto& dep : data->Info->GetDependenciesRef()) add(dep);
  }
  return list;
}

// ---- Release, unload and locks ----

void AssetBundleLoader::ReleaseAsset(std::string_view assetPath, int32_t count) {
  Loader* loader = Need("ReleaseAsset");
  if (!loader) return;
  // An unknown name is logged as an error but still forwarded in lower case, so the Loader has the
  // last word on it.
  loader->ReleaseAsset(MapEx(assetPath, "Release unknown:", true), count);
}

void AssetBundleLoader::ReleaseAsset(int32_t id, int32_t count) {
  if (Loader* loader = Need("ReleaseAsset")) loader->ReleaseAsset(id, count);
}

void AssetBundleLoader::LockAsset(std::string_view assetPath) {
  Loader* loader = Need("LockAsset");
  if (!loader) return;
  // Locking an unknown name is logged only as information, not as an error as in ReleaseAsset, and
  // the lower-cased name is still passed on.
  loader->LockAsset(MapEx(assetPath, "Lock Unknown:", false));
}

void AssetBundleLoader::UnlockAsset(std::string_view assetPath, bool autoUnload) {
  Loader* loader = Need("UnlockAsset");
  if (!loader) return;
  loader->UnlockAsset(MapEx(assetPath, "Unlock Unknown:", false), autoUnload);
}

void AssetBundleLoader::LockAssetBundle(const std::string& name) {
  if (Loader* loader = Need("LockAssetBundle")) loader->LockAssetBundle(name);
}

void AssetBundleLoader::UnlockAssetBundle(const std::string& name, bool autoUnload) {
  if (Loader* loader = Need("UnlockAssetBundle")) loader->UnlockAssetBundle(name, autoUnload);
}

void AssetBundleLoader::EnableLockMode(bool asAssetBundle) {
  if (Loader* loader = Need("EnableLockMode")) loader->EnableLockMode(asAssetBundle);
}

std::vector<std::string> AssetBundleLoader::DisableLockMode() {
  Loader* loader = Need("DisableLockMode");
  return loader ? loader->DisableLockMode() : std::vector<std::string>{};
}

void AssetBundleLoader::UnloadAssetBundle(const std::string& assetBundleName, bool forceUnload,
                                          bool checkRef) {
  Loader* loader = Need("UnloadAssetBundle");
  if (loader) loader->UnloadAssetBundle(assetBundleName, forceUnload, checkRef);
}

void AssetBundleLoader::UnloadAll(bool forceUnload, bool checkRef) {
  if (Loader* loader = Need("UnloadAll")) loader->UnloadAll(forceUnload, checkRef);
}

void AssetBundleLoader::UnloadSerialization(std::string_view path, bool withDependencies) {
  Loader* loader = Need("UnloadSerialization");
  if (loader) loader->UnloadSerialization(path, withDependencies);
}

// ---- Record lists ----

int32_t AssetBundleLoader::CreateRecordList() {
  Loader* loader = Need("CreateRecordList");
  return loader ? loader->CreateRecordList() : -1;
}

// The assets are released while the list still exists, and only then is the list given back. With
// reuseRecordList the id stays usable for further recording. An id without a list does nothing.
void AssetBundleLoader::ReleaseRecordedAssets(int32_t id, bool reuseRecordList) {
  Loader* loader = Need("ReleaseRecordedAssets");
  if (!loader) return;
  Loader::RecordList* list = loader->GetRecordList(id);
  if (!list) return;
  loader->ReleaseRecordedAssets(list);
  if (!reuseRecordList) loader->ReleaseRecordList(list);
}

bool AssetBundleLoader::ReleaseAssetInRecordList(int32_t id, int32_t recordListID, int32_t count) {
  Loader* loader = Need("ReleaseAssetInRecordList");
  return loader && loader->ReleaseAssetInRecordList(id, recordListID, count);
}

bool AssetBundleLoader::ReleaseAssetInRecordList(std::string_view path, int32_t recordListID,
                                                 int32_t count) {
  Loader* loader = Need("ReleaseAssetInRecordList");
  return loader && loader->ReleaseAssetInRecordList(path, recordListID, count);
}

int32_t AssetBundleLoader::GetCountInRecordList(int32_t id, int32_t recordListID) {
  Loader* loader = Need("GetCountInRecordList");
  return loader ? loader->GetCountInRecordList(id, recordListID) : 0;
}

// A result of 0 means an existing but empty list, which differs from the -1 given when the list or
// the Loader is absent.
int32_t AssetBundleLoader::GetRecordListCount(int32_t recordListID) {
  Loader* loader = Need("GetRecordListCount");
  Loader::RecordList* list = loader ? loader->GetRecordList(recordListID) : nullptr;
  return list ? list->Count() : -1;
}

// ---- Queries and counters ----

int32_t AssetBundleLoader::GetAssetID(std::string_view path) {
  Loader* loader = Need("GetAssetID");
  return loader ? loader->GetAssetID(path) : -1;
}

std::optional<std::string> AssetBundleLoader::GetAssetPathByID(int32_t id) {
  Loader* loader = Need("GetAssetPathByID");
  return loader ? loader->GetAssetPathByID(id) : std::nullopt;
}

eAssetBundleState AssetBundleLoader::GetAssetBundleState(const std::string& name) {
  Loader* loader = Need("GetAssetBundleState");
  return loader ? loader->GetAssetBundleState(name) : eAssetBundleState::Unloaded;
}

bool AssetBundleLoader::GetAssetBundleState(const std::string& name, AssetBundleState& state) {
  Loader* loader = Need("GetAssetBundleState");
  if (loader) return loader->GetAssetBundleState(name, state);
  // The caller's state is reset to defaults, so values from an earlier query cannot be taken for
  // an answer.
  state = AssetBundleState();
  return false;
}

bool AssetBundleLoader::IsSerializationUnloaded(const std::string& name) {
  Loader* loader = Need("IsSerializationUnloaded");
  return loader && loader->IsSerializationUnloaded(name);
}

bool AssetBundleLoader::GetAssetState(std::string_view path, AssetState& state) {
  Loader* loader = Need("GetAssetState");
  // The quiet lookup is used because asking about an unknown asset should not count as a load
  // failure.
  return loader && loader->GetAssetState(MapNotLog(path), state);
}

std::optional<std::string> AssetBundleLoader::GetAssetBundleMD5(const std::string& name) {
  Loader* loader = Need("GetAssetBundleMD5");
  return loader ? loader->GetAssetBundleMD5(name) : std::nullopt;
}

int64_t AssetBundleLoader::GetAssetBundleFileLength(const std::string& name) {
  Loader* loader = Need("GetAssetBundleFileLength");
  return loader ? loader->GetAssetBundleFileLength(name) : 0;
}

uint16_t AssetBundleLoader::GetAssetBundleCatalogs() {
  Loader* loader = Need("GetAssetBundleCatalogs");
  return loader ? loader->GetAssetBundleCatalogs() : 0;
}

bool AssetBundleLoader::NeedToRestartGame() {
  Loader* loader = Need("NeedToRestartGame");
  return loader && loader->NeedToRestartGame();
}

bool AssetBundleLoader::PausedOnError() {
  Loader* loader = Need("PausedOnError");
  return loader && loader->PausedOnError;
}

void AssetBundleLoader::SetPausedOnError(bool paused) {
  if (Loader* loader = Need("PausedOnError")) loader->PausedOnError = paused;
}

// Tests mLoader directly instead of through Need, so asking before the first list check gives no
// value and logs nothing. LocalListMD5 does the same.
std::optional<std::string> AssetBundleLoader::LocalDataVersion() const {
  return mLoader ? mLoader->LocalDataVersion : std::nullopt;
}

std::optional<std::string> AssetBundleLoader::LocalListMD5() const {
  return mLoader ? mLoader->LocalListMD5 : std::nullopt;
}

// This and the counters below give 0 without a Loader, the same as a real count of zero; IsInited
// tells the two cases apart.
int32_t AssetBundleLoader::NotLockedCount() {
  Loader* loader = Need("NotLockedCount");
  return loader ? loader->NotLockedCount() : 0;
}

int32_t AssetBundleLoader::LoadedCount() {
  Loader* loader = Need("LoadedCount");
  return loader ? loader->LoadedCount() : 0;
}

int32_t AssetBundleLoader::LoadingCount() {
  Loader* loader = Need("LoadingCount");
  return loader ? loader->LoadingCount() : 0;
}

int32_t AssetBundleLoader::LoadTaskCount() {
  Loader* loader = Need("LoadTaskCount");
  return loader ? loader->LoadTaskCount() : 0;
}

int32_t AssetBundleLoader::PoolEntryCount() {
  Loader* loader = Need("PoolEntryCount");
  return loader ? loader->PoolEntryCount() : 0;
}

// ---- Load-fail log ----

void AssetBundleLoader::AddLoadFail(std::string msg) {
  ++mLoadFailCount;
  // The check precedes the append, so the log never holds more than the capacity. On the 31st
  // message the size is 30, the oldest goes, the new one is added, and the size is 30 again while
  // the count has reached at least 31. Erasing at the front shifts the rest, which is cheap at
  // this size and keeps them oldest first.
  if (mLoadFailMsg.size() >= static_cast<size_t>(LOAD_FAIL_MSG_CAPACITY)) {
    mLoadFailMsg.erase(mLoadFailMsg.begin());
  }
  mLoadFailMsg.push_back(std::move(msg));
}
