/*
 * Keeps one template object per pool and hands out copies of it, taking them back for reuse. A
 * request goes from Get to GetFor, which uses a living template or starts a load; OnAsset then
 * settles the load's reference and has MakeTemplate build the template if needed, and Deliver
 * picks the instance. Recover pushes an instance back on the idle stack that Deliver pops. Scene
 * objects and plain objects have parallel fields, and bSceneObject selects the set in use.
 * Constructed pools also enter one static list, which ClearUnusedPool walks to clear the idle
 * ones.
 */
#include "resources/kr_pool.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/debug_log/d.h"
#include "engine/assets/object_template.h"
#include "engine/assets/resources.h"
#include "engine/assets/spawn.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector.h"
#include "engine/core/transform.h"

using vorta::Object;
using vorta::Ref;
using vorta::SceneObject;
using vorta::lua::LuaFunction;
using vorta::lua::Value;

namespace {

// Allocated once and never freed, so the list still exists for code that runs during static
// destruction.
std::vector<Ref<KRPool>>& PoolList() {
  static auto* list = new std::vector<Ref<KRPool>>();
  return *list;
}

template <class T>
bool Contains(const std::vector<Ref<T>>& list, const Ref<T>& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Removes the item; false when it was not listed.
template <class T>
bool Remove(std::vector<Ref<T>>& list, const Ref<T>& item) {
  auto at = std::find(list.begin(), list.end(), item);
  if (at == list.end()) return false;
  list.erase(at);
  return true;
}

// The top live entry of the stack, popping destroyed ones on the way; none when it runs out.
template <class T>
Ref<T> PopAlive(std::vector<Ref<T>>& stack) {
  while (!stack.empty()) {
    Ref<T> top = std::move(stack.back());
    stack.pop_back();
    // A Ref tests false once its object is destroyed. With the stack [A, dead, dead] two entries
    // are discarded, A is returned and the stack ends empty.
    if (top) return top;
  }
  return nullptr;
}

template <class T>
void DropDestroyed(std::vector<Ref<T>>& list) {
  std::erase_if(list, [](const Ref<T>& r) { return !r; });
}

}  // namespace

// The list holds a Ref, not a bare pointer, so a pool destroyed later shows up as a dead entry
// that the next sweep drops.
KRPool::KRPool() { PoolList().push_back(Ref<KRPool>(this)); }

KRPool::~KRPool() = default;

// The pool's own scene object is the parent under which scene-object templates, new copies and
// recovered instances are put.
KRPool* KRPool::NewPool(const std::string& objectName) {
  SceneObject* owner = SceneObject::Create("KRPool" + objectName);
  return owner->CreateComponent<KRPool>();
}

KRPool* KRPool::Create(const std::string& assetName) {
  KRPool* pool = NewPool(assetName);
  pool->assetName = assetName;
  return pool;
}

// The hooks are set before the pool is returned, so they are in place when the first Get makes the
// template; the pre-process hook runs once per template made, not per instance.
KRPool* KRPool::Create(const std::string& assetName, LuaFunction preProcess, LuaFunction recycle) {
  KRPool* pool = Create(assetName);
  pool->preProcessAssetAction_Lua = std::move(preProcess);
  pool->recycleProcessAction_Lua = std::move(recycle);
  return pool;
}

KRPool* KRPool::Create(const std::string& assetName, PreProcessFunction preProcessFunction,
                       RecycleAction recycleAction) {
  KRPool* pool = Create(assetName);
  pool->preProcessAssetFunction = std::move(preProcessFunction);
  pool->recycleProcessAction = std::move(recycleAction);
  return pool;
}

// No load is involved, so holdsReference_ stays false and ClearPool has no reference to give back.
// While this template lives, GetFor finds it present and the pre-process hook is not run. As
// assetName is empty, instances are named just "_".
KRPool* KRPool::Create(Object* obj) {
  if (obj == nullptr || obj->IsDestroyed()) return nullptr;
  KRPool* pool = NewPool(obj->Name());
  if (auto* sceneObject = dynamic_cast<SceneObject*>(obj)) {
    pool->cache = sceneObject;
  } else {
    pool->bSceneObject = false;
    pool->cache_Obj = obj;
  }
  return pool;
}

// The asset name is copied at the time of the call, and args travels as a one-element vector, the
// form a load callback expects.
void KRPool::Get(KRResourceLoadCallback callback, Value args) {
  GetFor([callback = std::move(callback), args = std::move(args),
          name = assetName](Ref<Object> instance) {
    callback(name, std::move(instance), std::make_shared<std::vector<Value>>(1, args));
  });
}

void KRPool::Get(LuaFunction func, Value args) {
  GetFor([func = std::move(func), args = std::move(args)](Ref<Object> instance) {
    if (func) func(Value(std::move(instance)), args);
  });
}

void KRPool::GetFor(Receiver receiver) {
  if (Ref<Object> present = GetCacheObj()) {
    // Passing false says that no load took a reference for this request, so OnAsset must not give
    // one back.
    OnAsset(std::move(present), false, receiver);
    return;
  }
  // The load may end after the pool is destroyed; the Ref lets the callback notice that, where a
  // captured this would dangle.
  const Ref<KRPool> self(this);
  KRResource::Load(
      assetName, "",
      KRResourceLoadCallback([self, receiver = std::move(receiver)](
                                 const std::string& name, Ref<Object> asset, KRResource::LoadArgs) {
        KRPool* pool = self.GetOrNull();
        if (pool == nullptr) {
          // Nobody is left to hold what the load took.
          if (asset) KRResource::Unload(name);
          return;
        }
        pool->OnAsset(std::move(asset), true, receiver);
      }));
}

// Requests made before the first load ends each start a load of their own. With two such requests,
// the first to arrive makes the template and keeps its reference, the second finds the template
// and unloads its own, and both receivers still get an instance.
void KRPool::OnAsset(Ref<Object> asset, bool loaded, const Receiver& receiver) {
  if (!asset) {
    D::LogError("{0}", "LoadCallback:  " + assetName + " is nil");
    return;
  }
  if (!cache && !cache_Obj) {
    MakeTemplate(std::move(asset));
    if (loaded) {
      // A template made again after its first one died: keep one reference, not two.
      if (holdsReference_) KRResource::Unload(assetName);
      holdsReference_ = true;
    }
  } else if (loaded) {
    // Another load made the template first; this one's reference is not needed.
    KRResource::Unload(assetName);
  }
  // MakeTemplate can end without a template, for example when Spawn fails. The receiver is then
  // not called, but holdsReference_ stays set, so the next successful load gives its extra
  // reference back.
  if (!GetCacheObj()) return;
  Deliver(receiver);
}

void KRPool::MakeTemplate(Ref<Object> asset) {
  // The type of the asset decides the kind of pool: anything that is not a scene object switches
  // the pool to the plain fields.
  const bool sceneAsset = asset.As<SceneObject>().IsAlive();
  if (sceneAsset) {
    auto* loaded = static_cast<SceneObject*>(asset.Get());
    // This changes the loaded asset for all its users (their copies start inactive too); it is
    // what makes the pool's copies start inactive, like recovered instances.
    vorta::SetDeclaredActive(loaded, false);
    SceneObject* copy = vorta::Spawn(loaded, &Owner(), false);
    if (copy == nullptr) return;
    copy->SetActiveSelf(false);
    copy->SetName("Cached_" + assetName);
    vorta::Transform& t = copy->GetTransform();
    // The template rests at the pool's origin, unrotated and at scale one, whatever pose the asset
    // had.
    t.SetLocalPosition(vorta::Vector3(0, 0, 0));
    t.SetLocalRotation(vorta::Quaternion::Identity());
    t.SetLocalScale(vorta::Vector3::One());
    cache = copy;
  } else {
    bSceneObject = false;
    cache_Obj = asset;
  }

  // The hook receives the pool's template, which for a scene asset is the copy and not the loaded
  // asset.
  const Ref<Object> made = sceneAsset ? Ref<Object>(cache) : cache_Obj;
  Ref<Object> replacement;
  // The template is already stored here, so when a hook throws, the error is logged and the
  // unreplaced template stays in use. The host hook takes precedence over the Lua one.
  try {
    if (preProcessAssetFunction) {
      replacement = preProcessAssetFunction(*this, made);
    } else if (preProcessAssetAction_Lua) {
      replacement =
          preProcessAssetAction_Lua.Invoke(Value(Ref<Object>(this)), Value(made)).AsObject();
    }
  } catch (const std::exception& e) {
    D::LogError("{0}", e.what());
    return;
  }
  if (!replacement) return;
  if (sceneAsset) {
    // A replacement that is not a scene object leaves cache empty, and OnAsset then delivers
    // nothing.
    cache = replacement.As<SceneObject>();
  } else {
    cache_Obj = std::move(replacement);
  }
}

// Calls the receiver before returning, or not at all when there is neither an idle instance nor a
// template to copy. A scene object from the idle stack is not activated or moved out from under
// the pool here; that is left to the receiver.
void KRPool::Deliver(const Receiver& receiver) {
  Ref<Object> instance;
  if (bSceneObject) {
    Ref<SceneObject> item = PopAlive(pool);
    if (!item) {
      if (!cache) return;
      item = vorta::Spawn(cache.Get(), &Owner(), true);
      if (!item) return;
    }
    // Listed at most once, because Recover removes a single entry.
    if (!Contains(usingObject, item)) usingObject.push_back(item);
    instance = item;
  } else {
    Ref<Object> item = PopAlive(pool_Obj);
    if (!item) {
      if (!cache_Obj) return;
      item = vorta::Spawn(cache_Obj.Get());
      if (!item) return;
    }
    if (!Contains(usingObject_Obj, item)) usingObject_Obj.push_back(item);
    instance = item;
  }
  // A delivery restarts the count of idle sweeps.
  clearMark = 0;
  instance->SetName(assetName + "_");
  poolLastCallTime = vorta::DateTime::Now();
  // Stops at the largest int32_t, since signed overflow is undefined.
  if (poolGetNum < std::numeric_limits<int32_t>::max()) ++poolGetNum;
  // Called last, when the lists and counters are up to date, so a receiver may hand the instance
  // straight back through Recover.
  receiver(std::move(instance));
}

void KRPool::Recover(Object* obj) {
  if (obj == nullptr || obj->IsDestroyed()) return;
  // Read before the renaming below, so that the log shows the name the object came with.
  const std::string oldName = obj->Name();
  const std::string notFromHere = oldName + " Is Not From This Pool " + Owner().Name();
  if (!bSceneObject) {
    const Ref<Object> item(obj);
    obj->SetName("Pooled_" + assetName);
    // Recovering the same instance twice must not stack it twice, or two later requests would
    // share it. The second call finds it missing from the in-use list and logs that.
    if (!Contains(pool_Obj, item)) pool_Obj.push_back(item);
    if (!Remove(usingObject_Obj, item)) D::LogError("{0}", "Recover Object " + notFromHere);
    return;
  }
  auto* sceneObject = dynamic_cast<SceneObject*>(obj);
  if (sceneObject == nullptr) {
    // Only scene objects belong in a scene-object pool.
    D::LogError("{0}", "Recover Object " + notFromHere);
    return;
  }
  const Ref<SceneObject> item(sceneObject);
  sceneObject->SetName("Pooled_" + assetName);
  sceneObject->SetActiveSelf(false);
  sceneObject->SetParent(&Owner(), true);
  // A throwing hook is logged and the instance is still pooled.
  try {
    if (recycleProcessAction) {
      recycleProcessAction(*this, Ref<Object>(sceneObject));
    } else if (recycleProcessAction_Lua) {
      recycleProcessAction_Lua(Value(Ref<Object>(this)), Value(Ref<Object>(sceneObject)));
    }
  } catch (const std::exception& e) {
    D::LogError("{0}", e.what());
  }
  if (!item) return;  // the hook destroyed it
  if (!Contains(pool, item)) pool.push_back(item);
  if (!Remove(usingObject, item)) D::LogError("{0}", "Recover GameObject " + notFromHere);
}

// With amount 3 and one idle instance, the first request takes the idle one, the loop spawns two
// more, and all three go back. An amount of 1 or less still cycles one instance.
void KRPool::Preload(int32_t amount) {
  const Ref<KRPool> self(this);
  GetFor([self, amount](Ref<Object> first) {
    KRPool* pool = self.GetOrNull();
    if (pool == nullptr) return;
    if (first.As<SceneObject>()) {
      std::vector<Ref<Object>> preloaded;
      const Receiver collect = [&preloaded](Ref<Object> instance) {
        preloaded.push_back(std::move(instance));
      };
      // All instances are taken before one is recovered; recovering inside the loop would let
      // Deliver pop the same instance again and again.
      for (int32_t i = 1; i < amount; ++i) pool->Deliver(collect);
      for (const Ref<Object>& instance : preloaded) pool->Recover(instance.GetOrNull());
    }
    pool->Recover(first.GetOrNull());
  });
}

void KRPool::ClearPool() {
  // The stacks are emptied before anything is destroyed, so code run by a destruction finds no
  // doomed instance to pop.
  std::vector<Ref<SceneObject>> idle = std::move(pool);
  std::vector<Ref<Object>> idleObjects = std::move(pool_Obj);
  pool.clear();
  pool_Obj.clear();
  usingObject.clear();
  usingObject_Obj.clear();
  for (const Ref<SceneObject>& item : idle) vorta::Destroy(item.GetOrNull());
  for (const Ref<Object>& item : idleObjects) vorta::Destroy(item.GetOrNull());
  // A scene-object template is the pool's own copy (or the object it was made around); a
  // plain template is the loaded asset, which belongs to its bundle.
  vorta::Destroy(cache.GetOrNull());
  cache.Reset();
  cache_Obj.Reset();
  ReleaseReference();
  // Called last, so the hook sees an empty pool without template or reference.
  if (OnPoolCleared) OnPoolCleared(Value(Ref<Object>(this)));
}

void KRPool::ReleaseReference() {
  if (!holdsReference_) return;
  // Clearing the flag first makes a repeated call harmless: a pool cleared by the sweep and
  // destroyed later gives its reference back once.
  holdsReference_ = false;
  KRResource::Unload(assetName);
}

void KRPool::ClearUnusedPool() {
  std::vector<Ref<KRPool>>& list = PoolList();
  DropDestroyed(list);
  bool cleared = false;
  // A snapshot: OnPoolCleared may make pools.
  const std::vector<Ref<KRPool>> pools = list;
  for (const Ref<KRPool>& ref : pools) {
    KRPool* pool = ref.GetOrNull();
    // A pool without idle instances has nothing to reclaim and is passed over, its mark unchanged.
    if (pool == nullptr || pool->Query_PoolItemCount() == 0) continue;
    if (pool->bSceneObject) {
      // Instances destroyed by their users never reach Recover; left in the list, they would make
      // the pool look busy for good.
      DropDestroyed(pool->usingObject);
    } else {
      DropDestroyed(pool->usingObject_Obj);
    }
    if (pool->UsingObjectCount() == 0) ++pool->clearMark;
    // With the setting at 10, sweeps one to ten raise the mark to 10 and keep the pool; the
    // eleventh makes it 11 and clears it.
    if (pool->clearMark > ClearCheckAmountSetting) {
      pool->ClearPool();
      cleared = true;
    }
  }
  // Asked for once after the loop, however many pools were cleared.
  if (cleared) vorta::AssetMemory::UnloadUnusedAsync();
}

Ref<Object> KRPool::GetCacheObj() const {
  if (cache) return cache;
  return cache_Obj;
}

// Destroyed instances still on the stack are counted too, until PopAlive discards them or
// ClearPool empties it.
int32_t KRPool::Query_PoolItemCount() const {
  return static_cast<int32_t>(bSceneObject ? pool.size() : pool_Obj.size());
}

int32_t KRPool::UsingObjectCount() const {
  return static_cast<int32_t>(bSceneObject ? usingObject.size() : usingObject_Obj.size());
}

const std::vector<Ref<KRPool>>& KRPool::Pools() { return PoolList(); }

void KRPool::ResetStatics() {
  // The pools themselves live on, but later sweeps no longer see them.
  PoolList().clear();
  ClearCheckAmountSetting = 10;
}

// Without this, the asset reference held by the pool would outlive it.
void KRPool::OnDestroyed() { ClearPool(); }
