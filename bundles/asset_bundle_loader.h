#pragma once
// AssetBundleLoader: the front through which the client reaches the bundle runtime. It owns
// the Loader (registry and load engine), maps the short names that scripts use to the full
// asset paths of the bundle list, keeps a bounded log of load failures, and forwards every
// other operation to the Loader.
//
// Name lookup: the exact key first, then the ASCII-lower-cased key (a hit also stores the
// requested spelling as a further key, so the next request in that form takes one probe).
// Aliases grow only by spellings actually requested. A name not found comes back lower-cased.
//
// There is no Loader and no map until the first CheckManifest (the start-up tasks create them
// through PrepareLoader). Operations that need the Loader log an error and do nothing until
// then; IsInited, the flags, the monitor and the load-fail log are safe at any time.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/singletons/singleton.h"
#include "app/threads/single_thread_worker.h"
#include "bundles/config_data.h"
#include "bundles/load_state.h"
#include "bundles/loader.h"
#include "bundles/request_type.h"
#include "bundles/settings.h"
#include "engine/core/object.h"
#include "engine/core/threading.h"
#include "engine/tasks/enumerator.h"

class AssetBundleMonitor;

class AssetBundleLoader : public Singleton<AssetBundleLoader> {
 public:
  using Loader = AssetBundleSystem::Loader;
  using ProgressFunc = LoadState::ProgressDownloadFunc;

  static constexpr int32_t LOAD_FAIL_MSG_CAPACITY = 30;

  AssetBundleLoader();
  ~AssetBundleLoader() override;

  // Installs an AssetContainerLoader over this front as the asset system in use.
  void Init() override;

  bool IsInited() const { return mLoader != nullptr; }
  AssetBundleMonitor* Monitor() const { return mMonitor; }
  void SetMonitor(AssetBundleMonitor* monitor) { mMonitor = monitor; }
  void OnEndOfFrame();
  void ResetLoader();

  // ---- Start-up hooks ----
  // The first step of a list check: a new Loader and an empty map the first time; later the
  // map is emptied and the Loader kept.
  void PrepareLoader();
  // After the Loader was initialised: the path set becomes the Loader's paths, and each path's
  // lookup keys go into the map in the Loader's order, overwriting equal keys. The map is not
  // emptied first.
  void BuildNameMap();
  // The Loader, or null before the first list check.
  Loader* LoaderOrNull() const { return mLoader.get(); }

  // ---- Start-up tasks (bundles/asset_bundle_startup.cpp) ----
  using ListCallback = std::function<void(std::shared_ptr<AssetBundleSystem::AssetBundleList>)>;
  // Prepares the Loader, makes sure the bundle folder holds a list (copying the shipped one in
  // on a first start), reads it on the list worker and sets the Loader's LocalListMD5 (none
  // when no list was read). With settingStreamingAssetsList and no local list the shipped list
  // is copied as "temp.manifest.bytes" and kept for InitializeData.
  vorta::Enumerator CheckManifest(bool settingStreamingAssetsList);
  // Initialises the Loader from the kept shipped list (or its own bundle folder list) and adds
  // the paths' keys to the map without emptying it; Done is false until it ends.
  vorta::Enumerator InitializeData(bool ignoreNewItem);
  // Drops the start-up lists, then four collections one frame apart.
  vorta::Enumerator InitializeGC();
  vorta::Enumerator InitThread();
  // Stops the list worker; a list read still pending ends with an error.
  vorta::Enumerator CloseThread();
  // Reads the list on the worker; completed gets it, or null when it was not read.
  vorta::Enumerator LoadList(std::string path, ListCallback completed);
  vorta::Enumerator SaveList(std::string path,
                             std::shared_ptr<AssetBundleSystem::AssetBundleList> list);
  bool bManifestListExists() const;
  vorta::Enumerator DownloadFromStreamingAssets(std::string fileFolder, std::string fileName,
                                                bool decompress,
                                                std::function<void()> decompressCompleted,
                                                std::optional<std::string> saveAs);
  // The first-start pass over the configured shipped bundles and, pass by pass, their
  // dependencies: an entry of the local list whose file is in assetBundleFolder is kept
  // (unless the shipped list is newer and differs), otherwise the shipped entry is taken,
  // copied out when tagged ForceCopyOutStreamingAssets, else read in place. The entries go to
  // toAddInfo and firstLoadList. A missing local list counts as empty. sw is not used.
  using InfoPtr = std::shared_ptr<AssetBundleSystem::AssetBundleInfo>;
  using InfoMap = std::unordered_map<std::string, InfoPtr>;
  static constexpr int32_t WAIT_FRAME_COUNT_1 = 1000;
  vorta::Enumerator CopyDependenciesFromStreamingAssets(const vorta::Stopwatch* sw,
                                                        std::string assetBundleFolder,
                                                        const ConfigData& config,
                                                        std::vector<InfoPtr>& toAddInfo);
  // Stores every entry under its bundle name, overwriting.
  static void BuildDic(const std::vector<InfoPtr>& items, InfoMap& dic);
  // The start-up lists (the local list is for the copy pass; no task fills it).
  void SetStartupLists(std::shared_ptr<AssetBundleSystem::AssetBundleList> first,
                       std::shared_ptr<AssetBundleSystem::AssetBundleList> shipped,
                       std::shared_ptr<AssetBundleSystem::AssetBundleList> local);
  int32_t addCount = 0;
  int32_t sucCount = 0;
  int32_t loopCount = 0;

