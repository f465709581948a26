/*
 * Ties one bundle front to the life of a scene component: Init stores the front's address and
 * registers this monitor with it, late updates close its frame, and destruction takes it down.
 * Calls on the stored front go through Loader(), because another front may have replaced it.
 * Records and list view may arrive in either order; the later of the two hands the records over.
 */
#include "bundles/asset_bundle_monitor.h"

#include <utility>

#include "bundles/asset_bundle_loader.h"
#include "bundles/bundle_record_view.h"
#include "engine/core/scene_object.h"

void AssetBundleMonitor::Init() {
  SystemSingleton<AssetBundleMonitor>::Init();
  mLoader = &AssetBundleLoader::Inst();
  mLoader->SetMonitor(this);
}

void AssetBundleMonitor::OnLateUpdate() {
  // Inst() creates a front when there is none, so existence is asked first.
  if (!AssetBundleLoader::IsExist()) return;
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  if (front.IsInited()) front.OnEndOfFrame();
}

void AssetBundleMonitor::OnDestroyed() {
  if (Loader()) {
    AssetBundleLoader::DestroyInst();
  } else if (AssetBundleLoader::IsExist() && AssetBundleLoader::Inst().Monitor() == this) {
    // Reached when the live front is not the stored one but still names this monitor; clearing it
    // avoids a dangling pointer.
    AssetBundleLoader::Inst().SetMonitor(nullptr);
  }
  mLoader = nullptr;
}

AssetBundleLoader* AssetBundleMonitor::Loader() const {
  // Only while the front it took is still the live one.
  if (!mLoader || !AssetBundleLoader::IsExist() || &AssetBundleLoader::Inst() != mLoader) {
    return nullptr;
  }
  return mLoader;
}

void AssetBundleMonitor::UnloadSerialization(const std::string& path, bool /*withDependencies*/) {
  if (AssetBundleLoader* front = Loader()) front->UnloadSerialization(path, false);
}

void AssetBundleMonitor::SetRecords(std::vector<std::shared_ptr<AssetBundleRecord>> records) {
  mRecords = std::move(records);
  if (AssetScrollView* view = mAssetScrollView.GetOrNull()) view->SetRecords(mRecords);
}

void AssetBundleMonitor::FindRuntimeMonitor() {
  mAssetScrollView = vorta::SceneObject::FindFirstOfType<AssetScrollView>();
  AssetScrollView* view = mAssetScrollView.GetOrNull();
  AssetBundleLoader* front = Loader();
  if (view && !mRecords.empty() && front && front->Done) view->SetRecords(mRecords);
}

AssetScrollView* AssetBundleMonitor::ScrollView() const { return mAssetScrollView.GetOrNull(); }
