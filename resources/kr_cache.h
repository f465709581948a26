#pragma once
// KRCache: a named cache of loaded assets on a scene object "KRCache" + name. Each asset is
// loaded once by name and the same object handed to every Lua request for that name. The
// cache holds one reference per cached name, given back by Clear. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/lua/ref.h"

class KRCache : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("KRCache")

  // Asset name to its index in `caches`.
  std::map<std::string, int32_t> cacheTable;
  std::vector<vorta::Ref<vorta::Object>> caches;

  static KRCache* Create(const std::string& name);

  // Calls func with the cached asset: inside the call when the name is cached, else after its
  // load (never when it cannot be loaded). Two requests made while the name loads cache it
  // once, and both functions receive the cached object.
  void Get(const std::string& assetName, vorta::lua::LuaFunction func);
  // Gives back one reference per cached name and empties the cache.
  void Clear();

 private:
  // The cached object of a name; none when the name is not cached or its index lies outside
  // `caches` (Lua may replace that list).
  vorta::Ref<vorta::Object> Cached(const std::string& assetName) const;
  void OnAsset(const std::string& assetName, vorta::Ref<vorta::Object> asset, bool loaded,
               const vorta::lua::LuaFunction& func);
};
