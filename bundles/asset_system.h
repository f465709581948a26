#pragma once
// The asset system's small interface to the bundle runtime, and the types beside it:
//   IAssetBundleSystem       load an asset or its sub-assets by path into a callback, release
//                            a path, start and stop frame tasks (five slots, in that order);
//   AssetBundleSystemFactory the implementation in use (the bundle front installs one);
//   AssetContainer           a stored reference to one asset (a path and a sub-asset index)
//                            that loads and releases through the system in use;
//   AssetToolsRuntime        a folder walker with an early stop;
//   AssetTypeAttribute       a type annotation naming an asset type;
//   BackgroundDownloadItem   the record of one background download.
// The loads are typed in templates over one type-erased slot each (RequestType carries T).
// Main thread only.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bundles/request_type.h"
#include "engine/core/object.h"
#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"
#include "engine/types/type.h"

namespace AssetSystem {

class IAssetBundleSystem {
 public:
  // The asset taken as the requested type, or none.
  using AssetFunc = std::function<void(vorta::Ref<vorta::Object>)>;
  // The sub-assets, or none (empty).
  using AssetsFunc = std::function<void(std::vector<vorta::Ref<vorta::Object>>)>;

  virtual ~IAssetBundleSystem() = default;

  virtual vorta::Enumerator LoadAsset(std::string path, artifact::bundles::RequestType type,
                                      AssetFunc onCompleted) = 0;
  virtual vorta::Enumerator LoadAssets(std::string path, artifact::bundles::RequestType type,
                                       AssetsFunc onCompleted) = 0;
  virtual void Release(std::string path) = 0;
  virtual vorta::FrameTask StartCoroutine(vorta::Enumerator task) = 0;
  virtual void StopCoroutine(const vorta::FrameTask& handle) = 0;

  template <class T>
  vorta::Enumerator LoadAsset(std::string path, std::function<void(vorta::Ref<T>)> onCompleted) {
    AssetFunc done;
    if (onCompleted) {
      done = [onCompleted = std::move(onCompleted)](vorta::Ref<vorta::Object> asset) {
        onCompleted(asset.As<T>());
      };
    }
    return LoadAsset(std::move(path), artifact::bundles::RequestType::Of<T>(), std::move(done));
  }
  // onCompleted gets the sub-assets that are T, in order.
  template <class T>
  vorta::Enumerator LoadAssets(std::string path,
                               std::function<void(std::vector<vorta::Ref<T>>)> onCompleted) {
    AssetsFunc done;
    if (onCompleted) {
      done = [onCompleted = std::move(onCompleted)](std::vector<vorta::Ref<vorta::Object>> all) {
        onCompleted(OfType<T>(all));
      };
    }
    return LoadAssets(std::move(path), artifact::bundles::RequestType::Of<T>(), std::move(done));
  }

  template <class T>
  static std::vector<vorta::Ref<T>> OfType(const std::vector<vorta::Ref<vorta::Object>>& all) {
    std::vector<vorta::Ref<T>> out;
    out.reserve(all.size());
    for (const auto& item : all) {
      if (vorta::Ref<T> typed = item.As<T>()) out.push_back(typed);
    }
    return out;
  }
};

class AssetBundleSystemFactory {
 public:
  // The system in use; none until set.
  static const std::shared_ptr<IAssetBundleSystem>& System() { return Slot(); }
  static void SetSystem(std::shared_ptr<IAssetBundleSystem> system) { Slot() = std::move(system); }

 private:
  static std::shared_ptr<IAssetBundleSystem>& Slot() {
    static std::shared_ptr<IAssetBundleSystem> system;
    return system;
  }
};

// A reference to one asset: mPath as the front maps it and mAssetIndex (0 or less: the asset
// itself; above 0: that element of its sub-assets). The container must outlive its loads.
class AssetContainer {
 public:
  using ObjectFunc = std::function<void(vorta::Ref<vorta::Object>)>;

  AssetContainer() = default;
  AssetContainer(std::string path, int32_t assetIndex)
      : mPath(std::move(path)), mAssetIndex(assetIndex) {}

  const std::string& Path() const { return mPath; }
  const vorta::Ref<vorta::Object>& Asset() const { return mRuntimeAsset; }
  template <class T>
  vorta::Ref<T> As() const {
    return mRuntimeAsset.As<T>();
  }

  // The user's completion callback, one of three kinds; the last one set holds.
  void OnCompleted(ObjectFunc callback) { mOnCompleted = std::move(callback); }
  template <class T>
  void OnCompleted(std::function<void(vorta::Ref<T>)> callback) {
    mOnCompleted = std::move(callback);
  }
  template <class T>
  void OnArrayCompleted(std::function<void(std::vector<vorta::Ref<T>>)> callback) {
    mOnCompleted = std::move(callback);
  }

  // Start the load on the system in use; with none, an error is logged.
  template <class T>
  void Load() {
    const std::shared_ptr<IAssetBundleSystem> system = RequireSystem();
    if (system) system->StartCoroutine(LoadCoroutine<T>());
  }
  template <class T>
  void LoadArray() {
    const std::shared_ptr<IAssetBundleSystem> system = RequireSystem();
    if (system) system->StartCoroutine(LoadArrayCoroutine<T>());
  }

