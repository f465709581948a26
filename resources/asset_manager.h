#pragma once
// AssetManager<K, T>: a cost-bounded cache of engine assets keyed by K, as a behaviour
// component. Subclasses give the loader task for a key (GetAssetLoader) and, optionally, a cost
// per asset (EstimateAssetCost, 1 by default).
//
// Every held asset has a kind that picks one of three lists (Fixed, OnDemand, Disposable);
// within a list the front holds the assets to drop first. Allocation (AllocAsset, a frame task
// that must run on CoroutineMgr) loads a key once: later allocations of a key that is loading
// park on that load's event and share its result. Released assets move to the front of their
// kind's list. Every 30th update, while the held cost is over maxAssetCost, the cache evicts
// unused assets from the fronts of the lists, then assets not used for 30 frames from the
// disposable and on-demand lists; the fixed list is never evicted by age. An asset some caller
// still holds (usedCount above 0) is never evicted.
//
// Evicting an asset gives back the cost it was charged when it was loaded, runs its resign
// listeners, then destroys it when it came from a bundle or unloads it when it is a built-in
// resource; other assets are left to their owners. When the cache is destroyed, allocations
// parked on its loads end with failedRes.
//
// Main thread only.
#include <any>
#include <exception>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/containers/db_linked_list.h"
#include "app/resource_management/common_resources.h"
#include "app/resource_management/object_pool.h"
#include "app/scene_utils/mono_behaviour_ex.h"
#include "app/schedulers/coroutine_mgr.h"
#include "engine/assets/resources.h"
#include "engine/core/object.h"
#include "engine/log/engine_log.h"
#include "engine/tasks/enumerator.h"
#include "resources/res_alloc.h"

namespace ResourceManagement {

template <class K, class T>
class AssetManager : public MonoBehaviourEx {
  static_assert(std::is_base_of_v<vorta::Object, T>, "T is an engine object type");

 public:
  class AssetResource;
  // A resign listener. Listeners are registered and unregistered by identity: the same handle
  // unregisters what it registered.
  using OnAssetResign = std::shared_ptr<std::function<void(AssetResource&)>>;
  using ResourceList = DbLinkedList<AssetResource*>;

  // One held asset.
  class AssetResource {
   public:
    int usedCount = 0;
    int lastUsedFrame = 0;
    ResAllocKind allocKind = ResAllocKind::None;
    ResAllocType allocType = ResAllocType::None;
    typename ResourceList::Node node;
    std::vector<OnAssetResign> onresign;
    K key{};
    vorta::Ref<T> asset;

    bool isValid() const { return static_cast<bool>(asset); }

    // `register` (a C++ keyword). A null listener is ignored.
    void register_(const OnAssetResign& dlg) {
      if (dlg) onresign.push_back(dlg);
    }
    // Removes the last registration of this very listener.
    void unregister(const OnAssetResign& dlg) {
      for (auto it = onresign.rbegin(); it != onresign.rend(); ++it) {
        if (*it == dlg) {
          onresign.erase(std::next(it).base());
          return;
        }
      }
    }

    // Runs the resign listeners (a failing one is logged; the rest still run), releases the
    // asset as its type says, and zeroes every field.
    void Clear() {
      std::vector<OnAssetResign> listeners = onresign;
      for (const OnAssetResign& dlg : listeners) {
        try {
          if (*dlg) (*dlg)(*this);
        } catch (const std::exception& e) {
          vorta::EngineLog::Exception(e);
        } catch (...) {
          vorta::EngineLog::Error("AssetResource: a resign listener failed");
        }
      }
      if (T* object = asset.GetOrNull()) {
        if (allocType == ResAllocType::Bundle) {
          vorta::DestroyNow(object);
        } else if (allocType == ResAllocType::Resource) {
          vorta::BuiltinResources::Unload(object);
        }
      }
      usedCount = 0;
      lastUsedFrame = 0;
      allocKind = ResAllocKind::None;
      allocType = ResAllocType::None;
      node.reset();
      onresign.clear();
      key = K{};
      asset.Reset();
      cost_ = 0;
    }

   private:
    friend class AssetManager;
    // What the cache charged for the asset, given back on eviction whatever the asset's state
    // by then (destroyed elsewhere, say).
    int cost_ = 0;
  };

  // What a loader task fills in.
  class AssetLoadResult {
   public:
    vorta::Ref<T> asset;
    ResAllocType allocType = ResAllocType::None;
    bool isOK = false;
    void Reset() {
      asset.Reset();
      allocType = ResAllocType::None;
      isOK = false;
    }
  };

