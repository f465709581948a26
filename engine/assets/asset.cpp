#include "engine/assets/asset.h"

#include <algorithm>

namespace vorta {

namespace {

struct Store {
  std::vector<std::unique_ptr<Asset>> live;
  // Destroyed assets wait here until the next store call: DestroyNow may still be on the
  // object's stack when it is retired.
  std::vector<std::unique_ptr<Asset>> retired;
};

Store& TheStore() {
  static Store* store = new Store();  // never destroyed: assets may be retired during exit
  return *store;
}

}  // namespace

std::string_view ShortTypeName(std::string_view full_name) {
  const size_t dot = full_name.rfind('.');
  return dot == std::string_view::npos ? full_name : full_name.substr(dot + 1);
}

WeakObject::WeakObject(Object* object)
    : object_(object), life_(object ? object->Life() : nullptr) {}

Object* WeakObject::Get() const {
  auto life = life_.lock();
  return life && life->object ? object_ : nullptr;
}

void Asset::EngineDestroy() {
  if (IsDestroyed()) return;
  MarkDestroyed();
  ReleaseData();
  AssetStore::Retire(this);
}

void AssetStore::AddOwned(std::unique_ptr<Asset> asset) {
  Store& s = TheStore();
  s.retired.clear();
  s.live.push_back(std::move(asset));
}

void AssetStore::Retire(Asset* asset) {
  Store& s = TheStore();
  // Searched from the newest: recent assets are the ones most often destroyed.
  auto it = std::find_if(s.live.rbegin(), s.live.rend(),
                         [asset](const std::unique_ptr<Asset>& p) { return p.get() == asset; });
  if (it == s.live.rend()) return;  // not store-owned (a stack or member object)
  s.retired.push_back(std::move(*it));
  s.live.erase(std::next(it).base());
}

std::vector<Asset*> AssetStore::Live() {
  std::vector<Asset*> out;
  for (auto& a : TheStore().live) out.push_back(a.get());
  return out;
}

std::size_t AssetStore::LiveCount() { return TheStore().live.size(); }

bool AssetStore::IsReferenced(const Object& object) {
  // The object holds one owner of its life block; every Ref holds another.
  return object.Life().use_count() > 1;
}

std::size_t AssetStore::DestroyUnused() {
  std::size_t destroyed = 0;
  for (;;) {
    std::vector<Asset*> unused;
    for (auto& a : TheStore().live) {
      if (!IsReferenced(*a)) unused.push_back(a.get());
    }
    if (unused.empty()) break;
    for (Asset* a : unused) DestroyNow(a);
    destroyed += unused.size();
  }
  TheStore().retired.clear();
  return destroyed;
}

void AssetStore::DestroyAll() {
  while (!TheStore().live.empty()) DestroyNow(TheStore().live.back().get());
  TheStore().retired.clear();
}

}  // namespace vorta