  template <class T>
  vorta::Enumerator LoadCoroutine() {
    const std::shared_ptr<IAssetBundleSystem> system = RequireSystem();
    if (!system) return Idle();
    if (mAssetIndex <= 0) {
      std::function<void(vorta::Ref<T>)> done = [this, alive = mAlive.Watch(),
                                                 path = mPath](vorta::Ref<T> asset) {
        if (alive.expired()) return ReleaseOrphan(path);
        Completed<T>(asset);
      };
      return system->LoadAsset<T>(mPath, std::move(done));
    }
    IAssetBundleSystem::AssetsFunc done = [this, alive = mAlive.Watch(), path = mPath](
                                              std::vector<vorta::Ref<vorta::Object>> assets) {
      if (alive.expired()) return ReleaseOrphan(path);
      CompletedElement<T>(assets);
    };
    return system->LoadAssets(mPath, artifact::bundles::RequestType::Of<vorta::Object>(),
                              std::move(done));
  }
  template <class T>
  vorta::Enumerator LoadArrayCoroutine() {
    const std::shared_ptr<IAssetBundleSystem> system = RequireSystem();
    if (!system) return Idle();
    IAssetBundleSystem::AssetsFunc done = [this, alive = mAlive.Watch(), path = mPath](
                                              std::vector<vorta::Ref<vorta::Object>> assets) {
      if (alive.expired()) return ReleaseOrphan(path);
      Completed_List<T>(assets);
    };
    return system->LoadAssets(mPath, artifact::bundles::RequestType::Of<vorta::Object>(),
                              std::move(done));
  }

  // Gives the path's reference back; the asset is forgotten.
  void Release();

  std::string mPath;
  int32_t mAssetIndex = 0;

 private:
  template <class T>
  void Completed(vorta::Ref<T> asset) {
    mRuntimeAsset = asset;
    if (auto* typed = std::any_cast<std::function<void(vorta::Ref<T>)>>(&mOnCompleted)) {
      if (*typed) (*typed)(asset);
    } else if (auto* plain = std::any_cast<ObjectFunc>(&mOnCompleted)) {
      if (*plain) (*plain)(asset);
    }
  }
  template <class T>
  void CompletedElement(const std::vector<vorta::Ref<vorta::Object>>& assets) {
    if (assets.empty() || mAssetIndex < 0 || static_cast<size_t>(mAssetIndex) >= assets.size()) {
      return;
    }
    mRuntimeAsset = assets[static_cast<size_t>(mAssetIndex)];
    if (auto* typed = std::any_cast<std::function<void(vorta::Ref<T>)>>(&mOnCompleted)) {
      if (*typed) (*typed)(mRuntimeAsset.As<T>());
    }
  }
  template <class T>
  void Completed_List(const std::vector<vorta::Ref<vorta::Object>>& assets) {
    auto* typed = std::any_cast<std::function<void(std::vector<vorta::Ref<T>>)>>(&mOnCompleted);
    if (assets.empty() || !typed || !*typed) return;
    (*typed)(IAssetBundleSystem::OfType<T>(assets));
  }

  // A token of this object alone, never copied or moved with it: a load that ends after its
  // container is gone neither calls into it nor keeps the load's reference.
  class Alive {
   public:
    Alive() = default;
    Alive(const Alive& /*other*/) {}
    Alive& operator=(const Alive& /*other*/) { return *this; }
    std::weak_ptr<const bool> Watch() const { return token_; }

   private:
    std::shared_ptr<const bool> token_ = std::make_shared<const bool>(true);
  };

  static std::shared_ptr<IAssetBundleSystem> RequireSystem();
  static vorta::Enumerator Idle();
  // Gives back the reference of a load whose container is gone.
  static void ReleaseOrphan(const std::string& path);

  vorta::Ref<vorta::Object> mRuntimeAsset;
  std::any mOnCompleted;
  Alive mAlive;
};

class AssetToolsRuntime {
 public:
  using PathAction = std::function<bool(const std::string& path)>;

  // For a folder: action on the full path of each file in it (and in its sub-folders unless
  // topDirOnly), in path order, until it returns false. A folder that cannot be listed is
  // logged as an error and nothing is acted on, so no caller works from a partial list. For a
  // file: action once. Anything else: nothing.
  static void DoActionOnPathFilesOutOfVorta(const PathAction& action, const std::string& path,
                                            bool topDirOnly);
};

// Names the asset type that a type's values hold: T when it is an engine object type, else
// the engine's base object type; an interface type only when it is registered as an
// interface.
class AssetTypeAttribute : public vorta::Attribute {
 public:
  template <class T>
  static AssetTypeAttribute Of(const vorta::Type* interfaceType = nullptr) {
    if constexpr (std::is_base_of_v<vorta::Object, T>) {
      return AssetTypeAttribute(T::StaticTypeName(), interfaceType);
    } else {
      return AssetTypeAttribute(vorta::Object::StaticTypeName(), interfaceType);
    }
  }

  std::string_view AssetType;
  const vorta::Type* InterfaceType = nullptr;

  std::string ToString() const {
    return AssetType.empty() ? std::string("(null type)") : std::string(AssetType);
  }

 private:
  AssetTypeAttribute(std::string_view assetType, const vorta::Type* interfaceType)
      : AssetType(assetType),
        InterfaceType(interfaceType && interfaceType->IsInterface() ? interfaceType : nullptr) {}
};

// One background download; no behaviour is attached.
class BackgroundDownloadItem {
 public:
  BackgroundDownloadItem() {}
  std::string Uri;
  std::string FilePath;
  std::string UnderFilePath;
  int64_t FileSize = 0;
  int64_t CRC = 0;
  int32_t TryCount = 0;
  std::vector<std::pair<std::string, std::string>> Header;
  std::function<void(const std::string&)> OnDownloadFinished;
};

}  // namespace AssetSystem
