#pragma once
// RMS: the resource facade. Its start-up steps, its accumulated error flags, and its loading
// side: asset requests by name
// or by the loader's asset id turned into frame tasks, callbacks or immediate answers over the
// bundle loader front (AssetBundleLoader), releases and scene loads. Loads that miss the cache
// borrow LoadState records from a pool of 512. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/resource_management/object_pool.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/load_state.h"
#include "bundles/request_type.h"
#include "engine/core/event.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/tasks/enumerator.h"
#include "patch/download_util.h"

// Start-up and download error flags; RMS keeps the last one raised and the OR of all.
enum class EVersionState : uint32_t {
  Normal = 0,
  GameVersionError = 2,
  DataVersionError = 4,
  FTPCheckError = 8,
  LoadCheckError = 16,
  LoadDataError = 32,
  SaveDataError = 64,
  NetworkError = 128,
  BusyLoadError = 256,
  RetryCountExceededLimitError = 512,
  NotSupportedHTTPContnentEncoding = 1024,
  DownloadFileError = 2048,
  DownloadError = 4096,
  ChecksumError = 8192,
  ResourceVersionError = 16384,
};

constexpr EVersionState operator|(EVersionState a, EVersionState b) {
  return static_cast<EVersionState>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr EVersionState operator&(EVersionState a, EVersionState b) {
  return static_cast<EVersionState>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr EVersionState operator~(EVersionState a) {
  return static_cast<EVersionState>(~static_cast<uint32_t>(a));
}

// The out-holder of one load.
class RMSVortaObject {
 public:
  RMSVortaObject() {}
  // Forgets the object (nothing is destroyed).
  void DelObj() {
    if (data) data = nullptr;
  }
  vorta::Ref<vorta::Object> data;
};

// The same holder for any object; nothing in the client uses it.
class RMSSystemObject {
 public:
  RMSSystemObject() {}
  std::shared_ptr<void> data;
};

namespace artifact::resources {

// What a request names: an asset name, or the loader's asset id.
class AssetKey {
 public:
  explicit AssetKey(std::string name) : name_(std::move(name)) {}
  explicit AssetKey(int32_t id) : id_(id) {}
  bool ById() const { return id_.has_value(); }
  const std::string& Name() const { return name_; }
  int32_t Id() const { return *id_; }
  // The name, or the id as text.
  std::string Text() const { return id_ ? std::to_string(*id_) : name_; }

 private:
  std::string name_;
  std::optional<int32_t> id_;
};

// A request's asset type: how the pipeline loads it and the typed, counted cache lookup.
class AssetSpec {
 public:
  using Lookup = bool (*)(const AssetKey& key, vorta::Ref<vorta::Object>& asset,
                          int32_t recordListID, bool addRefCount);
  template <class T>
  static AssetSpec Of() {
    return AssetSpec(artifact::bundles::RequestType::Of<T>(), &Cached<T>);
  }
  const artifact::bundles::RequestType& Type() const { return type_; }
  bool Find(const AssetKey& key, vorta::Ref<vorta::Object>& asset, int32_t recordListID,
            bool addRefCount) const {
    return lookup_(key, asset, recordListID, addRefCount);
  }

 private:
  AssetSpec(artifact::bundles::RequestType type, Lookup lookup) : type_(type), lookup_(lookup) {}
  template <class T>
  static bool Cached(const AssetKey& key, vorta::Ref<vorta::Object>& asset, int32_t recordListID,
                     bool addRefCount) {
    vorta::Ref<T> typed;
    AssetBundleLoader& front = AssetBundleLoader::Inst();
    const bool hit = key.ById()
                         ? front.TryGetAsset<T>(key.Id(), typed, recordListID, addRefCount)
                         : front.TryGetAsset<T>(key.Name(), typed, recordListID, addRefCount);
    asset = typed;
    return hit;
  }

  artifact::bundles::RequestType type_;
  Lookup lookup_;
};

template <class T>
vorta::Ref<T> As(const vorta::Ref<vorta::Object>& object) {
  return vorta::Ref<T>(dynamic_cast<T*>(object.GetOrNull()));
}

// Records made by the pool so far (each runs the one-time hooks once).
int32_t LoadStatesMade();

}  // namespace artifact::resources

class RMS {
 public:
  using LoadStatePool = ResourceManagement::ObjectPool<LoadState>;
  using DownloadProgressFunc = LoadState::ProgressDownloadFunc;
  using SceneEndCallback = std::function<void(bool failed)>;
  template <class T>
  using EndCallback = std::function<void(vorta::Ref<T> asset)>;
  template <class T, class P>
  using EndCallbackP = std::function<void(vorta::Ref<T> asset, P pid)>;

  // ---- Start-up ----
  using DownloadMessageHandler = std::function<void(eDownloadMessage)>;

  // Creates the bundle loader front, the bundle monitor (once per process), binds the hub's
  // facade values to RMSGlobal, creates the downloader facade, starts the download listener
  // and installs KRResource as the download-size sink; in the first start of the process it
  // also swaps in the in-use bundle copies a package update left (MovePatchFile), and when a
  // copy is missing logs it and deletes the bundle list, so the next update checks every
  // bundle again. Returns at once.
  static void OnStart();
  // Frame task: the downloader facade's configuration download ("config.txt" under the data
  // version's platform folder), waited on to its end.
  static vorta::Enumerator DownloadConfigTxt();
  // The asset system's hub set up; local-data mode off.
  static void OnAwake();
  // For tools: local-data mode on, the loader front and the monitor (no downloader, no
  // listener).
  static void EditorOnStart();

  // ---- Bundle update drivers (rms_update.cpp) ----
  // Argument types of the display callback OnDisplayDownloadInfo accepts.
  enum class InfoType : int32_t { Message = 0, Title = 1 };
  class DownloadState {
   public:
    float Progress = 0;
    bool ProgressVisible = false;
  };
  using DisplayDownloadInfo = std::function<void(InfoType, const std::string&, DownloadState)>;

  // The bundle list was loaded by a StartLoad since the last ResetLoaded; both StartLoads do
  // nothing while it holds.
  static inline bool mLoaded = false;

  // The downloader's swap of in-use copies ("_" files listed in "TempPatch.json"); false when
  // a listed copy was missing.
  static bool MovePatchFile();
  // The loader's values; none before its first list check.
  static std::optional<std::string> GetLocalDataVersion();
  static std::optional<std::string> GetLocalListMD5();
  // The server list's digest from the last "ManifestCache.json" received; none without one.
  static std::optional<std::string> GetRemoteListMD5();
  static void SetNormalUnpackSpeed();
  // Lets the unpack queue of a running update start.
  static void StartUnpack();
  static bool ServerVersionError();
  static void CloseUnpackTool();
  // The loader's Done: the last list load has finished.
  static bool IsReloading();
  static void ResetLoaded() { mLoaded = false; }
  // Deletes the bundle folder's "Manifest.bytes" when it exists.
  static void DeleteManifest();
  static bool ListOnDownloading();
  static bool CancelDownloadChecked();
  static void SetCancelDownloadChecked(bool value);
  static bool CancelDownload();
  static bool AutoSaveManifest();
  static void SetAutoSaveManifest(bool value);
  static bool LoadLocalData();
  static void SetLoadLocalData(bool value);
  static uint16_t GetAssetBundleCatalogs();
  // Progress of the running update's file check; 0 and 0 without one.
  static void GetVerifyFilesCount(int32_t& now, int32_t& max);
  // Accepts the callback and does nothing with it.
  static void OnDisplayDownloadInfo(DisplayDownloadInfo setInfo);

  // Frame tasks, each waiting for the loader's or the downloader's own task.
  static vorta::Enumerator CheckManifest(bool settingStreamingAssetsList = false);
  static vorta::Enumerator CheckDownloadSize(uint16_t smallCatalog, uint16_t bigCatalog);
  static vorta::Enumerator DownloadFileCacheInfo();
  // The catalog update with OnDownloadMessage as the downloader's handler; onDownloadCompleted
  // (may be empty) runs only when the outcome check passes.
  static vorta::Enumerator DownloadAsset(uint16_t catalog,
                                         std::function<void()> onDownloadCompleted);
  // List reload: InitializeData(false), waited for until Done; then mLoaded.
  static vorta::Enumerator StartLoad();
  // The package update (catalog 2 with gameDataOnly, else 255; bundles loading, loaded or
  // whose file was dropped count as in use), the outcome check, onDownloadCompleted, a wait
  // for refreshListSignal (tested once a frame), then the reload; mLoaded unless gameDataOnly.
  static vorta::Enumerator StartLoad(std::function<void()> onDownloadCompleted,
                                     std::function<bool()> refreshListSignal, bool slowMode = false,
                                     bool startUnpack = true, int32_t threadCount = 0,
                                     bool gameDataOnly = false);
  // Replaces "Manifest.bytes" with an empty list and drops the local digest, then
  // InitializeData(false): every bundle counts as changed for the next update.
  static vorta::Enumerator DownloadList(bool forceLocal = false);
  // List load for tools; mLoaded is neither read nor set.
  static vorta::Enumerator LoadFirstPackage();
  static vorta::Enumerator LoadFirstPackageGC();

  // ---- Loads ----
  // Frame task filling holder->data: a counted cache hit within the first step, else a load
  // through a pooled record, advanced inside this task (its waits are this task's waits).
  // A missing asset logs "RMS.LoadEx({0}) Error : Resource Not Found" (by id:
  // "RMS.LoadByIDAsync({0}) Error : Resource ID Not Found") and leaves the holder empty.
  template <class T>
  static vorta::Enumerator LoadEx(std::string name, std::shared_ptr<RMSVortaObject> holder,
                                  int32_t recordListID = -1) {
    return LoadExTask(artifact::resources::AssetKey(std::move(name)),
                      artifact::resources::AssetSpec::Of<T>(), std::move(holder), recordListID);
  }
  template <class T>
  static vorta::Enumerator LoadEx(int32_t id, std::shared_ptr<RMSVortaObject> holder,
                                  int32_t recordListID = -1) {
    return LoadExTask(artifact::resources::AssetKey(id), artifact::resources::AssetSpec::Of<T>(),
                      std::move(holder), recordListID);
  }

  // Frame task as LoadEx, then endCallback(asset), none after the LoadEx error when missing;
  // a cache hit calls back within the first step.
  template <class T>
  static vorta::Enumerator Load(std::string name, EndCallback<T> endCallback,
                                int32_t recordListID = -1) {
    return LoadTask(artifact::resources::AssetKey(std::move(name)),
                    artifact::resources::AssetSpec::Of<T>(), Deliver<T>(std::move(endCallback)),
                    recordListID, false);
  }
  template <class T>
  static vorta::Enumerator Load(int32_t id, EndCallback<T> endCallback, int32_t recordListID = -1) {
    return LoadTask(artifact::resources::AssetKey(id), artifact::resources::AssetSpec::Of<T>(),
                    Deliver<T>(std::move(endCallback)), recordListID, false);
  }
  // The same, handing pid back unchanged.
  template <class T, class P>
  static vorta::Enumerator Load(std::string name, P pid, EndCallbackP<T, P> endCallback,
                                int32_t recordListID = -1) {
    return LoadTask(artifact::resources::AssetKey(std::move(name)),
                    artifact::resources::AssetSpec::Of<T>(),
                    Deliver<T, P>(std::move(pid), std::move(endCallback)), recordListID, false);
  }
  template <class T, class P>
  static vorta::Enumerator Load(int32_t id, P pid, EndCallbackP<T, P> endCallback,
                                int32_t recordListID = -1) {
    return LoadTask(artifact::resources::AssetKey(id), artifact::resources::AssetSpec::Of<T>(),
                    Deliver<T, P>(std::move(pid), std::move(endCallback)), recordListID, false);
  }

  // Frame task: a cache hit calls back one frame later; a miss waits for the loader's task as
  // a nested task. A missing asset logs "RMS.LoadNextFrame({0}) Error : Resource Not Found"
  // and calls back with none.
  template <class T>
  static vorta::Enumerator LoadNextFrame(std::string name, EndCallback<T> endCallback,
                                         int32_t recordListID = -1) {
    return LoadTask(artifact::resources::AssetKey(std::move(name)),
                    artifact::resources::AssetSpec::Of<T>(), Deliver<T>(std::move(endCallback)),
                    recordListID, true);
  }
  template <class T, class P>
  static vorta::Enumerator LoadNextFrame(std::string name, P pid, EndCallbackP<T, P> endCallback,
                                         int32_t recordListID = -1) {
    return LoadTask(artifact::resources::AssetKey(std::move(name)),
                    artifact::resources::AssetSpec::Of<T>(),
                    Deliver<T, P>(std::move(pid), std::move(endCallback)), recordListID, true);
  }

  // The matching Load / LoadNextFrame, started on the bundle monitor.
  template <class T>
  static void LoadCB(std::string name, EndCallback<T> endCallback, int32_t recordListID = -1) {
    StartOnMonitor(Load<T>(std::move(name), std::move(endCallback), recordListID));
  }
  template <class T>
  static void LoadCB(int32_t id, EndCallback<T> endCallback, int32_t recordListID = -1) {
    StartOnMonitor(Load<T>(id, std::move(endCallback), recordListID));
  }
  template <class T, class P>
  static void LoadCB(std::string name, P pid, EndCallbackP<T, P> endCallback,
                     int32_t recordListID = -1) {
    StartOnMonitor(
        Load<T, P>(std::move(name), std::move(pid), std::move(endCallback), recordListID));
  }
  template <class T, class P>
  static void LoadCB(int32_t id, P pid, EndCallbackP<T, P> endCallback, int32_t recordListID = -1) {
    StartOnMonitor(Load<T, P>(id, std::move(pid), std::move(endCallback), recordListID));
  }
  template <class T>
  static void LoadCBNextFrame(std::string name, EndCallback<T> endCallback,
                              int32_t recordListID = -1) {
    StartOnMonitor(LoadNextFrame<T>(std::move(name), std::move(endCallback), recordListID));
  }
  template <class T, class P>
  static void LoadCBNextFrame(std::string name, P pid, EndCallbackP<T, P> endCallback,
                              int32_t recordListID = -1) {
    StartOnMonitor(
        LoadNextFrame<T, P>(std::move(name), std::move(pid), std::move(endCallback), recordListID));
  }

  // Within the call when possible: a counted cache hit, else a ForceSync load advanced once.
  // A load that needs more steps logs the "need more time" error, continues on the bundle
  // monitor (ContinueLoadSyncFail) and answers none.
  template <class T>
  static vorta::Ref<T> LoadSync(std::string_view name, int32_t recordListID = -1) {
    vorta::Ref<T> asset;
    if (AssetBundleLoader::Inst().TryGetAsset<T>(name, asset, recordListID, true)) return asset;
    return artifact::resources::As<T>(LoadSyncMiss(artifact::resources::AssetKey(std::string(name)),
                                                   artifact::resources::AssetSpec::Of<T>(),
                                                   recordListID));
  }
  template <class T>
  static vorta::Ref<T> LoadSync(int32_t id, int32_t recordListID = -1) {
    vorta::Ref<T> asset;
    if (AssetBundleLoader::Inst().TryGetAsset<T>(id, asset, recordListID, true)) return asset;
    return artifact::resources::As<T>(LoadSyncMiss(
        artifact::resources::AssetKey(id), artifact::resources::AssetSpec::Of<T>(), recordListID));
  }

  // The cached asset, counted as a cache hit; never starts a load.
  template <class T>
  static vorta::Ref<T> LoadCache(std::string_view name, int32_t recordListID = -1) {
    vorta::Ref<T> asset;
    AssetBundleLoader::Inst().TryGetAsset<T>(name, asset, recordListID, true);
    return asset;
  }
  template <class T>
  static vorta::Ref<T> LoadCache(int32_t id, int32_t recordListID = -1) {
    vorta::Ref<T> asset;
    AssetBundleLoader::Inst().TryGetAsset<T>(id, asset, recordListID, true);
    return asset;
  }
  // The cached asset; nothing counted, nothing recorded.
  template <class T>
  static vorta::Ref<T> PeekAsset(std::string_view name) {
    vorta::Ref<T> asset;
    AssetBundleLoader::Inst().TryGetAsset<T>(name, asset, -1, false);
    return asset;
  }
  template <class T>
  static vorta::Ref<T> PeekAsset(int32_t id) {
    vorta::Ref<T> asset;
    AssetBundleLoader::Inst().TryGetAsset<T>(id, asset, -1, false);
    return asset;
  }

  // Frame task: the loader's whole-bundle load of assetBundleName (every listed file); no
  // result. An unknown bundle ends as AssetBundleNotFound.
  static vorta::Enumerator LoadAssetBundle(std::string assetBundleName, int32_t recordListID = -1);
  // Frame task: advances task one step per frame, whatever it yields, until it ends.
  static vorta::Enumerator ContinueLoadSyncFail(vorta::Enumerator task);
  // Frame task: logs "LoadScene <name>", loads the scene path's bundle (and with autoLoadScene
  // the scene itself in mode, made active), then endCallback(true when the bundle could not be
  // provided or the scene not loaded).
  static vorta::Enumerator LoadScene(std::string name, bool autoLoadScene, int32_t recordListID,
                                     vorta::LoadSceneMode mode, SceneEndCallback endCallback);
  // The loader's load tasks now running.
  static int32_t LoadTaskCount();

  // ---- Releases ----
  // The loader's ReleaseAsset (count 1 when omitted); an unknown name logs "Release unknown:".
  static void ReleaseAsset(std::string_view name, int32_t count = 1);
  static void ReleaseAsset(int32_t id, int32_t count = 1);
  // True when the bundle list knows the name, exactly or lower-cased.
  static bool CheckAsset(std::string_view name);

  // ---- Unloads, locks, record lists and queries (rms_release.cpp) ----
  enum class AssetBundleLoadedState : int32_t { NotLoaded = 0, Loading = 1, Loaded = 2 };
  class AssetBundleState {
   public:
    int32_t RefCount = 0;
    AssetBundleLoadedState State = AssetBundleLoadedState::NotLoaded;
  };
  class AssetState {
   public:
    RMS::AssetBundleState AssetBundleState;
    bool Loaded = false;
  };

  // The loader's unload of a bundle; a locked, blocked or (with checkRef) referenced bundle is
  // refused with "UnloadAssetBundle \"{0}\" failed".
  static void UnloadAssetBundle(const std::string& assetBundleName, bool forceUnload,
                                bool checkRef);
  // Drops the open bundle file of the asset's bundle (and its dependencies'), keeping the
  // loaded objects.
  static void UnloadSerrialization(std::string_view path, bool withDependencies);
  // Frame tasks of collections and the engine's unload of unused assets, in this order:
  //   UnloadUnusedAssets: collect; unload, waited for; collect.
  //   UnloadAllAsync: the loader's UnloadAll; one frame; collect; unload; collect.
  //   ClearUnUseData: collect; one frame; unload; one frame; collect; the loader's ClearLog.
  // A collection is a full Lua collection (when the state runs) and the engine's request.
  static vorta::Enumerator UnloadUnusedAssets();
  static vorta::Enumerator UnloadAllAsync(bool forceUnload, bool checkRef);
  static vorta::Enumerator ClearUnUseData();

  // One lock on the bundle (a bundle name with isAssetBundle, else an asset name) and each
  // dependency; DelRMSLock takes one off, with autoUnload unloading what is then unlocked,
  // unreferenced and loaded.
  static void AddRMSLock(const std::string& assetName, bool isAssetBundle);
  static void DelRMSLock(const std::string& assetName, bool isAssetBundle, bool autoUnload);
  // While on, each load that starts locks its bundle and dependencies and records the asset
  // path (the bundle name with asAssetBundle). DisableLockMode returns and empties the record;
  // empty when lock mode was off.
  static void EnableLockMode(bool asAssetBundle);
  static std::vector<std::string> DisableLockMode();

  // A list from the loader's pool; -1 (logged) when every list is in use.
  static int32_t CreateRecordList();
  // Distinct assets in the list; -1 when the id names no list in use.
  static int32_t GetRecordListCount(int32_t recordListID);
  // The recorded count of the asset; 0 for a negative or unknown list or an unknown asset.
  static int32_t GetCountInRecordList(int32_t id, int32_t recordListID);
  // Releases every recorded count and empties the list; without reuseRecordList the id goes
  // back to the pool. An unknown id: nothing.
  static void ReleaseRecordedAssets(int32_t recordListID, bool reuseRecordList);
  // With count at least the recorded one: drops the entry, releases count references, true.
  // Otherwise (a smaller count, an unknown list or asset, a negative id) false, nothing changes.
  static bool ReleaseAssetInRecordList(int32_t id, int32_t recordListID, int32_t count);
  static bool ReleaseAssetInRecordList(std::string_view path, int32_t recordListID, int32_t count);

  // The mapped path (exact key, then lower-cased), else the lower-cased name; never logs.
  static std::string GetAssetFullPath(std::string_view name);
  // The id of GetAssetFullPath(assetPath) / of a full path; -1 when unknown.
  static int32_t GetAssetID(std::string_view assetPath);
  static int32_t GetAssetIDByFullPath(std::string_view assetPath);
  static std::optional<std::string> GetAssetPathByID(int32_t id);
  // False and a zeroed state for an unknown bundle.
  static bool GetAssetBundleState(const std::string& name, AssetBundleState& state);
  // Loaded for the loader's 2, Loading for 1, NotLoaded otherwise; the lock count is dropped.
  static AssetBundleState ConvertState(const AssetBundleSystem::AssetBundleState& state);
  // The asset's bundle and whether its object is loaded; false and zeroed for an unknown path.
  static bool GetAssetState(std::string_view path, AssetState& state);
  static std::optional<std::string> GetAssetBundleMD5(const std::string& name);
  static int64_t GetAssetBundleFileLength(const std::string& name);

  // ---- Progress hooks ----
  // The download-progress callback every pooled record carries: DoDownloadProgress.
  static const DownloadProgressFunc& DownloadProgress();
  // Raises OnDownloadProgress.
  static void DoDownloadProgress(const std::string& file, float progress, int64_t totalSize);
  static inline vorta::Event<const std::string&, float, int64_t> OnDownloadProgress;

  // Set by the bundle update drivers.
  static inline bool NeedRestartGame = false;

  // The load records: at most 512 kept. A record taken from it has LoadState.Reset's fields
  // and Result Unknown; a new one gets the record-failure hook as OnMessage, a no-op
  // OnCompleted and DownloadProgress.
  static LoadStatePool& mLoadStatePool();

  // Puts the loading side's statics back (tests).
  static void ResetStatics();

  // ---- Error flags (rms_flags.cpp) ----
  // The flag raised last; the version check resets it to Normal when it starts.
  static inline EVersionState versionState = EVersionState::Normal;
  // The OR of every flag raised since the last clear.
  static inline EVersionState VersionStates = EVersionState::Normal;
  static EVersionState VersionState() { return versionState; }
  static void SetVersionState(EVersionState state) { versionState = state; }
  static int32_t VersionStatesCode() { return static_cast<int32_t>(VersionStates); }

  static constexpr EVersionState kUnknownErrorMask = static_cast<EVersionState>(0x176);
  static constexpr EVersionState kDownloadErrorMask = static_cast<EVersionState>(0x1E88);

  // Whether any of the given flags is set.
  static bool ExistError(EVersionState state);
  static bool ExistUnknownError();
  // Drops every flag; versionState stays.
  static void ClearError();
  // Drops the download-error flags; the version and load flags stay.
  static void ClearDownloadError();

  // Each sets versionState to its flag (ChecksumError leaves it), adds its flags to
  // VersionStates and logs its own name as a warning.
  static void GameVersionError();
  static void ResourceVersionError();
  static void FTPCheckError();
  static void NetworkError();
  static void DownloadFileError();
  static void RetryCountExceededLimitError();
  static void NotSupportedHTTPContnentEncoding();
  static void LoadCheckError();
  static void LoadDataError();
  static void SaveDataError();
  static void BusyLoadError();
  static void ChecksumError();

  // One handler forwarding to DownloadMessage, made on first use and kept.
  static const DownloadMessageHandler& OnDownloadMessage();
  // Maps a download outcome onto the flags.
  static void DownloadMessage(eDownloadMessage msg);

  // Both flag fields back to Normal (tests).
  static void ResetVersionState();

 private:
  using Delivery = std::function<void(vorta::Ref<vorta::Object>)>;

  template <class T>
  static Delivery Deliver(EndCallback<T> endCallback) {
    if (!endCallback) return {};
    return [cb = std::move(endCallback)](vorta::Ref<vorta::Object> asset) {
      cb(artifact::resources::As<T>(asset));
    };
  }
  template <class T, class P>
  static Delivery Deliver(P pid, EndCallbackP<T, P> endCallback) {
    if (!endCallback) return {};
    return [pid = std::move(pid), cb = std::move(endCallback)](vorta::Ref<vorta::Object> asset) {
      cb(artifact::resources::As<T>(asset), pid);
    };
  }
  static vorta::Enumerator LoadExTask(artifact::resources::AssetKey key,
                                      artifact::resources::AssetSpec spec,
                                      std::shared_ptr<RMSVortaObject> holder, int32_t recordListID);
  static vorta::Enumerator LoadTask(artifact::resources::AssetKey key,
                                    artifact::resources::AssetSpec spec, Delivery deliver,
                                    int32_t recordListID, bool nextFrame);
  static vorta::Ref<vorta::Object> LoadSyncMiss(artifact::resources::AssetKey key,
                                                const artifact::resources::AssetSpec& spec,
                                                int32_t recordListID);
  static void StartOnMonitor(vorta::Enumerator task);
  // A full Lua collection (when the state runs) and the engine's collection request.
  static void CollectGarbage();
};
