// RMS, loading side: requests by name or id over the bundle loader front, the pooled load
// records and the progress hooks.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/debug_log/d.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "resources/rms.h"

using artifact::resources::AssetKey;
using artifact::resources::AssetSpec;

namespace {

// Turns asset, scene and bundle requests into loader tasks, each working on a LoadState borrowed
// from one shared pool. The asset requests look in the spec's cache first, and on a miss drive the
// loader and read the asset from the record. A record must outlive the task that was given it,
// which is why tasks sit in inner scopes or are dropped before their record. A synchronous load
// that cannot finish in one step hands both to the monitor.
constexpr int32_t kPoolCapacity = 512;
int32_t gLoadStatesMade = 0;

RMS::LoadStatePool MakePool() {
  return RMS::LoadStatePool(
      kPoolCapacity, kPoolCapacity,
      [](LoadState& state) {
        state.Reset();
        // A load that ends early must not report the record's previous result.
        state.Result = eLoadMessage::Unknown;
      },
      [](LoadState& state) {
        ++gLoadStatesMade;
        // The message is passed on only if Result is already InvalidFormat when it arrives, so
        // Result has to be set before the message is raised.
        state.OnMessage = [](LoadState& s, const std::string& message) {
          if (s.Result == eLoadMessage::InvalidFormat)
            AssetBundleLoader::Inst().AddLoadFail(message);
        };
        state.OnCompleted = [](const std::string&, LoadState&) {};
        state.OnProgressDownload = RMS::DownloadProgress();
      });
}

// A record borrowed from the pool for the life of one request; given back when it goes.
class PooledState {
 public:
  PooledState() : state_(RMS::mLoadStatePool().New()) {}
  // After Release() the pointer is null, and the test keeps an empty record from being stored.
  ~PooledState() {
    if (state_) RMS::mLoadStatePool().Store(std::move(state_));
  }
  PooledState(const PooledState&) = delete;
  PooledState& operator=(const PooledState&) = delete;

  LoadState& operator*() const { return *state_; }
  LoadState* operator->() const { return state_.get(); }
  // Keeps the record out of the pool.
  std::unique_ptr<LoadState> Release() { return std::move(state_); }

 private:
  std::unique_ptr<LoadState> state_;
};

// The task receives the record by reference, so the caller must keep the record alive until the
// task is destroyed.
vorta::Enumerator LoadThroughFront(const AssetKey& key, const AssetSpec& spec, LoadState& state) {
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  if (key.ById()) return front.LoadAssetAsync(key.Id(), spec.Type(), state);
  return front.LoadAssetAsync(key.Name(), spec.Type(), state);
}

void LogNotFound(const AssetKey& key) {
  if (key.ById()) {
    D::LogError("RMS.LoadByIDAsync({0}) Error : Resource ID Not Found", key.Id());
  } else {
    D::LogError("RMS.LoadEx({0}) Error : Resource Not Found", key.Name());
  }
}

// An unfinished LoadSync's loader task with the record it owns; the task goes first.
class SyncRemainder {
 public:
  SyncRemainder(std::unique_ptr<LoadState> s, vorta::Enumerator t)
      : state(std::move(s)), task(std::move(t)) {}
  // Members are destroyed in reverse order of declaration, so keep the record declared before the
  // task that uses it.
  std::unique_ptr<LoadState> state;
  vorta::Enumerator task;
};

// Taking the shared pointer by value keeps the record in this coroutine's frame. The loader task
// moves into a local, which is destroyed before the parameter that owns the record.
vorta::Enumerator ContinueOwned(std::shared_ptr<SyncRemainder> rest) {
  vorta::Enumerator steps = RMS::ContinueLoadSyncFail(std::move(rest->task));
  while (steps.MoveNext()) co_yield nullptr;
}

}  // namespace

int32_t artifact::resources::LoadStatesMade() { return gLoadStatesMade; }

RMS::LoadStatePool& RMS::mLoadStatePool() {
  static LoadStatePool pool = MakePool();
  return pool;
}

// The pool is replaced in place, so references to it stay valid. A PooledState alive across this
// call stores its record in the new pool, because it looks the pool up when destroyed.
void RMS::ResetStatics() {
  mLoadStatePool() = MakePool();
  gLoadStatesMade = 0;
  NeedRestartGame = false;
  mLoaded = false;
  OnDownloadProgress.Clear();
}

// One delegate serves all records. It reaches OnDownloadProgress at the time of each call, so
// listeners added after a load has begun are heard too.
const RMS::DownloadProgressFunc& RMS::DownloadProgress() {
  static const DownloadProgressFunc mDownloadProgressDelegate =
      [](const std::string& file, float progress, int64_t totalSize) {
        DoDownloadProgress(file, progress, totalSize);
      };
  return mDownloadProgressDelegate;
}

void RMS::DoDownloadProgress(const std::string& file, float progress, int64_t totalSize) {
  OnDownloadProgress.Invoke(file, progress, totalSize);
}

vorta::Enumerator RMS::LoadExTask(AssetKey key, AssetSpec spec,
                                  std::shared_ptr<RMSVortaObject> holder, int32_t recordListID) {
  if (!holder) holder = std::make_shared<RMSVortaObject>();
  // Cleared before the lookup, so a reused holder cannot show its previous asset while this load
  // runs or after it fails.
  holder->data = nullptr;
  vorta::Ref<vorta::Object> cached;
  if (spec.Find(key, cached, recordListID, true)) {
    holder->data = cached;
    co_return;
  }
  PooledState state;
  state->RecordListID = recordListID;
  {
    vorta::Enumerator task = LoadThroughFront(key, spec, *state);
    // Stepping the loader by hand passes its yields on and lets the code below run in the same
    // step in which the loader ends.
    while (task.MoveNext()) {
      vorta::Yield step = task.TakeCurrent();
      co_yield std::move(step);
    }
  }
  holder->data = state->Asset;
  if (!holder->data) LogNotFound(key);
}

