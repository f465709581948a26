#pragma once
// Built-in resources, and the asset memory controls: unloading unused assets, the garbage-
// collect request and the background loading priority.
//
// Built-in resources are plain files below one folder, named by their path relative to it
// without extension ("AssetBundlesConfig_Android", "ui/icon"). The extension says the type:
//   .txt .bytes .json .xml .csv .lua  TextAsset        .png     Texture2D (or Sprite: the whole
//   .mat   Material (JSON)                                      texture)
//   .mesh  Mesh (JSON)      .asset  DataAsset (JSON)   .prefab  template (JSON)
//   .audio AudioClip (the bundle payload layout)
// The payload layouts are those of bundle_file.h. Names that are not safe relative names
// (absolute, "..", '\') are refused.
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/bundle.h"
#include "engine/tasks/operation.h"

namespace vorta {

class BuiltinResources {
 public:
  static void SetFolder(std::string folder);
  static const std::string& Folder();

  // The resource of that name as `type` (the first file whose extension gives that type);
  // null when there is none. A resource stays loaded, and is the same object on the next
  // load, until it is destroyed or unloaded.
  static Object* Load(std::string_view name, LoadType type);
  template <class T>
  static T* Load(std::string_view name) {
    return static_cast<T*>(Load(name, LoadType::Of<T>()));
  }
  // Destroys one loaded resource at once (a template's root or an asset).
  static void Unload(Object* resource);
  // Forgets the folder and the loaded resources, destroying them (tests).
  static void Reset();
};

enum class LoadingPriority { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };

class AssetMemory {
 public:
  // Destroys, in its last frame, every asset and template that no Ref points to.
  static std::shared_ptr<Operation> UnloadUnusedAsync();
  // The host has no collector of its own to run; requests are counted.
  static void RequestGarbageCollect();
  static int GarbageCollectRequests();
  // Recorded for the asynchronous loads; they take their set frames whatever it is.
  static void SetBackgroundLoadingPriority(LoadingPriority priority);
  static LoadingPriority BackgroundLoadingPriority();
  static void Reset();
};

}  // namespace vorta