  // Out-holder of one allocation: the held asset, or failedRes.
  class AllocAssetResult {
   public:
    std::shared_ptr<AssetResource> result;
  };

  using ResourceHolder = std::shared_ptr<AssetResource>;

  static constexpr int init_load_res = 100;
  static constexpr int max_load_cache = 200;
  static constexpr int init_asset = 100;
  static constexpr int max_asset_cache = 200;
  static constexpr int min_alive_frame = 30;
  static constexpr int mean_fps = 30;

  AssetManager() = default;
  ~AssetManager() override = default;

  // The task that loads `key` into `loadResult` (which outlives it), or an empty one when the
  // key cannot be loaded.
  virtual vorta::Enumerator GetAssetLoader(const K& key, AssetLoadResult& loadResult,
                                           const std::any& parameter) {
    (void)key;
    (void)loadResult;
    (void)parameter;
    return vorta::Enumerator();
  }
  virtual int EstimateAssetCost(const K& key, const vorta::Ref<T>& asset) {
    (void)key;
    (void)asset;
    return 1;
  }

  // The event resumed once after every finished load; taken from CommonResources.eventPool on
  // first use.
  CoroutineMgr::CoroutineEvent& asyncEvt() {
    if (!async_evt_) async_evt_ = CommonResources::eventPool.New();
    return *async_evt_;
  }

  // Holds the key's asset for one more user. False when the key is not held.
  bool UseLoadedAsset(const K& key, ResAllocKind allocKind, ResourceHolder& assetResource,
                      const OnAssetResign& dlgResign = {}) {
    auto it = allocAssets.find(key);
    if (it == allocAssets.end()) return false;
    AssetResource& res = *it->second;
    if (allocKind == ResAllocKind::OnDemand && res.allocKind == ResAllocKind::Disposable) {
      res.allocKind = ResAllocKind::OnDemand;
    } else if (allocKind == ResAllocKind::Fixed) {
      res.allocKind = ResAllocKind::Fixed;
    }
    ++res.usedCount;
    res.lastUsedFrame = nowframe;
    res.register_(dlgResign);
    if (ResourceList* list = ListOf(allocKind)) list->MoveBack(res.node);
    assetResource = it->second;
    return true;
  }

  // Frame task (run it on CoroutineMgr): holds the key's asset, loading it once, and sets
  // allocRes->result to it, or to failedRes when it cannot be loaded.
  vorta::Enumerator AllocAsset(K key, ResAllocKind rkd, std::shared_ptr<AllocAssetResult> allocRes,
                               OnAssetResign dlgResign, std::any parameter) {
    vorta::Ref<AssetManager> self(this);
    ResourceHolder failed = failedRes;  // kept in case the cache is destroyed meanwhile
    if (UseLoadedAsset(key, rkd, allocRes->result, dlgResign)) co_return;

    if (auto loading = loadingAssets.find(key); loading != loadingAssets.end()) {
      CoroutineMgr::CoroutineEvent* event = loading->second;
      co_yield vorta::Yield::Object(event);
      if (!self || !UseLoadedAsset(key, rkd, allocRes->result, dlgResign)) {
        allocRes->result = failed;
      }
      co_return;
    }

    std::unique_ptr<AssetLoadResult> loadResult = poolLoadRes.New();
    vorta::Enumerator loader = GetAssetLoader(key, *loadResult, parameter);
    if (!loader) {
      allocRes->result = failed;
      loadResult->Reset();
      poolLoadRes.Store(std::move(loadResult));
      co_return;
    }
    LoadingEntry entry(self, key, CommonResources::eventPool.New());
    loadingAssets[key] = &entry.Event();
    co_yield std::move(loader);
    entry.Loaded();

    if (!self) {
      // The cache is gone: let the waiters end.
      allocRes->result = failed;
      std::unique_ptr<CoroutineMgr::CoroutineEvent> keyEvent = entry.Release();
      keyEvent->TriggerAll();
      keyEvent->Reset();
      CommonResources::eventPool.Store(std::move(keyEvent));
      co_return;
    }
    if (loadResult->isOK) {
      ResourceHolder res = poolRes.New();
      res->allocKind = rkd;
      res->allocType = loadResult->allocType;
      res->usedCount = 1;
      res->lastUsedFrame = nowframe;
      res->key = key;
      res->asset = loadResult->asset;
      res->cost_ = EstimateAssetCost(key, res->asset);
      totalcost += res->cost_;
      res->register_(dlgResign);
      if (ResourceList* list = ListOf(rkd)) res->node = list->PushBack(res.get());
      allocAssets[key] = res;
      allocRes->result = res;
    } else {
      allocRes->result = failed;
    }
    loadingAssets.erase(key);
    asyncEvt().TriggerOne();
    loadResult->Reset();
    poolLoadRes.Store(std::move(loadResult));
    co_yield nullptr;

    std::unique_ptr<CoroutineMgr::CoroutineEvent> keyEvent = entry.Release();
    keyEvent->TriggerAll();
    keyEvent->Reset();
    CommonResources::eventPool.Store(std::move(keyEvent));
  }