vorta::Enumerator RMS::LoadTask(AssetKey key, AssetSpec spec, Delivery deliver,
                                int32_t recordListID, bool nextFrame) {
  vorta::Ref<vorta::Object> cached;
  if (spec.Find(key, cached, recordListID, true)) {
    // A cached asset would otherwise be delivered in the first step; this yield puts delivery off
    // to a later one.
    if (nextFrame) co_yield nullptr;
    if (deliver) deliver(cached);
    co_return;
  }
  PooledState state;
  state->RecordListID = recordListID;
  {
    vorta::Enumerator task = LoadThroughFront(key, spec, *state);
    if (nextFrame) {
      // Yielding the whole task leaves its stepping to the runner, so delivery waits for a further
      // resume of this coroutine.
      co_yield std::move(task);
    } else {
      while (task.MoveNext()) {
        vorta::Yield step = task.TakeCurrent();
        co_yield std::move(step);
      }
    }
  }
  if (!state->Asset) {
    if (nextFrame) {
      D::LogError("RMS.LoadNextFrame({0}) Error : Resource Not Found", key.Text());
    } else {
      LogNotFound(key);
    }
  }
  // A failed load delivers too, with a null asset, so the receiver has to test what it gets.
  if (deliver) deliver(state->Asset);
}

// Gives the loader a single step with ForceSync set. If it finishes, the asset is returned at
// once; if it yields, the caller gets null and the load carries on in the background.
vorta::Ref<vorta::Object> RMS::LoadSyncMiss(AssetKey key, const AssetSpec& spec,
                                            int32_t recordListID) {
  PooledState state;
  state->RecordListID = recordListID;
  state->Flag = eLoadFlag::ForceSync;
  vorta::Enumerator task = LoadThroughFront(key, spec, *state);
  if (task.MoveNext()) {
    D::LogError(
        "RMS.LoadSync({0}) Error : Resource need more time to load completed. Please use "
        "AssetTag = ForceSyncLoad|ForceCopyOutStreamingAssets to force load sync.",
        key.Text());
    // The record leaves the pool for good here. Otherwise the destructor would give it back while
    // the unfinished loader still uses it, and another request could borrow it.
    auto rest = std::make_shared<SyncRemainder>(state.Release(), std::move(task));
    StartOnMonitor(ContinueOwned(std::move(rest)));
    return nullptr;
  }
  // Drops the finished loader before its record is read and its flag restored.
  task = vorta::Enumerator();
  vorta::Ref<vorta::Object> asset = state->Asset;
  if (!asset) D::LogError("RMS.LoadSync({0}) Error : Resource Not Found", key.Text());
  state->Flag = eLoadFlag::None;
  return asset;
}

// Yields before stepping, because LoadSyncMiss has already made the first MoveNext. For a loader
// that yields three times, the first yield is used up there, and the loop still yields three
// times, stepping the loader after each.
vorta::Enumerator RMS::ContinueLoadSyncFail(vorta::Enumerator task) {
  // The caller has taken this frame's step.
  do {
    co_yield nullptr;
  } while (task.MoveNext());
}

// The callback's argument is a failure flag: Success gives false, and any other result, such as
// InvalidFormat, gives true.
vorta::Enumerator RMS::LoadScene(std::string name, bool autoLoadScene, int32_t recordListID,
                                 vorta::LoadSceneMode mode, SceneEndCallback endCallback) {
  D::Log("LoadScene {0}", name);
  PooledState state;
  state->RecordListID = recordListID;
  state->LoadScene = autoLoadScene;
  state->LoadSceneMode = mode;
  {
    vorta::Enumerator task = AssetBundleLoader::Inst().LoadAssetAsync<vorta::Object>(name, *state);
    co_yield std::move(task);
  }
  // The loader's result decides: a scene bundle's object goes when its file is dropped after a
  // successful scene load, and stays when a failed one could not drop it.
  if (endCallback) endCallback(state->Result != eLoadMessage::Success);
}

vorta::Enumerator RMS::LoadAssetBundle(std::string assetBundleName, int32_t recordListID) {
  PooledState state;
  state->RecordListID = recordListID;
  {
    vorta::Enumerator task =
        AssetBundleLoader::Inst().LoadAssetBundleAsync(std::move(assetBundleName), *state, true);
    co_yield std::move(task);
  }
}

int32_t RMS::LoadTaskCount() { return AssetBundleLoader::Inst().LoadTaskCount(); }

void RMS::ReleaseAsset(std::string_view name, int32_t count) {
  AssetBundleLoader::Inst().ReleaseAsset(name, count);
}

void RMS::ReleaseAsset(int32_t id, int32_t count) {
  AssetBundleLoader::Inst().ReleaseAsset(id, count);
}

bool RMS::CheckAsset(std::string_view name) { return AssetBundleLoader::Inst().CheckAsset(name); }

void RMS::StartOnMonitor(vorta::Enumerator task) {
  AssetBundleMonitor::Inst().StartTask(std::move(task));
}
