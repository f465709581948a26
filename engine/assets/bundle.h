#pragma once
// Open asset bundles (the file format is in bundle_file.h) and the loads from them.
//
// A bundle is opened from a file or from memory, at once or as an operation. Opening a file
// that is already open (the same file by its canonical path) fails with an error: close the
// first one before opening it again. Asset paths match exactly, letter case included.
//
// Loading decodes an asset the first time and keeps it: the next load of the same path gives
// the same object while it lives. Loaded objects belong to the asset store (templates to the
// template scene), not to the bundle: closing without destroying leaves them alive; closing
// with destroying ends every object loaded from the bundle.
//
// An asset is loaded "as" a type: the object itself when it is of that type, the root's
// component of that type for a template loaded as a component type, else nothing.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/asset_operation.h"
#include "engine/assets/bundle_file.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace vorta {

// The type an asset is loaded as.
class LoadType {
 public:
  template <class T>
  static LoadType Of() {
    return LoadType(T::StaticTypeName(), &CastTo<T>);
  }
  // The object, or the part of it, that is of this type; null when none is.
  Object* Cast(Object* object) const { return object ? cast_(object) : nullptr; }
  std::string_view Name() const { return name_; }

 private:
  using CastFn = Object* (*)(Object*);
  LoadType(std::string_view name, CastFn cast) : name_(name), cast_(cast) {}
  template <class T>
  static Object* CastTo(Object* object) {
    if constexpr (std::is_base_of_v<Component, T>) {
      if (auto* root = dynamic_cast<SceneObject*>(object)) return root->FindComponent<T>();
    }
    return dynamic_cast<T*>(object);
  }
  std::string_view name_;
  CastFn cast_;
};

class Bundle;

// An asynchronous bundle open; Result() is the bundle once done (null on failure).
class BundleOpenOperation : public AssetOperation {
 public:
  VORTA_OBJECT_TYPE("Vorta.BundleOpenOperation")
  BundleOpenOperation(std::filesystem::path path, std::vector<uint8_t> bytes, bool from_file)
      : path_(std::move(path)), bytes_(std::move(bytes)), from_file_(from_file) {}
  Bundle* Result() const { return result_.GetOrNull(); }
  const std::string& Error() const { return error_; }

 private:
  friend class Bundle;
  bool Finish() override;
  std::filesystem::path path_;
  std::vector<uint8_t> bytes_;
  bool from_file_;
  Ref<Bundle> result_;
  std::string error_;
};

// An asynchronous asset load; Result() is the asset once done (null when it failed or the
// asset has been destroyed since).
class AssetLoadOperation : public AssetOperation {
 public:
  VORTA_OBJECT_TYPE("Vorta.AssetLoadOperation")
  AssetLoadOperation(Bundle* bundle, std::string path, LoadType type);
  Object* Result() const { return result_.GetOrNull(); }
  template <class T>
  T* ResultAs() const {
    return dynamic_cast<T*>(Result());
  }
  const std::string& Path() const { return path_; }

 private:
  bool Finish() override;
  Ref<Bundle> bundle_;
  std::string path_;
  LoadType type_;
  Ref<Object> result_;
};

class Bundle : public Object {
 public:
  VORTA_OBJECT_TYPE("Vorta.Bundle")
  ~Bundle() override;

  // Null when the file cannot be read, is malformed or is already open; the reason goes to
  // `error` (when given) and to the engine log.
  static Bundle* OpenFile(const std::filesystem::path& path, std::string* error = nullptr);
  static Bundle* OpenMemory(std::vector<uint8_t> bytes, std::string* error = nullptr);
  static std::shared_ptr<BundleOpenOperation> OpenFileAsync(std::filesystem::path path);
  static std::shared_ptr<BundleOpenOperation> OpenMemoryAsync(std::vector<uint8_t> bytes);
  // The open bundles, in opening order.
  static std::vector<Bundle*> OpenBundles();
  // Closes every open bundle (tests, shutdown).
  static void CloseAll(bool destroy_loaded);

  // The file's path as opened; empty for a bundle opened from memory.
  const std::string& FilePath() const { return file_path_; }
  // A scene bundle holds only scenes, listed by ScenePaths; it has no other assets to load.
  bool HoldsScenes() const { return file_->IsSceneBundle(); }
  std::vector<std::string> AssetPaths() const;
  std::vector<std::string> ScenePaths() const;
  bool Contains(std::string_view path) const { return file_->Find(path) >= 0; }
  const BundleFile& File() const { return *file_; }
  const std::shared_ptr<const BundleFile>& SharedFile() const { return file_; }

  // The asset at `path` as `type`; null (and logged, unless the path is absent or the asset is
  // of another type) when it cannot be loaded.
  Object* Load(std::string_view path, LoadType type);
  template <class T>
  T* Load(std::string_view path) {
    return static_cast<T*>(Load(path, LoadType::Of<T>()));
  }
  // The asset and its sub-objects, those that are `type`, the asset first. Empty when the
  // path is absent or none is of that type.
  std::vector<Object*> LoadWithSubObjects(std::string_view path, LoadType type);
  template <class T>
  std::vector<T*> LoadWithSubObjects(std::string_view path) {
    std::vector<T*> out;
    for (Object* o : LoadWithSubObjects(path, LoadType::Of<T>())) out.push_back(static_cast<T*>(o));
    return out;
  }
  std::shared_ptr<AssetLoadOperation> LoadAsync(std::string_view path, LoadType type);
  template <class T>
  std::shared_ptr<AssetLoadOperation> LoadAsync(std::string_view path) {
    return LoadAsync(path, LoadType::Of<T>());
  }
  // Every object loaded from this bundle that is still alive.
  std::vector<Object*> LoadedObjects() const;

  // Closes the bundle; with destroy_loaded every object loaded from it is destroyed at once.
  // The bundle object itself is destroyed (its handles read absent).
  void Close(bool destroy_loaded);

 protected:
  void EngineDestroy() override { Close(false); }

 private:
  friend class BundleOpenOperation;
  Bundle(std::shared_ptr<const BundleFile> file, std::string file_path, std::string key);
  static Bundle* Register(std::shared_ptr<const BundleFile> file, std::string file_path,
                          std::string key);
  static Bundle* OpenParsed(std::vector<uint8_t> bytes, const std::filesystem::path* path,
                            std::string* error);
  struct Decoding;  // one entry's decode, one member per asset type (bundle.cpp)
  Object* LoadEntry(uint32_t index);
  Object* Decode(uint32_t index);
  Object* Keep(uint32_t index, Object* object);

  std::shared_ptr<const BundleFile> file_;
  std::string file_path_;
  std::string key_;                 // canonical path for files; empty for memory
  std::vector<WeakObject> loaded_;  // by entry index
  std::vector<uint32_t> loading_;   // entries being decoded (breaks reference cycles)
};

}  // namespace vorta
