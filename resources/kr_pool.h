#pragma once
// KRPool: a pool of the instances of one asset, on a scene object of its own ("KRPool" + name).
// The asset is loaded once by name through KRResource.Load and kept as the template: a copy
// under the pool for a scene-object asset, the asset itself for any other engine object (a
// material, a texture). Requests get an idle instance or a new copy; Recover takes instances
// back. A static sweep clears pools that sat idle for a while. Main thread only.
//
// References: a pool holds at most one reference of its asset, taken by the load that made
// its template and given back by ClearPool; every other load that delivers to it gives its own
// reference back at once.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/lua/ref.h"
#include "engine/lua/value.h"
#include "engine/text/date_time.h"
#include "resources/kr_resource.h"

class KRPool : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("KRPool")

  // Pre-process hook (host form): may return the object to use as the template instead.
  using PreProcessFunction =
      std::function<vorta::Ref<vorta::Object>(KRPool& pool, vorta::Ref<vorta::Object> asset)>;
  // Recycle hook (host form): runs on each scene object that comes back.
  using RecycleAction = std::function<void(KRPool& pool, vorta::Ref<vorta::Object> obj)>;

  KRPool();
  ~KRPool() override;

  std::string assetName;
  bool bSceneObject = true;
  vorta::Ref<vorta::SceneObject> cache;
  std::vector<vorta::Ref<vorta::SceneObject>> pool;  // a stack: the back is the top
  std::vector<vorta::Ref<vorta::SceneObject>> usingObject;
  vorta::Ref<vorta::Object> cache_Obj;
  std::vector<vorta::Ref<vorta::Object>> pool_Obj;  // a stack
  std::vector<vorta::Ref<vorta::Object>> usingObject_Obj;
  int32_t poolGetNum = 0;
  vorta::DateTime poolLastCallTime;
  int32_t clearMark = 0;
  vorta::lua::LuaFunction preProcessAssetAction_Lua;
  PreProcessFunction preProcessAssetFunction;
  vorta::lua::LuaFunction recycleProcessAction_Lua;
  RecycleAction recycleProcessAction;
  vorta::lua::LuaFunction OnPoolCleared;

  // Idle sweeps in a row after which ClearUnusedPool clears a pool.
  static inline int32_t ClearCheckAmountSetting = 10;

  // A new scene object "KRPool" + assetName carrying a new pool for that asset.
  static KRPool* Create(const std::string& assetName);
  static KRPool* Create(const std::string& assetName, vorta::lua::LuaFunction preProcess,
                        vorta::lua::LuaFunction recycle);
  static KRPool* Create(const std::string& assetName, PreProcessFunction preProcessFunction,
                        RecycleAction recycleAction);
  // A pool around an object already loaded, with no asset name: a scene object becomes the
  // template unchanged (not copied, deactivated or moved), any other object the plain template.
  // Null for a null or destroyed object.
  static KRPool* Create(vorta::Object* obj);

  // Delivers one instance: inside the call when the template is present, else after the load
  // (never when the asset cannot be loaded). The host callback receives (assetName, instance,
  // [args]); the Lua function (instance, args).
  void Get(KRResourceLoadCallback callback, vorta::lua::Value args);
  void Get(vorta::lua::LuaFunction func, vorta::lua::Value args);
  // Takes an instance back; a null or destroyed object is ignored. An object that was not
  // handed out by this pool is logged and pooled all the same.
  void Recover(vorta::Object* obj);
  // Makes sure at least `amount` idle instances exist (a plain-object pool cycles one).
  void Preload(int32_t amount);
  // Destroys the idle instances and a scene-object template, forgets the instances handed out
  // (they live on), gives back the pool's reference and calls OnPoolCleared. A plain template
  // is the asset itself: it is dropped, never destroyed. The pool can be used again.
  void ClearPool();
  // The static sweep: drops destroyed pools, counts idle sweeps per pool, clears each pool on
  // its (ClearCheckAmountSetting + 1)th idle sweep in a row, and when any was cleared asks the
  // engine to unload unused assets.
  static void ClearUnusedPool();

  // `cache` when alive, else `cache_Obj` (none when neither is alive).
  vorta::Ref<vorta::Object> GetCacheObj() const;
  // Idle instances, counted in the stack of the pool's kind.
  int32_t Query_PoolItemCount() const;
  int32_t GetPoolCount() const { return Query_PoolItemCount(); }
  // Instances handed out, counted in the list of the pool's kind.
  int32_t UsingObjectCount() const;

  // Every pool made, in creation order (destroyed ones until the next sweep).
  static const std::vector<vorta::Ref<KRPool>>& Pools();
  // Forgets every pool and restores ClearCheckAmountSetting (tests).
  static void ResetStatics();

  void OnDestroyed() override;

 private:
  using Receiver = std::function<void(vorta::Ref<vorta::Object> instance)>;
  static KRPool* NewPool(const std::string& objectName);
  void GetFor(Receiver receiver);
  // The load callback: `loaded` says the asset came from a load whose reference is ours.
  void OnAsset(vorta::Ref<vorta::Object> asset, bool loaded, const Receiver& receiver);
  void MakeTemplate(vorta::Ref<vorta::Object> asset);
  void Deliver(const Receiver& receiver);
  void ReleaseReference();

  // Whether the pool holds the reference of the load that made its template.
  bool holdsReference_ = false;
};
