#pragma once
// Base of the asset types (texts, textures, sprites, materials, meshes, audio clips, data
// assets) and the store that owns every live asset object.
//
// Assets are created through AssetStore::Add (bundles, built-in resources and code such as
// Texture2D::Create all do) and live until destroyed: DestroyNow is allowed on assets and takes
// effect at once; Destroy waits for the end of the frame. An asset counts as unused when no
// Ref<T> to it exists outside the engine's own lists; AssetStore::DestroyUnused ends those.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace vorta {

// The part of a full type name after its last '.': "Texture2D" for "Vorta.Texture2D".
std::string_view ShortTypeName(std::string_view full_name);
inline std::string_view ShortTypeName(const Object& object) {
  return ShortTypeName(object.TypeName());
}

// A handle for the engine's own lists: it reads null once the object is destroyed, like a Ref,
// but does not make the object count as in use (AssetStore::IsReferenced).
class WeakObject {
 public:
  WeakObject() {}
  explicit WeakObject(Object* object);
  Object* Get() const;

 private:
  Object* object_ = nullptr;
  std::weak_ptr<detail::ObjectLife> life_;
};

class Asset : public Object {
 public:
  VORTA_OBJECT_TYPE("Vorta.Asset")
  explicit Asset(std::string name = {}) : Object(std::move(name)) {}

  // A copy with the same name and data (Spawn renames it).
  virtual std::unique_ptr<Asset> Clone() const = 0;

 protected:
  // Frees the data (pixels, samples, held references) and cuts the handles; the store deletes
  // the object later.
  void EngineDestroy() override;
  virtual void ReleaseData() {}
};

class AssetStore {
 public:
  // Takes ownership of a new asset and returns it.
  template <class T>
  static T* Add(std::unique_ptr<T> asset) {
    T* raw = asset.get();
    AddOwned(std::unique_ptr<Asset>(std::move(asset)));
    return raw;
  }
  // Live assets, in creation order.
  static std::vector<Asset*> Live();
  static std::size_t LiveCount();
  // True when some Ref outside the engine's lists points at the object.
  static bool IsReferenced(const Object& object);
  // Destroys every live asset that is not referenced, repeating while that frees more (a
  // sprite's texture becomes unused once the sprite is gone). Returns how many were destroyed.
  static std::size_t DestroyUnused();
  // Destroys every live asset (tests, shutdown).
  static void DestroyAll();

 private:
  friend class Asset;
  static void AddOwned(std::unique_ptr<Asset> asset);
  static void Retire(Asset* asset);
};

}  // namespace vorta
