#pragma once
// AssetContainerLoader: the asset system over the bundle front. Each load takes a LoadState
// from a pool (room for 128 at first, grown as needed), runs the front's request to its end,
// reports through the callback and gives the state back. Its states carry no record list, and
// each load's reference stays held until Release(path), also after a failure. Main thread.
#include <memory>
#include <string>
#include <vector>

#include "bundles/asset_system.h"
#include "bundles/load_state.h"

class AssetBundleLoader;

namespace AssetBundleSystem {

class AssetContainerLoader : public AssetSystem::IAssetBundleSystem {
 public:
  static constexpr size_t POOL_CAPACITY = 128;

  explicit AssetContainerLoader(AssetBundleLoader* loader);

  using IAssetBundleSystem::LoadAsset;
  using IAssetBundleSystem::LoadAssets;
  vorta::Enumerator LoadAsset(std::string path, artifact::bundles::RequestType type,
                              AssetFunc onCompleted) override;
  vorta::Enumerator LoadAssets(std::string path, artifact::bundles::RequestType type,
                               AssetsFunc onCompleted) override;
  void Release(std::string path) override;
  vorta::FrameTask StartCoroutine(vorta::Enumerator task) override;
  void StopCoroutine(const vorta::FrameTask& handle) override;

  AssetBundleLoader* Front() const { return mLoader; }
  // Idle states in the pool.
  size_t PoolCount() const { return mPool.size(); }

 private:
  std::unique_ptr<LoadState> Take();
  void GiveBack(std::unique_ptr<LoadState> state);

  AssetBundleLoader* mLoader;
  std::vector<std::unique_ptr<LoadState>> mPool;
  LoadState::CompletedFunc delOnCompleted;
  LoadState::MessageFunc delOnMessage;
};

}  // namespace AssetBundleSystem