  // A list read or write handed to the worker.
  struct ListJob;
  Kestrune::Common::SingleThreadWorker* ListWorker() const { return mThread.get(); }
  // Set by a first start with updates enabled.
  bool FirstDownload = false;

  // ---- Names ----
  std::string Map(std::string_view s);
  std::string Map(const char* s) { return Map(Text(s)); }
  std::string MapEx(std::string_view s, std::string_view msg, bool logError);
  std::string MapEx(const char* s, std::string_view msg, bool logError) {
    return MapEx(Text(s), msg, logError);
  }
  std::string MapNotLog(std::string_view s);
  std::string MapNotLog(const char* s) { return MapNotLog(Text(s)); }
  std::string GetAssetFullPath(std::string_view s) { return MapNotLog(s); }
  std::string GetAssetFullPath(const char* s) { return MapNotLog(Text(s)); }
  bool CheckAsset(std::string_view fileName) const;
  // Number of lookup keys (aliases included).
  size_t NameCount() const { return mNameToPath.size(); }
  const std::unordered_set<std::string>& PathList() const { return mPathList; }

  // ---- Loads ----
  template <class T>
  vorta::Enumerator LoadAssetAsync(std::string_view path, LoadState& state) {
    return LoadAssetAsync(path, artifact::bundles::RequestType::Of<T>(), state);
  }
  template <class T>
  vorta::Enumerator LoadAssetAsync(int32_t id, LoadState& state) {
    return LoadAssetAsync(id, artifact::bundles::RequestType::Of<T>(), state);
  }
  vorta::Enumerator LoadAssetAsync(std::string_view path, artifact::bundles::RequestType type,
                                   LoadState& state);
  vorta::Enumerator LoadAssetAsync(int32_t id, artifact::bundles::RequestType type,
                                   LoadState& state);
  // The cached asset; with addRefCount a hit counts one reference and, for a recordListID of
  // 0 or more, is recorded once in that list.
  template <class T>
  bool TryGetAsset(std::string_view path, vorta::Ref<T>& asset, int32_t recordListID,
                   bool addRefCount) {
    Loader* loader = Need("TryGetAsset");
    if (!loader) return false;
    const std::string full = MapNotLog(path);
    if (!loader->TryGetAsset(full, asset, addRefCount)) return false;
    if (addRefCount && recordListID >= 0) loader->AddRecordList(full, recordListID);
    return true;
  }
  template <class T>
  bool TryGetAsset(int32_t id, vorta::Ref<T>& asset, int32_t recordListID, bool addRefCount) {
    Loader* loader = Need("TryGetAsset");
    if (!loader) return false;
    if (!loader->TryGetAsset(id, asset, addRefCount)) return false;
    if (addRefCount && recordListID >= 0) loader->AddRecordList(id, recordListID);
    return true;
  }
  vorta::Enumerator LoadAssetBundleAsync(std::string name, LoadState& state, bool loadAllFiles);
  vorta::Enumerator DownloadAsset(std::string_view path, bool withDependencies,
                                  ProgressFunc progress);
  vorta::Enumerator DownloadAssets(const std::vector<std::string>& paths, bool withDependencies,
                                   ProgressFunc progress);

