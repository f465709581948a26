#pragma once
// Loader: the registry of the asset-bundle runtime. A registered bundle list becomes the maps
// from bundle names and asset paths to run-time records (AssetBundleRecord) and path data
// (Loader::PathToBundleData, with a stable integer id per path), with the reference and lock
// counts on bundles, the unload rules and the record lists through which an owner releases
// everything it loaded.
//
// Counting rules: every load start and every counted cache hit adds one reference to the
// asset's bundle and to each of its resolved dependencies; every release subtracts (never
// below 0). A bundle is unloaded with its loaded objects as soon as a decrease leaves it
// Loaded, unlocked and at 0. Locked bundles are never unloaded; the explicit unloads also keep
// bundles with a load under way (Blocked).
//
// Ids start at 1 and never change: a path that leaves the list and returns, also after
// ResetLoader, gets its former id back.
//
// The load side (LoadAssetAsync and the whole-bundle and dependency loads) is in
// load_pipeline.cpp: requests take their references at their start, have missing bundle files
// fetched, open bundles (synchronously while the frame's quick-load budget allows), load the
// asset and report through their LoadState. The returned tasks are not started.
//
// Main thread only; no locks.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/containers/dictionary_pool.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_record.h"
#include "bundles/load_state.h"
#include "bundles/request_type.h"
#include "engine/core/object.h"
#include "engine/tasks/enumerator.h"

namespace AssetBundleSystem {

// Lock and reference counts and state of a bundle, as queries give them.
class AssetBundleState {
 public:
  int32_t LockCount = 0;
  int32_t RefCount = 0;
  eAssetBundleState State = eAssetBundleState::Unloaded;
};

// The owning bundle's state and whether the asset's slot holds a live object.
class AssetState {
 public:
  AssetBundleSystem::AssetBundleState AssetBundleState;
  bool Loaded = false;
};

class Loader {
 public:
  // One registered asset path.
  class PathToBundleData {
   public:
    std::shared_ptr<AssetBundleInfo> Info;  // the owning bundle; none while re-registering
    int32_t Index = -1;                     // position in the bundle's Files; -1: bundle only
    int32_t ID = 0;
    std::string Path;
  };

  using RecordPool = SpecialCollection::DictionaryPool<int32_t, int32_t>;
  using RecordList = RecordPool::DictionaryList;

  static constexpr int32_t INIT_WAIT_FRAME_COUNT_STEP1 = 10000;
  static constexpr int32_t INIT_WAIT_FRAME_COUNT_STEP2 = 10000;
  static constexpr int32_t INIT_WAIT_FRAME_COUNT_STEP3 = 10000;
  static constexpr std::string_view NO_FILE_BUNDLE_NAME_EXTENSION = ".spbundle";
  static constexpr int32_t LOAD_RECORD_LIST_POOL_ENTRY_COUNT = 4096;
  static constexpr int32_t LOAD_RECORD_LIST_POOL_LIST_COUNT = 512;
  static constexpr bool WITH_DEPENDENCY = true;
  static constexpr int64_t QUICK_LOAD_THRESHOLD = 65536;
  static constexpr int64_t QUICK_LOAD_COUNT_THRESHOLD = 32;
  static constexpr int64_t QUICK_LOAD_FULLSIZE_THRESHOLD = 1048576;
  static constexpr std::string_view JAR_PATH_START = "jar:file://";

  Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // ---- Registry ----
  // Registers `assetsList`, or the bundle folder's "Manifest.bytes" when it is none. The
  // records of bundles registered before are reused by name; with ignoreNewItem an entry that
  // was not registered before is dropped from the list. Pauses a frame after every 10000 paths
  // or dependency names and after each of the first three passes.
  vorta::Enumerator Initialize(std::shared_ptr<AssetBundleList> assetsList, bool ignoreNewItem);
  // The registered asset paths and bundle-only keys.
  std::vector<std::string> PathList() const;
  // Closes every registered bundle with its objects and forgets the list, the records and the
  // record lists; path ids stay.
  void ResetLoader();

  bool NeedToRestartGame() const { return mNeedToRestartGame; }
  const std::vector<std::shared_ptr<AssetBundleRecord>>& Records() const { return mRecords; }
  bool ListLoaded() const { return mListLoaded; }
  const std::shared_ptr<AssetBundleList>& AssetList() const { return mAssetList; }
  bool PausedOnError = false;
  // The version of the list the last Initialize registered.
  std::optional<std::string> LocalDataVersion;
  std::optional<std::string> LocalListMD5;

