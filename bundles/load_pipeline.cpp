// The load side of Loader: requests, bundle waits and opens under the quick-load budget, the
// asset stage, scene loads, whole-bundle and dependency loads, and the on-demand download.
//
// Nested steps are driven inline (DRIVE_INLINE below) rather than yielded as nested routines,
// so a step that can finish at once does so in the same step of the request: a request over
// small or open bundles completes in its first step, also when a caller steps it by hand.
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bundles/loader.h"
#include "bundles/on_demand_source.h"
#include "bundles/settings.h"
#include "engine/assets/scene_loading.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"

namespace AssetBundleSystem {

using artifact::bundles::RequestType;
using AssetSystem::Settings;

// Runs `routine` step by step inside the enclosing routine, passing on only what it waits for.
#define DRIVE_INLINE(routine)                                    \
  do {                                                           \
    vorta::Enumerator inline_routine_ = (routine);               \
    while (inline_routine_.MoveNext()) {                         \
      vorta::Yield inline_step_ = inline_routine_.TakeCurrent(); \
      co_yield std::move(inline_step_);                          \
    }                                                            \
  } while (false)

namespace {

using EntryList = std::vector<std::shared_ptr<AssetBundleInfo>>;

void Report(LoadState& state, const std::string& text) {
  if (state.OnMessage) state.OnMessage(state, text);
}

bool Forced(const AssetBundleInfo& entry, const LoadState& state) {
  return HasTag(entry.Tag(), eAssetTag::ForceSyncLoad) || HasFlag(state.Flag, eLoadFlag::ForceSync);
}

// The live resolved dependencies that have records.
EntryList DependenciesOf(const AssetBundleInfo& entry) {
  EntryList deps;
  deps.reserve(entry.DependenciesRef.size());
  for (const std::weak_ptr<AssetBundleInfo>& dependency : entry.DependenciesRef) {
    std::shared_ptr<AssetBundleInfo> live = dependency.lock();
    if (live && live->Record) deps.push_back(std::move(live));
  }
  return deps;
}

// The Blocked marks of one asset load on its bundle and dependencies; each load removes only
// its own.
class LoadBlock {
 public:
  LoadBlock(std::shared_ptr<AssetBundleRecord> main, const EntryList& deps) {
    records_.reserve(deps.size() + 1);
    records_.push_back(std::move(main));
    for (const auto& dep : deps) records_.push_back(dep->Record);
    for (const auto& record : records_) ++record->Blocked;
  }
  ~LoadBlock() {
    for (const auto& record : records_) {
      if (record->Blocked > 0) --record->Blocked;
    }
  }
  LoadBlock(const LoadBlock&) = delete;
  LoadBlock& operator=(const LoadBlock&) = delete;

 private:
  std::vector<std::shared_ptr<AssetBundleRecord>> records_;
};

// Whether the record is still the registered one of its bundle (a ResetLoader or a new
// registration may have dropped it).
bool StillRegistered(const Loader& loader, const AssetBundleInfo& entry,
                     const std::shared_ptr<AssetBundleRecord>& record) {
  const AssetBundleInfo* live = loader.FindBundle(entry.Name());
  return live && live->Record == record;
}

// Runs its action when the scope ends, also when a stopped request's frame is destroyed.
class ScopeEnd {
 public:
  explicit ScopeEnd(std::function<void()> action) : action_(std::move(action)) {}
  ~ScopeEnd() {
    if (action_) action_();
  }
  ScopeEnd(const ScopeEnd&) = delete;
  ScopeEnd& operator=(const ScopeEnd&) = delete;

 private:
  std::function<void()> action_;
};

// Closes the bundle of an open still under way when its request is stopped: nobody takes it,
// and its file, left open, would refuse the next open.
class LateOpenCloser {
 public:
  explicit LateOpenCloser(std::shared_ptr<vorta::BundleOpenOperation> op) : op_(std::move(op)) {}
  ~LateOpenCloser() {
    if (op_->IsDone()) return;
    op_->AddCompletion([](vorta::Operation& done) {
      if (vorta::Bundle* bundle = static_cast<vorta::BundleOpenOperation&>(done).Result())
        bundle->Close(true);
    });
  }
  LateOpenCloser(const LateOpenCloser&) = delete;
  LateOpenCloser& operator=(const LateOpenCloser&) = delete;