  // One user fewer; at 0 the asset moves to the front of its kind's list. Unheld keys are
  // ignored.
  void ReleaseAsset(const K& key, const OnAssetResign& dlgResign = {}) {
    auto it = allocAssets.find(key);
    if (it == allocAssets.end()) return;
    AssetResource& res = *it->second;
    --res.usedCount;
    res.lastUsedFrame = nowframe;
    if (dlgResign) res.unregister(dlgResign);
    if (res.usedCount <= 0) {
      if (ResourceList* list = ListOf(res.allocKind)) list->MoveFront(res.node);
    }
  }

  // Marks the asset used now: the back of its kind's list. Unheld keys are ignored.
  void UseAssetNow(const K& key) {
    auto it = allocAssets.find(key);
    if (it == allocAssets.end()) return;
    AssetResource& res = *it->second;
    res.lastUsedFrame = nowframe;
    if (ResourceList* list = ListOf(res.allocKind)) list->MoveBack(res.node);
  }

  // Evicts unused assets from the fronts of the lists while over budget.
  void UnloadUnusedAssets() {
    CheckUnusedAsset(disposableList);
    CheckUnusedAsset(ondemandList);
    CheckUnusedAsset(fixedList);
  }

  // Evicts, from the front of each list, every asset not used within the last 30 frames, up
  // to the first one that was; assets in use and excludeKey are kept.
  void UnloadAllAssets(const std::optional<K>& excludeKey = std::nullopt) {
    CheckLastUsedAsset(disposableList, -1, excludeKey);
    CheckLastUsedAsset(ondemandList, -1, excludeKey);
    CheckLastUsedAsset(fixedList, -1, excludeKey);
  }

  // From the front, while over budget and up to the first asset in use. Every asset evicted
  // is the front one, so the walk starts from the front again after each: a resign listener
  // may have moved or evicted the asset that came next.
  void CheckUnusedAsset(ResourceList& list) {
    while (list.IsValid(list.First()) && totalcost > maxAssetCost) {
      const typename ResourceList::Node front = list.First();
      if (front->data->usedCount > 0) return;
      Evict(*front->data);
      if (list.First() == front) return;
    }
  }

  // From the front, while the cost is over maxCost and up to the first asset used within the
  // last 30 frames; skips assets in use and excludeKey. The assets due are taken first and
  // checked again before each eviction, since a resign listener may use or evict the others.
  void CheckLastUsedAsset(ResourceList& list, int maxCost,
                          const std::optional<K>& excludeKey = std::nullopt) {
    if (totalcost <= maxCost) return;
    std::vector<ResourceHolder> due;
    for (auto node = list.First(); list.IsValid(node); node = node->next) {
      AssetResource* res = node->data;
      if (Recent(*res)) break;
      if (res->usedCount > 0 || (excludeKey && res->key == *excludeKey)) continue;
      if (auto it = allocAssets.find(res->key); it != allocAssets.end()) due.push_back(it->second);
    }
    for (const ResourceHolder& res : due) {
      if (totalcost <= maxCost) return;
      auto it = allocAssets.find(res->key);
      if (it == allocAssets.end() || it->second != res || res->usedCount > 0 || Recent(*res)) {
        continue;
      }
      Evict(*res);
    }
  }

  // The allocations still parked on this cache's loads end now, with failedRes, instead of
  // waiting for an update that will not come.
  void OnDestroyed() override {
    ResumeOrphanedWaiters();
    std::vector<CoroutineMgr::CoroutineEvent*> events;
    for (const auto& entry : loadingAssets) events.push_back(entry.second);
    for (CoroutineMgr::CoroutineEvent* event : events) event->TriggerAll();
  }

