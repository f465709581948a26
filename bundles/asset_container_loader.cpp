/*
 * Turns requests to the bundle front into coroutines that end in a callback. LoadAsset and
 * LoadAssets share one pool of states: a state belongs to the running coroutine until its callback
 * has returned, so overlapping loads never share one. If a coroutine is destroyed midway, its
 * state is destroyed with it instead of going back to the pool.
 */
#include "bundles/asset_container_loader.h"

#include <utility>

#include "bundles/asset_bundle_loader.h"
#include "bundles/settings.h"
#include "engine/assets/asset.h"

namespace AssetBundleSystem {

using artifact::bundles::RequestType;
using AssetSystem::Settings;

AssetContainerLoader::AssetContainerLoader(AssetBundleLoader* loader)
    : mLoader(loader),
      delOnCompleted([](const std::string&, LoadState&) {}),
      delOnMessage([](LoadState&, const std::string&) {}) {
  mPool.reserve(POOL_CAPACITY);
}

std::unique_ptr<LoadState> AssetContainerLoader::Take() {
  if (!mPool.empty()) {
    std::unique_ptr<LoadState> state = std::move(mPool.back());
    mPool.pop_back();
    return state;
  }
  auto state = std::make_unique<LoadState>();
  state->Reset();
  // Callbacks are assigned only on creation, so reuse relies on Reset leaving them in place.
  state->OnCompleted = delOnCompleted;
  state->OnMessage = delOnMessage;
  return state;
}

void AssetContainerLoader::GiveBack(std::unique_ptr<LoadState> state) {
  state->Reset();
  mPool.push_back(std::move(state));
}

vorta::Enumerator AssetContainerLoader::LoadAsset(std::string path, RequestType type,
                                                  AssetFunc onCompleted) {
  std::unique_ptr<LoadState> state = Take();
  // Loaded as any engine object, so that an asset of another type is told apart from a
  // missing one; a component type is taken from the template root by the pipeline itself.
  RequestType loadAs = RequestType::Of<vorta::Object>();
  if (type.IsComponent()) loadAs = type;
  vorta::Enumerator load = mLoader->LoadAssetAsync(path, loadAs, *state);
  co_yield std::move(load);
  // A mismatch gives null here while state->Asset stays set: a texture requested as an audio clip
  // logs "Not Matched", whereas a missing file logs "Not Found".
  vorta::Ref<vorta::Object> asset(type.As(state->Asset.GetOrNull()));
  if (!asset) {
    if (state->Asset) {
      Settings::LogError(
          "AssetContainerLoader.LoadAsset({0}) Error : Resource Type Not Matched With {1}", path,
          vorta::ShortTypeName(type.FullName()));
    } else {
      Settings::LogError("AssetContainerLoader.LoadAsset({0}) Error : Resource Not Found", path);
    }
  }
  // Called after a failure too, with an empty reference, so waiting callers are always answered.
  if (onCompleted) onCompleted(asset);
  GiveBack(std::move(state));
}

vorta::Enumerator AssetContainerLoader::LoadAssets(std::string path, RequestType type,
                                                   AssetsFunc onCompleted) {
  std::unique_ptr<LoadState> state = Take();
  state->Flag = eLoadFlag::LoadSubAssets;
  vorta::Enumerator load = mLoader->LoadAssetAsync(path, type, *state);
  co_yield std::move(load);
  if (state->Assets.empty()) {
    Settings::LogError("AssetContainerLoader.LoadAsset({0}) Error : Resource Not Found", path);
  }
  if (onCompleted) onCompleted(state->Assets);
  // Cleared only after the callback has used the list; the next borrower, perhaps a LoadAsset,
  // must not inherit these assets or the sub-asset flag.
  state->Assets.clear();
  state->Flag = eLoadFlag::None;
  GiveBack(std::move(state));
}

void AssetContainerLoader::Release(std::string path) { mLoader->ReleaseAsset(path); }

vorta::FrameTask AssetContainerLoader::StartCoroutine(vorta::Enumerator task) {
  return Settings::StartCoroutine(std::move(task));
}

void AssetContainerLoader::StopCoroutine(const vorta::FrameTask& handle) {
  Settings::StopCoroutine(handle);
}

}  // namespace AssetBundleSystem
