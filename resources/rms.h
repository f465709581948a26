#pragma once
// RMS: the resource facade. Its start-up steps, and its loading side: asset requests by name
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

#include "app/resource_management/object_pool.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/load_state.h"
#include "bundles/request_type.h"
#include "engine/core/event.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/tasks/enumerator.h"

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
  // Creates the bundle loader front, the bundle monitor (once per process), binds the hub's
  // facade values to RMSGlobal, creates the downloader facade and starts the download
  // listener; in the first start of the process it also swaps in the in-use bundle copies a
  // package update left. Returns at once.
  static void OnStart();
  // Frame task: fetches the content root's "config.txt" and hands a non-empty text to
  // KRConfig.Deserilize. A failed request is logged; the configuration keeps its values.
  static vorta::Enumerator DownloadConfigTxt();

  static constexpr const char* kConfigFileName = "config.txt";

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
};