  int32_t NotLockedCount() const;
  int32_t LoadedCount() const;
  int32_t LoadingCount() const { return mAllLoadingCount; }
  int32_t LoadTaskCount() const { return mLoadTaskCount; }
  int32_t PoolEntryCount() const { return mRecordListPool->EntryCount(); }

  // ---- Counts and unloading ----
  // The cached asset of a registered path or id (not the bundle-only key): true when its slot
  // holds a live object of type T; with addRefCount the slot, the bundle and each resolved
  // dependency gain one reference.
  template <class T>
  bool TryGetAsset(std::string_view path, vorta::Ref<T>& asset, bool addRefCount) {
    return TryGetFrom(FindPath(path), asset, addRefCount);
  }
  template <class T>
  bool TryGetAsset(int32_t id, vorta::Ref<T>& asset, bool addRefCount) {
    return TryGetFrom(FindID(id), asset, addRefCount);
  }
  void ReleaseAsset(std::string_view path, int32_t count);
  void ReleaseAsset(int32_t id, int32_t count);
  void UnloadAssetBundle(const std::string& name, bool forceUnload, bool checkRef);
  void UnloadAll(bool forceUnload, bool checkRef);
  void UnloadSerialization(std::string_view path, bool withDependencies);

  // ---- Locks ----
  void LockAsset(std::string_view path);
  void LockAssetBundle(const std::string& name);
  // An unlock of a bundle that holds no lock is logged as an error and changes nothing.
  void UnlockAsset(std::string_view path, bool autoUnload);
  void UnlockAssetBundle(const std::string& name, bool autoUnload);
  void EnableLockMode(bool asAssetBundle);
  std::vector<std::string> DisableLockMode();

  // ---- Record lists ----
  // The id of a list from the pool (0 to 511); -1, after an error line, when all are in use.
  int32_t CreateRecordList();
  RecordList* GetRecordList(int32_t id) const;
  // Raises vorta::ArgumentError for no list, a foreign list or one already released.
  void ReleaseRecordList(RecordList* list);
  void ReleaseRecordedAssets(RecordList* list);
  bool AddRecordList(int32_t id, int32_t recordListID);
  bool AddRecordList(std::string_view path, int32_t recordListID);
  // Acts only when `count` covers the whole recorded count: then the entry is removed,
  // `count` references are released and the result is true.
  bool ReleaseAssetInRecordList(int32_t id, int32_t recordListID, int32_t count);
  bool ReleaseAssetInRecordList(std::string_view path, int32_t recordListID, int32_t count);
  int32_t GetCountInRecordList(int32_t id, int32_t recordListID) const;

  // ---- Queries ----
  uint16_t GetAssetBundleCatalogs() const;
  std::optional<std::string> GetAssetBundleMD5(const std::string& name) const;
  int64_t GetAssetBundleFileLength(const std::string& name) const;
  eAssetBundleState GetAssetBundleState(const std::string& name) const;
  bool GetAssetBundleState(const std::string& name, AssetBundleState& state) const;
  bool IsSerializationUnloaded(const std::string& name) const;
  bool GetAssetState(std::string_view path, AssetState& state) const;
  int32_t GetAssetID(std::string_view path) const;
  std::optional<std::string> GetAssetPathByID(int32_t id) const;