 private:
  std::shared_ptr<vorta::BundleOpenOperation> op_;
};

const vorta::LoadType& TemplateType() {
  static const vorta::LoadType type = vorta::LoadType::Of<vorta::SceneObject>();
  return type;
}

const vorta::LoadType& ObjectType() {
  static const vorta::LoadType type = vorta::LoadType::Of<vorta::Object>();
  return type;
}

}  // namespace

bool Loader::FitsBudget(int64_t weight) const {
  return weight < QUICK_LOAD_THRESHOLD && mSyncLoadCount <= QUICK_LOAD_COUNT_THRESHOLD - 1 &&
         mSyncLoadSize + weight < QUICK_LOAD_FULLSIZE_THRESHOLD;
}

// ---- Request entry ----

vorta::Enumerator Loader::Request(const std::optional<std::string>& path, const int32_t* id,
                                  RequestType type, LoadState& state, bool* took) {
  if (took) *took = false;
  if (!id && !path) {
    Settings::LogError("ArgumentNullException: path");
    state.Result = eLoadMessage::InvalidFormat;
    state.Completed = true;
    Report(state, "");
    return Settings::NoAction();
  }
  if (!mListLoaded) {
    Settings::LogError("Manifest.json is not loaded.");
    state.Completed = !PausedOnError;
    return Settings::NoAction();
  }
  const PathToBundleData* data = id ? FindID(*id) : FindPath(*path);
  if (!data || data->Path.empty() || !data->Info->Record) {
    state.Result = eLoadMessage::PathNotFound;
    state.Completed = !PausedOnError;
    Report(state, id ? std::to_string(*id) : *path);
    return Settings::NoAction();
  }
  Settings::LogDebug("[Check] {0}", data->Path);
  if (took) *took = true;
  return LoadRequest(data->Path, data->Index, data->Info, &state, type);
}

// ---- Request task ----

vorta::Enumerator Loader::LoadRequest(std::string path, int32_t index,
                                      std::shared_ptr<AssetBundleInfo> entry, LoadState* state,
                                      RequestType type) {
  state->Completed = false;
  ++mLoadTaskCount;
  const EntryList deps = DependenciesOf(*entry);
  const std::shared_ptr<AssetBundleRecord> record = entry->Record;
  state->ProgressMax += static_cast<int32_t>(deps.size());
  AddRecordList(path, state->RecordListID);

  // The request's references (and locks in lock mode), taken at once.
  bool allLoaded = true;
  for (const auto& dep : deps) {
    Settings::LogDebug("[{0}]++", dep->Name());
    ++dep->Record->RefCount;
    allLoaded = allLoaded && dep->Record->State == eAssetBundleState::Loaded;
    if (mLockMode) LockRecord(*dep->Record);
  }
  Settings::LogDebug("[{0}]++", entry->Name());
  ++record->RefCount;
  allLoaded = allLoaded && record->State == eAssetBundleState::Loaded;
  if (mLockMode) {
    LockRecord(*record);
    mLockList.push_back(mLockListAsBundle ? entry->Name() : path);
  }
  Settings::LogDebug("[Load] {0}", path);

  if (allLoaded) {
    // Everything is open: the budget decides only how the asset itself loads.
    ++mSyncLoadCount;
    const int64_t weight = entry->TotalLength();
    if (FitsBudget(weight)) {
      mSyncLoadSize += weight;
      state->_LoadSync = true;
    } else {
      state->_LoadSync = Forced(*entry, *state);
    }
  } else {
    EntryList downloads;
    if (entry->NeedDownloadOnLoading()) downloads.push_back(entry);
    for (const auto& dep : deps) {
      if (dep->NeedDownloadOnLoading()) downloads.push_back(dep);
    }
    if (!downloads.empty())
      DRIVE_INLINE(DownloadAsset(std::move(downloads), state->OnProgressDownload));
    state->_MainBundle = true;
    DRIVE_INLINE(WaitOrLoad(entry, state));
    ++state->Progress;
    state->_MainBundle = false;
    for (const auto& dep : deps) {
      DRIVE_INLINE(WaitOrLoad(dep, state));
      ++state->Progress;
    }
  }

  // The asset stage.
  Settings::LogDebug("[Init] {0}", path);
  vorta::Ref<vorta::Object> result;
  bool invalid = true;
  const bool prefabComponent = path.ends_with(".prefab") && type.IsComponent();
  if (index < 0) {
    // A bundle-only key: nothing to load, valid when its bundle is open.
    invalid = !record->Bundle;
  } else {
    const bool hasSlot = static_cast<size_t>(index) < record->Data.size();
    vorta::Object* cached = hasSlot ? record->Data[index].GetOrNull() : nullptr;
    invalid = cached == nullptr;
    vorta::Bundle* bundle = record->Bundle.GetOrNull();
    if (type.IsBundle()) {
      result = bundle;
      invalid = bundle == nullptr;
    } else if (HasFlag(state->Flag, eLoadFlag::LoadSubAssets)) {
      if (bundle) {
        LoadBlock block(record, deps);
        const std::vector<vorta::Object*> objects = bundle->LoadWithSubObjects(path, type.Load());
        invalid = objects.empty();
        if (!objects.empty()) state->Assets.assign(objects.begin(), objects.end());
      }
    } else if (cached) {
      if (prefabComponent) {
        result = type.ComponentOf(cached);
      } else {
        result = type.As(cached);
      }
      invalid = !result;
    } else if (bundle && hasSlot) {
      LoadBlock block(record, deps);
      if (path.ends_with(".vorta")) {
        if (bundle->HoldsScenes()) {
          invalid = false;
          result = type.As(bundle);
          if (state->LoadScene) {
            DRIVE_INLINE(LoadSceneInternal(path, state));
            // A scene the engine could not load is no success.
            if (!vorta::SceneLoading::FindLoaded(path)) invalid = true;
            record->UnloadSerialization();
            for (const auto& dep : deps) {
              if (HasTag(dep->Tag(), eAssetTag::UsedInSceneOnly))
                dep->Record->UnloadSerialization();
            }
          }
        }
      } else {
        // A template asked for as a component is kept as the template, which gives the
        // component; anything else is loaded as T.
        const vorta::LoadType& loadAs = prefabComponent ? TemplateType() : type.Load();
        vorta::Object* loaded = nullptr;
        if (state->_LoadSync) {
          loaded = bundle->Load(path, loadAs);
        } else {
          std::shared_ptr<vorta::AssetLoadOperation> op = bundle->LoadAsync(path, loadAs);
          while (!op->IsDone()) co_yield op;
          loaded = op->Result();
        }
        if (loaded && static_cast<size_t>(index) < record->Data.size()) {
          record->Data[index] = loaded;
        }
        if (prefabComponent) {
          result = type.ComponentOf(loaded);
        } else {
          result = type.As(loaded);
        }
        invalid = !result;
      }
    }
    ++state->Progress;
  }

  // Completion.
  state->Asset = result;
  state->Result = invalid ? eLoadMessage::InvalidFormat : eLoadMessage::Success;
  Report(*state, std::string(type.FullName()) + " " + path);
  --mLoadTaskCount;
  state->Completed = true;
  if (state->OnCompleted) {
    try {
      state->OnCompleted(path, *state);
    } catch (const std::exception& e) {
      Settings::LogError(std::string(e.what()));
    }
  }
}

// ---- Bundle wait and open ----

vorta::Enumerator Loader::WaitOrLoad(std::shared_ptr<AssetBundleInfo> entry, LoadState* state) {
  const std::shared_ptr<AssetBundleRecord> record = entry->Record;
  const std::weak_ptr<const bool> alive = alive_;
  if (record->State == eAssetBundleState::Loaded) co_return;
  if (record->State == eAssetBundleState::Loading) {
    ++mAllLoadingCount;
    {
      const ScopeEnd waited([this, &alive] {
        if (!alive.expired() && mAllLoadingCount > 0) --mAllLoadingCount;
      });
      while (record->State == eAssetBundleState::Loading) co_yield nullptr;
    }
    // Unloaded again while still registered: its opener was stopped, so this request opens it.
    if (record->State != eAssetBundleState::Unloaded) co_return;
  }
  // A record the registry no longer holds gets no open: nobody could release it.
  if (!StillRegistered(*this, *entry, record)) co_return;
  ++mLoadingCount;
  ++mAllLoadingCount;
  record->State = eAssetBundleState::Loading;
  AddLoadBundle(entry->Name());
  bool ended = false;
  const ScopeEnd open([this, &alive, &ended, &record, &entry] {
    if (alive.expired()) return;
    if (mLoadingCount > 0) --mLoadingCount;
    if (mAllLoadingCount > 0) --mAllLoadingCount;
    // Stopped before the open ended: Unloaded again, for the next request to open.
    if (!ended && record->State == eAssetBundleState::Loading) {
      record->State = eAssetBundleState::Unloaded;
      mLoadBundles.erase(entry->Name());
    }
  });
  DRIVE_INLINE(LoadBundle(entry, state));
  ended = true;
  // A ResetLoader during the open left the record Unloaded; it stays so.
  if (record->State == eAssetBundleState::Loading) record->State = eAssetBundleState::Loaded;
}

vorta::Enumerator Loader::LoadBundle(std::shared_ptr<AssetBundleInfo> entry, LoadState* state) {
  const std::shared_ptr<AssetBundleRecord> record = entry->Record;
  bool missing = entry->NeedDownloadOnLoading();
  const bool fromShipped = entry->LoadFromStreamingAssets();
  while (record->FileState == ::FileState::Downloading) co_yield nullptr;
  if (record->FileState == ::FileState::NotExist && !fromShipped) missing = true;

  std::optional<std::string> file;
  if (!missing && fromShipped && IsPathFromRealStreaming(record->Path)) {
    file = vorta::Platform::ResolveShippedUrl(record->Path);
    if (!file) {
      Settings::LogError("Bundle {0}: no file for the shipped path {1}", entry->Name(),
                         record->Path);
      missing = true;
    }
  }
  if (missing) {
    state->Result = eLoadMessage::BundlePathNotFound;
    Report(*state, entry->Name());
    co_return;
  }

  const int64_t weight = state->_MainBundle ? entry->TotalLength() : entry->FileLength();
  vorta::Bundle* bundle = nullptr;
  std::string error;
  if (file) {
    // Inside the application package: opened from the mapped file, outside the budget.
    std::shared_ptr<vorta::BundleOpenOperation> op = vorta::Bundle::OpenFileAsync(*file);
    const LateOpenCloser late(op);
    while (!op->IsDone()) co_yield op;
    bundle = op->Result();
    error = op->Error();
    if (state->_MainBundle) state->_LoadSync = weight < QUICK_LOAD_THRESHOLD;
  } else {
    ++mSyncLoadCount;
    if (FitsBudget(weight) || Forced(*entry, *state)) {
      mSyncLoadSize += weight;
      if (state->_MainBundle) state->_LoadSync = true;
      bundle = vorta::Bundle::OpenFile(record->Path, &error);
    } else {
      if (state->_MainBundle) state->_LoadSync = false;
      std::shared_ptr<vorta::BundleOpenOperation> op = vorta::Bundle::OpenFileAsync(record->Path);
      const LateOpenCloser late(op);
      while (!op->IsDone()) co_yield op;
      bundle = op->Result();
      error = op->Error();
    }
  }
  if (record->State != eAssetBundleState::Loading) {
    // The registry was reset meanwhile: the record no longer owns an open.
    if (bundle) bundle->Close(true);
    co_return;
  }
  record->Bundle = bundle;
  if (!bundle) {
    // Once per failed open: later requests find the record Loaded and skip the open.
    Settings::LogError(
        "Bundle {0} could not be opened and stays without a bundle until "
        "released: {1}",
        entry->Name(), error);
    state->Result = eLoadMessage::BundleLoadFailed;
    Report(*state, entry->Name());
  }
}

// ---- Scene load ----

vorta::Enumerator Loader::LoadSceneInternal(std::string scenePath, LoadState* state) {
  std::shared_ptr<vorta::SceneLoadOperation> op =
      vorta::SceneLoading::LoadAsync(scenePath, state->LoadSceneMode);
  if (!op) co_return;  // the engine has logged why
  op->SetAllowActivation(false);
  float progress = 0.0f;
  do {
    progress = op->Progress();
    vorta::WaitEndOfFrame endOfFrame;
    co_yield endOfFrame;
  } while (progress < 0.9f);
  op->SetAllowActivation(true);
  while (!op->IsDone()) co_yield nullptr;
  vorta::SceneLoading::SetActiveScene(scenePath);
}

// ---- Whole bundles and dependencies ----

vorta::Enumerator Loader::LoadAssetBundleAsync(std::string name, LoadState& stateRef,
                                               bool loadAllFiles) {
  LoadState* state = &stateRef;
  AssetBundleInfo* found = FindBundle(name);
  if (!found || !found->Record) {
    state->Result = eLoadMessage::AssetBundleNotFound;
    Report(*state, name);
    state->Completed = true;
    co_return;
  }
  const std::shared_ptr<AssetBundleInfo> info = found->shared_from_this();
  const std::shared_ptr<AssetBundleRecord> record = info->Record;
  const RequestType bundleType = RequestType::Of<vorta::Bundle>();
  bool took = false;
  if (info->Files() && !info->Files()->empty()) {
    const std::optional<std::string> first = (*info->Files())[0];
    DRIVE_INLINE(Request(first, nullptr, bundleType, *state, &took));
    if (loadAllFiles) {
      state->Completed = false;
      if (vorta::Bundle* bundle = record->Bundle.GetOrNull()) {
        const vorta::List<std::string>& files = *info->Files();
        for (size_t i = 0; i < files.size() && i < record->Data.size(); ++i) {
          record->Data[i] = bundle->Load(files[i], ObjectType());
        }
      }
      state->Completed = true;
    }
  } else {
    const std::optional<std::string> key = name + std::string(NO_FILE_BUNDLE_NAME_EXTENSION);
    DRIVE_INLINE(Request(key, nullptr, bundleType, *state, &took));
  }
  // Only this request's own reference goes: other holders keep theirs. No unload test here,
  // so the bundle stays open until a release or an unload.
  if (took && record->RefCount > 0) --record->RefCount;
}

vorta::Enumerator Loader::LoadDependencies(std::shared_ptr<AssetBundleInfo> info,
                                           std::vector<std::shared_ptr<AssetBundleInfo>> deps) {
  auto called = std::make_shared<size_t>(0);
  for (const auto& dep : deps) {
    std::function<void()> callback = [called] { ++*called; };
    if (!Settings::StartCoroutine) {
      Settings::LogError("LoadDependencies: the StartCoroutine slot is empty");
      callback();
      continue;
    }
    Settings::StartCoroutine(LoadDependency(info, dep, std::move(callback)));
  }
  while (*called < deps.size()) co_yield nullptr;
}

vorta::Enumerator Loader::LoadDependency(std::shared_ptr<AssetBundleInfo> info,
                                         std::shared_ptr<AssetBundleInfo> dep,
                                         std::function<void()> callback) {
  const std::shared_ptr<AssetBundleRecord> record = dep->Record;
  if (!record || !record->Bundle) {
    Settings::LogError("[bundle:{0}].[dep:{1}].[Bundle] is null!", info->Name(), dep->Name());
  } else {
    const size_t count = dep->Files() ? std::min(dep->Files()->size(), record->Data.size()) : 0;
    for (size_t i = 0; i < count; ++i) {
      vorta::Bundle* bundle = record->Bundle.GetOrNull();
      if (!bundle) {
        Settings::LogError("[bundle:{0}].[dep:{1}].[Bundle] is null!", info->Name(), dep->Name());
        continue;
      }
      if (record->Data[i]) continue;
      const std::string& file = (*dep->Files())[i];
      std::shared_ptr<vorta::AssetLoadOperation> op = bundle->LoadAsync(file, ObjectType());
      while (!op->IsDone()) co_yield op;
      if (vorta::Object* loaded = op->Result()) {
        if (i < record->Data.size()) record->Data[i] = loaded;
      } else {
        Settings::LogError("[bundle:{0}].[dep:{1}].[file:{2}] is null!", info->Name(), dep->Name(),
                           file);
      }
    }
  }
  if (callback) callback();
}

// ---- On-demand download ----

vorta::Enumerator Loader::DownloadAsset(std::vector<std::shared_ptr<AssetBundleInfo>> list,
                                        LoadState::ProgressDownloadFunc progress) {
  for (const auto& entry : list) {
    Settings::Log("<color=blue>Begin dowload " + entry->Name() + "</color>");
    if (entry->Record) entry->Record->FileState = ::FileState::Downloading;
  }
  // Stopped before its end: the file states are settled again when next needed, so that no
  // request waits for a download that no longer runs.
  bool ended = false;
  const ScopeEnd stopped([&list, &ended] {
    if (ended) return;
    for (const auto& entry : list) {
      if (entry->Record && entry->Record->FileState == ::FileState::Downloading)
        entry->Record->FileState = ::FileState::Unknown;
    }
  });
  DRIVE_INLINE(DownloadFromPackage(list, std::move(progress)));
  ended = true;
  const std::string folder = Settings::Get(eVarFlag::AssetBundleFilesPath);
  for (const auto& entry : list) {
    const bool present =
        vorta::io::FileExists(Settings::Combine(folder, entry->FileName().value_or("")));
    if (entry->Record) {
      entry->Record->FileState = present ? ::FileState::Exist : ::FileState::NotExist;
    }
    if (!present) Settings::LogError("<color=red>Download {0} failed</color>", entry->Name());
  }
}

vorta::Enumerator Loader::DownloadFromPackage(std::vector<std::shared_ptr<AssetBundleInfo>> files,
                                              LoadState::ProgressDownloadFunc progress) {
  if (const std::shared_ptr<artifact::bundles::OnDemandSource> source =
          artifact::bundles::OnDemandSource::CurrentShared()) {
    DRIVE_INLINE(source->FetchPackagesFor(std::move(files), std::move(progress)));
  } else {
    Settings::LogError("No on-demand source is installed: {0} bundle file(s) not fetched",
                       files.size());
  }
}

namespace {

// Adds to `list` the bundle of `path` and, with withDependencies, its resolved dependencies,
// those that need a download and are not in it yet.
void AddDownloads(const Loader& loader, const std::string& path, bool withDependencies,
                  EntryList& list) {
  const Loader::PathToBundleData* data = loader.FindPath(path);
  if (!data || !data->Info) return;
  auto add = [&list](const std::shared_ptr<AssetBundleInfo>& entry) {
    if (!entry->NeedDownloadOnLoading()) return;
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
  };
  add(data->Info);
  if (withDependencies) {
    for (const auto& dep : DependenciesOf(*data->Info)) add(dep);
  }
}

}  // namespace

vorta::Enumerator Loader::DownloadAsset(std::string path, bool withDependencies,
                                        LoadState::ProgressDownloadFunc progress) {
  const PathToBundleData* data = FindPath(path);
  if (!data || !data->Info) co_return;
  EntryList list;
  AddDownloads(*this, path, withDependencies, list);
  DRIVE_INLINE(DownloadAsset(std::move(list), std::move(progress)));
}

vorta::Enumerator Loader::DownloadAssets(std::vector<std::string> paths, bool withDependencies,
                                         LoadState::ProgressDownloadFunc progress) {
  EntryList list;
  for (const std::string& path : paths) AddDownloads(*this, path, withDependencies, list);
  if (list.empty()) co_return;
  DRIVE_INLINE(DownloadAsset(std::move(list), std::move(progress)));
}

#undef DRIVE_INLINE

}  // namespace AssetBundleSystem