  // ---- Release, unload and locks ----
  void ReleaseAsset(std::string_view assetPath) { ReleaseAsset(assetPath, 1); }
  void ReleaseAsset(std::string_view assetPath, int32_t count);
  void ReleaseAsset(int32_t id) { ReleaseAsset(id, 1); }
  void ReleaseAsset(int32_t id, int32_t count);
  void LockAsset(std::string_view assetPath);
  void UnlockAsset(std::string_view assetPath, bool autoUnload);
  void LockAssetBundle(const std::string& name);
  void UnlockAssetBundle(const std::string& name, bool autoUnload);
  void EnableLockMode(bool asAssetBundle);
  std::vector<std::string> DisableLockMode();
  void UnloadAssetBundle(const std::string& assetBundleName, bool forceUnload, bool checkRef);
  void UnloadAll(bool forceUnload, bool checkRef);
  void UnloadSerialization(std::string_view path, bool withDependencies);

  // ---- Record lists ----
  int32_t CreateRecordList();
  void ReleaseRecordedAssets(int32_t id, bool reuseRecordList);
  bool ReleaseAssetInRecordList(int32_t id, int32_t recordListID, int32_t count);
  bool ReleaseAssetInRecordList(std::string_view path, int32_t recordListID, int32_t count);
  int32_t GetCountInRecordList(int32_t id, int32_t recordListID);
  // Distinct assets in the list; -1 when there is no list with that id.
  int32_t GetRecordListCount(int32_t recordListID);

  // ---- Queries and counters ----
  int32_t GetAssetID(std::string_view path);
  std::optional<std::string> GetAssetPathByID(int32_t id);
  eAssetBundleState GetAssetBundleState(const std::string& name);
  bool GetAssetBundleState(const std::string& name, AssetBundleSystem::AssetBundleState& state);
  bool IsSerializationUnloaded(const std::string& name);
  bool GetAssetState(std::string_view path, AssetBundleSystem::AssetState& state);
  std::optional<std::string> GetAssetBundleMD5(const std::string& name);
  int64_t GetAssetBundleFileLength(const std::string& name);
  uint16_t GetAssetBundleCatalogs();
  bool NeedToRestartGame();
  bool PausedOnError();
  void SetPausedOnError(bool paused);
  std::optional<std::string> LocalDataVersion() const;
  std::optional<std::string> LocalListMD5() const;
  int32_t NotLockedCount();
  int32_t LoadedCount();
  int32_t LoadingCount();
  int32_t LoadTaskCount();
  int32_t PoolEntryCount();
  int32_t LoadFailCount() const { return mLoadFailCount; }
  const std::vector<std::string>& LoadFailMsg() const { return mLoadFailMsg; }

  bool Done = false;
  bool LoadFirstListFinished = false;
  // Always false; setting it has no effect.
  static bool LoadLocalData() { return false; }
  static void SetLoadLocalData(bool /*value*/) {}

  // ---- Load-fail log ----
  // Counts one failure and appends msg, dropping the oldest message beyond 30.
  void AddLoadFail(std::string msg);
  // Empties the messages; the count stays.
  void ClearLog() { mLoadFailMsg.clear(); }

 private:
  class NameHash {
   public:
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using NameMap = std::unordered_map<std::string, std::string, NameHash, std::equal_to<>>;

  static std::string_view Text(const char* s) {
    return s ? std::string_view(s) : std::string_view();
  }
  // The Loader, or null after logging that `operation` needs it.
  Loader* Need(std::string_view operation) const;
  // The full path of s, or none with lowered set to its lower-cased form.
  const std::string* Find(std::string_view s, std::string& lowered);
  // The registered entries of the full paths (and their resolved dependencies) whose files
  // must be fetched, each once, in order.
  std::vector<std::shared_ptr<AssetBundleSystem::AssetBundleInfo>> EntriesToDownload(
      const std::vector<std::string>& paths, bool withDependencies) const;

  // Sets the Loader's LocalListMD5 from firstLoadList, or clears it when there is none.
  vorta::Enumerator DigestFirstList();

  std::unique_ptr<Loader> mLoader;
  std::unique_ptr<Kestrune::Common::SingleThreadWorker> mThread;
  std::shared_ptr<ListJob> mListJob;
  std::shared_ptr<AssetBundleSystem::AssetBundleList> firstLoadList;
  std::shared_ptr<AssetBundleSystem::AssetBundleList> streamingAssetsList;
  std::shared_ptr<AssetBundleSystem::AssetBundleList> localList;
  InfoMap streamingAssetsListDic;
  InfoMap localListDic;
  std::unique_ptr<std::vector<std::string>> pathRef;
  NameMap mNameToPath;
  std::unordered_set<std::string> mPathList;
  std::vector<std::string> mLoadFailMsg;
  int32_t mLoadFailCount = 0;
  AssetBundleMonitor* mMonitor = nullptr;
};