  // ---- Requests ----
  // A request for the asset at the full path (or the path of the id), loaded as T. A path of
  // none logs "ArgumentNullException: path" and ends the state InvalidFormat at once; a path
  // that is not registered, or no registered list, gives Settings::NoAction after reporting.
  template <class T>
  vorta::Enumerator LoadAssetAsync(std::optional<std::string> path, LoadState& state) {
    return Request(path, nullptr, artifact::bundles::RequestType::Of<T>(), state, nullptr);
  }
  template <class T>
  vorta::Enumerator LoadAssetAsync(int32_t id, LoadState& state) {
    return Request(std::nullopt, &id, artifact::bundles::RequestType::Of<T>(), state, nullptr);
  }
  // The same with the asset type given at run time.
  vorta::Enumerator LoadAssetAsync(std::optional<std::string> path,
                                   artifact::bundles::RequestType type, LoadState& state) {
    return Request(path, nullptr, type, state, nullptr);
  }
  vorta::Enumerator LoadAssetAsync(int32_t id, artifact::bundles::RequestType type,
                                   LoadState& state) {
    return Request(std::nullopt, &id, type, state, nullptr);
  }
  // Opens the whole bundle `name` through a bundle request for its first path (or its
  // bundle-only key); with loadAllFiles every asset is then loaded into its slot. The request's
  // own reference on the bundle is given back at the end, so it stays open unreferenced.
  vorta::Enumerator LoadAssetBundleAsync(std::string name, LoadState& state, bool loadAllFiles);
  // Loads every asset of each of the dependencies, one task each on the hub's StartCoroutine,
  // and waits for all.
  vorta::Enumerator LoadDependencies(std::shared_ptr<AssetBundleInfo> info,
                                     std::vector<std::shared_ptr<AssetBundleInfo>> deps);
  // The on-demand download of the given entries' files: marks them Downloading, has the
  // installed OnDemandSource fetch them, then marks each Exist or NotExist by its file.
  vorta::Enumerator DownloadAsset(std::vector<std::shared_ptr<AssetBundleInfo>> list,
                                  LoadState::ProgressDownloadFunc progress);
  // The on-demand download of the bundle of the asset at `path` (and with withDependencies of
  // its resolved dependencies), those that need it; nothing for a path not registered.
  vorta::Enumerator DownloadAsset(std::string path, bool withDependencies,
                                  LoadState::ProgressDownloadFunc progress);
  // The same for several paths in one download, each entry once; nothing when none needs it.
  vorta::Enumerator DownloadAssets(std::vector<std::string> paths, bool withDependencies,
                                   LoadState::ProgressDownloadFunc progress);
  // The package part of DownloadAsset: the installed OnDemandSource's fetch (an error line
  // without one).
  vorta::Enumerator DownloadFromPackage(std::vector<std::shared_ptr<AssetBundleInfo>> files,
                                        LoadState::ProgressDownloadFunc progress);
  // Resets the frame's quick-load budget; the monitor calls it after every late update.
  void OnEndOfFrame() {
    mSyncLoadSize = 0;
    mSyncLoadCount = 0;
  }
  int64_t SyncLoadSize() const { return mSyncLoadSize; }
  int64_t SyncLoadCount() const { return mSyncLoadCount; }
  static bool IsPathFromRealStreaming(std::string_view path) {
    return path.starts_with(JAR_PATH_START);
  }

  // ---- Load side ----
  // Registered path data, or null.
  const PathToBundleData* FindPath(std::string_view path) const;
  const PathToBundleData* FindID(int32_t id) const;
  // The registered entry of a bundle name, or null.
  AssetBundleInfo* FindBundle(const std::string& name) const;
  // One reference more on the bundle and on each resolved dependency (a load start).
  void AddRefCount(AssetBundleInfo& info);
  // The lock of LockAssetBundle on an entry and its resolved dependencies.
  void Lock(AssetBundleInfo& info);
  // The name counts as opened (or being opened) until it is unloaded.
  void AddLoadBundle(const std::string& name) { mLoadBundles.insert(name); }
  bool IsLoadBundle(const std::string& name) const { return mLoadBundles.count(name) > 0; }

 private:
  class NameHash {
   public:
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

  vorta::Enumerator LoadInfo(std::shared_ptr<AssetBundleList> list, bool hasPrevious,
                             bool ignoreNewItem);
  void SetPathToBundle(const std::string& path, const std::shared_ptr<AssetBundleInfo>& entry,
                       int32_t index);
  // The position in mPathToBundle of a path ever registered (with or without an Info), or -1.
  int32_t PathPosition(std::string_view path, size_t hash) const;
  const PathToBundleData* LookupPath(std::string_view path) const;
  std::string_view PathKey(int32_t position) const;
  // Makes room in the path index for `count` paths in all.
  void ReservePaths(size_t count);
  std::shared_ptr<AssetBundleRecord> RecordFor(
      const std::shared_ptr<AssetBundleInfo>& entry,
      const NameMap<std::shared_ptr<AssetBundleInfo>>& oldMap, bool ignoreNewItem);