  void OnUpdate() override {
    ResumeOrphanedWaiters();
    ++nowframe;
    ++checktick;
    if (checktick < mean_fps) return;
    checktick = 0;
    if (totalcost > maxAssetCost) CheckUnusedAsset(disposableList);
    if (totalcost > maxAssetCost) CheckUnusedAsset(ondemandList);
    if (totalcost > maxAssetCost) CheckUnusedAsset(fixedList);
    if (totalcost > maxAssetCost) CheckLastUsedAsset(disposableList, maxAssetCost);
    if (totalcost > maxAssetCost) CheckLastUsedAsset(ondemandList, maxAssetCost);
  }

  ResourceList fixedList;
  ResourceList ondemandList;
  ResourceList disposableList;
  std::unordered_map<K, ResourceHolder> allocAssets;
  std::unordered_map<K, CoroutineMgr::CoroutineEvent*> loadingAssets;  // owned by the load task
  ObjectPool<AssetLoadResult> poolLoadRes{init_load_res, max_load_cache};
  ObjectPool<AssetResource, ResourceHolder> poolRes{init_asset, max_asset_cache};
  // Shared by every failed allocation; never valid.
  const ResourceHolder failedRes = std::make_shared<AssetResource>();
  int nowframe = 0;
  int totalcost = 0;
  int checktick = 0;
  int maxAssetCost = 0;

 private:
  ResourceList* ListOf(ResAllocKind kind) {
    switch (kind) {
      case ResAllocKind::Fixed: return &fixedList;
      case ResAllocKind::OnDemand: return &ondemandList;
      case ResAllocKind::Disposable: return &disposableList;
      default: return nullptr;
    }
  }

  // The event of one load, owned by its task. When the task ends before it has triggered the
  // event (stopped, or destroyed with its scheduler) a load still under way is forgotten, so
  // that a later allocation loads the key again, and the event waits for the next update to
  // resume its waiters, which then take the asset or failedRes.
  class LoadingEntry {
   public:
    LoadingEntry(vorta::Ref<AssetManager> owner, K key,
                 std::unique_ptr<CoroutineMgr::CoroutineEvent> event)
        : owner_(std::move(owner)), key_(std::move(key)), event_(std::move(event)) {}
    LoadingEntry(const LoadingEntry&) = delete;
    LoadingEntry& operator=(const LoadingEntry&) = delete;
    ~LoadingEntry() {
      if (!event_) return;
      if (AssetManager* owner = owner_.GetOrNull()) {
        if (loading_) owner->loadingAssets.erase(key_);
        owner->orphaned_.push_back(std::move(event_));
      }
    }
    CoroutineMgr::CoroutineEvent& Event() { return *event_; }
    // The loader has ended; the task forgets the key itself.
    void Loaded() { loading_ = false; }
    // The task triggers the event itself.
    std::unique_ptr<CoroutineMgr::CoroutineEvent> Release() { return std::move(event_); }

   private:
    vorta::Ref<AssetManager> owner_;
    K key_;
    std::unique_ptr<CoroutineMgr::CoroutineEvent> event_;
    bool loading_ = true;
  };

  bool Recent(const AssetResource& res) const {
    return res.lastUsedFrame + min_alive_frame >= nowframe;
  }

  // Drops the asset from the cache: unlinked before Clear() zeroes the record.
  void Evict(AssetResource& res) {
    ResourceHolder holder;
    if (auto it = allocAssets.find(res.key); it != allocAssets.end()) {
      holder = std::move(it->second);
      allocAssets.erase(it);
    }
    totalcost -= res.cost_;
    fixedList.Remove(res.node);
    ondemandList.Remove(res.node);
    disposableList.Remove(res.node);
    res.Clear();
    poolRes.Store(std::move(holder));
  }

  void ResumeOrphanedWaiters() {
    if (orphaned_.empty()) return;
    std::vector<std::unique_ptr<CoroutineMgr::CoroutineEvent>> events = std::move(orphaned_);
    orphaned_.clear();
    for (auto& event : events) {
      event->TriggerAll();
      event->Reset();
      CommonResources::eventPool.Store(std::move(event));
    }
  }

  std::unique_ptr<CoroutineMgr::CoroutineEvent> async_evt_;
  // Events of loads whose tasks ended early, with their waiters.
  std::vector<std::unique_ptr<CoroutineMgr::CoroutineEvent>> orphaned_;
};

}  // namespace ResourceManagement
