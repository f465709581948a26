/*
 * Serves Lua requests for assets by name, either from the cache or through a KRResource load whose
 * callback ends in the same OnAsset step. A name maps to an index into a separate list of objects,
 * so the two containers must grow and empty together. Each cached name stands for one KRResource
 * reference, which Clear returns.
 */
#include "resources/kr_cache.h"

#include <string>
#include <utility>

#include "engine/core/scene_object.h"
#include "engine/lua/value.h"
#include "resources/kr_resource.h"

using vorta::Object;
using vorta::Ref;
using vorta::lua::LuaFunction;
using vorta::lua::Value;

KRCache* KRCache::Create(const std::string& name) {
  return vorta::SceneObject::Create("KRCache" + name)->CreateComponent<KRCache>();
}

void KRCache::Get(const std::string& assetName, LuaFunction func) {
  if (cacheTable.count(assetName) > 0) {
    // A hit passes loaded as false because no new reference was taken, so OnAsset has none to give
    // back.
    OnAsset(assetName, Cached(assetName), false, func);
    return;
  }
  const Ref<KRCache> self(this);
  KRResource::Load(
      assetName, Owner().Name(),
      KRResourceLoadCallback([self, func = std::move(func)](
                                 const std::string& name, Ref<Object> asset, KRResource::LoadArgs) {
        KRCache* cache = self.GetOrNull();
        if (cache == nullptr) {
          // Nobody is left to hold what the load took.
          if (asset) KRResource::Unload(name);
          return;
        }
        cache->OnAsset(name, std::move(asset), true, func);
      }));
}

void KRCache::OnAsset(const std::string& assetName, Ref<Object> asset, bool loaded,
                      const LuaFunction& func) {
  if (cacheTable.count(assetName) == 0) {
    if (asset) {
      // The index is the size before the push: the first asset gets 0, the second 1.
      cacheTable[assetName] = static_cast<int32_t>(caches.size());
      caches.push_back(std::move(asset));
    }
  } else if (loaded) {
    // Another load cached the name first; this one's reference is not needed.
    KRResource::Unload(assetName);
  }
  if (!func) return;
  if (cacheTable.count(assetName) > 0) {
    func(Value(Cached(assetName)));
  } else {
    func();
  }
}

Ref<Object> KRCache::Cached(const std::string& assetName) const {
  auto at = cacheTable.find(assetName);
  if (at == cacheTable.end() || at->second < 0 ||
      static_cast<size_t>(at->second) >= caches.size()) {
    return nullptr;
  }
  return caches[static_cast<size_t>(at->second)];
}

void KRCache::Clear() {
  const std::map<std::string, int32_t> cached = std::move(cacheTable);
  // A moved-from map has no guaranteed content, so it is emptied explicitly.
  cacheTable.clear();
  caches.clear();
  for (const auto& [assetName, index] : cached) KRResource::Unload(assetName);
}
