// KRPool.Create takes an asset name, an asset name with two Lua hooks, or an object; Get takes
// a Lua function (nil: no call) or a KRResourceLoadCallback, with one optional argument. Lua
// reads and writes poolGetNum, poolLastCallTime, OnPoolCleared and ClearCheckAmountSetting and
// reads UsingObjectCount. KRCache.caches is read and replaced as a whole.
#include "resources/lua_bind_kr_pool.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/lua/binder.h"
#include "engine/lua/binding_registry.h"
#include "engine/text/date_time.h"
#include "resources/kr_cache.h"
#include "resources/kr_pool.h"
#include "resources/kr_resource.h"

namespace artifact::resources {

namespace {

using vorta::lua::LuaFunction;
using vorta::lua::Value;
using Callback = std::shared_ptr<KRResourceLoadCallback>;

// Turns the script's shared callback into the value that KRPool::Get takes. An absent one becomes
// an empty callback instead of a null dereference, and the copy leaves the script's object intact
// for further use.
KRResourceLoadCallback HostCallback(const Callback& callback) {
  if (!callback) return {};
  return *callback;
}

// Lambdas stand where KRPool has overloads, because a bare member pointer such as &KRPool::Get
// would be ambiguous; functions with one form are bound directly. The forms of Get without an
// argument pass an empty Value, so both lengths of call end in the same host function.
void BindKRPool(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<KRPool>(state, "KRPool")
      .Static(
          "Create", [](const std::string& assetName) { return KRPool::Create(assetName); },
          [](const std::string& assetName, LuaFunction preProcess, LuaFunction recycle) {
            return KRPool::Create(assetName, std::move(preProcess), std::move(recycle));
          },
          [](vorta::Object* obj) { return KRPool::Create(obj); })
      .Method(
          "Get", [](KRPool& self, LuaFunction func) { self.Get(std::move(func), Value()); },
          [](KRPool& self, LuaFunction func, Value args) {
            self.Get(std::move(func), std::move(args));
          },
          [](KRPool& self, Callback callback) { self.Get(HostCallback(callback), Value()); },
          [](KRPool& self, Callback callback, Value args) {
            self.Get(HostCallback(callback), std::move(args));
          })
      .Method("Recover", [](KRPool& self, vorta::Object* obj) { self.Recover(obj); })
      .Method("Preload", &KRPool::Preload)
      .Method("ClearPool", &KRPool::ClearPool)
      .Static("ClearUnusedPool", &KRPool::ClearUnusedPool)
      .Method("GetCacheObj", &KRPool::GetCacheObj)
      .Method("Query_PoolItemCount", &KRPool::Query_PoolItemCount)
      .Method("GetPoolCount", &KRPool::GetPoolCount)
      .Property("UsingObjectCount", &KRPool::UsingObjectCount)
      .Field("poolGetNum", &KRPool::poolGetNum)
      .Property(
          "poolLastCallTime",
          [](KRPool& self) { return std::make_shared<vorta::DateTime>(self.poolLastCallTime); },
          [](KRPool& self, std::shared_ptr<vorta::DateTime> time) {
            // Assigning nil resets the time to a default DateTime. The getter hands out a copy, so
            // changing the object read from the pool has no effect until it is assigned back here.
            self.poolLastCallTime = time ? *time : vorta::DateTime();
          })
      .Field("OnPoolCleared", &KRPool::OnPoolCleared)
      .StaticField("ClearCheckAmountSetting", &KRPool::ClearCheckAmountSetting);
}

// The getter of caches returns the list by value. A script that adds an entry to what it read must
// assign the whole list back for the cache to see it.
void BindKRCache(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<KRCache>(state, "KRCache")
      .Static("Create", [](const std::string& name) { return KRCache::Create(name); })
      .Method("Get", &KRCache::Get)
      .Method("Clear", &KRCache::Clear)
      .Property(
          "caches", [](KRCache& self) { return self.caches; },
          [](KRCache& self, std::vector<vorta::Ref<vorta::Object>> caches) {
            // Nothing is merged: references held only by the old list are dropped with it.
            self.caches = std::move(caches);
          });
}

}  // namespace

// Only hands over the two binding functions. They need a LuaState, which they receive when the
// registry runs them.
void RegisterKRPoolBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("KRPool", &BindKRPool);
  registry.Add("KRCache", &BindKRCache);
}

}  // namespace artifact::resources