  vorta::Object* SlotObject(const PathToBundleData* data) const;
  template <class T>
  bool TryGetFrom(const PathToBundleData* data, vorta::Ref<T>& asset, bool addRefCount) {
    asset = vorta::Ref<T>(dynamic_cast<T*>(SlotObject(data)));
    if (!asset) return false;
    if (addRefCount) CountHit(*data);
    return true;
  }
  void CountHit(const PathToBundleData& data);
  void Release(const PathToBundleData* data, int32_t count);
  // Subtracts `count` from the bundle and each resolved dependency, unloading each that is
  // left Loaded, unlocked and unreferenced.
  void DecreaseRefCount(AssetBundleInfo& info, int32_t count);
  void DecreaseOne(AssetBundleRecord& record, int32_t count);
  void Unlock(AssetBundleInfo& info, bool autoUnload);
  const PathToBundleData* FindRegistered(std::string_view path) const;
  void LockRecord(AssetBundleRecord& record);

  // Load pipeline (load_pipeline.cpp). `took` (when given) tells whether a request task was
  // made, which takes references.
  vorta::Enumerator Request(const std::optional<std::string>& path, const int32_t* id,
                            artifact::bundles::RequestType type, LoadState& state, bool* took);
  vorta::Enumerator LoadRequest(std::string path, int32_t index,
                                std::shared_ptr<AssetBundleInfo> entry, LoadState* state,
                                artifact::bundles::RequestType type);
  vorta::Enumerator WaitOrLoad(std::shared_ptr<AssetBundleInfo> entry, LoadState* state);
  vorta::Enumerator LoadBundle(std::shared_ptr<AssetBundleInfo> entry, LoadState* state);
  vorta::Enumerator LoadSceneInternal(std::string scenePath, LoadState* state);
  vorta::Enumerator LoadDependency(std::shared_ptr<AssetBundleInfo> info,
                                   std::shared_ptr<AssetBundleInfo> dep,
                                   std::function<void()> callback);
  // Whether a bundle of this weight may open synchronously in this frame (the open already
  // counted in mSyncLoadCount).
  bool FitsBudget(int64_t weight) const;

  std::shared_ptr<AssetBundleList> mAssetList;
  NameMap<std::shared_ptr<AssetBundleInfo>> mAssetBundles;
  // Every path ever registered, at position ID - 1; the registered ones are those with an Info.
  // Entries are never erased and a deque never moves them, so ids never change and pointers to
  // path data stay valid.
  std::deque<PathToBundleData> mPathToBundle;
  // Open-addressed index over mPathToBundle (linear probing, power-of-two size, at most two
  // thirds full): a used slot holds the low 32 bits of the path's hash and its position;
  // Position -1 marks a free slot. The keys lie back to back in mPathKeys, by position, so
  // that lookups stay in cache.
  struct PathSlot {
    uint32_t Hash = 0;
    int32_t Position = -1;
  };
  std::vector<PathSlot> mPathSlots;
  std::string mPathKeys;
  std::vector<size_t> mPathKeyStarts;
  int32_t mRegisteredPaths = 0;
  // Registered path data by id (index 0 unused); rebuilt at the end of each registration.
  std::vector<PathToBundleData*> mIDToPBD;
  std::vector<std::shared_ptr<AssetBundleRecord>> mRecords;
  std::unordered_set<std::string> mLoadBundles;
  int32_t mLockedCount = 0;
  int32_t mLoadingCount = 0;
  int32_t mAllLoadingCount = 0;
  int32_t mLoadTaskCount = 0;
  int64_t mSyncLoadSize = 0;
  int64_t mSyncLoadCount = 0;
  bool mLockMode = false;
  bool mLockListAsBundle = false;
  std::vector<std::string> mLockList;
  std::vector<std::string> mNamePool;
  std::unique_ptr<RecordPool> mRecordListPool;
  // Pools replaced by ResetLoader: their lists are void but stay valid objects, so a caller
  // still holding one gets the pool's refusal instead of freed memory.
  std::vector<std::unique_ptr<RecordPool>> mRetiredPools;
  bool mNeedToRestartGame = false;
  bool mListLoaded = false;
  // Lives as long as the Loader: a stopped request's clean-up, which may run later, touches
  // the Loader only while it is there.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace AssetBundleSystem
