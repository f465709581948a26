#pragma once
// AssetBundleMonitor: the persistent component that drives the bundle front. Its late update
// ends the front's frame (the quick-load budget is reset) once the front has a Loader; the
// hub's default StartCoroutine and StopCoroutine run the asset system's frame tasks on it; its
// destruction destroys the front. It lives on a scene object of its own that survives scene
// loads, made on first use. Main thread only.
#include <memory>
#include <vector>

#include "app/singletons/system_singleton.h"
#include "bundles/asset_bundle_record.h"
#include "engine/core/object.h"

class AssetBundleLoader;
class AssetScrollView;

class AssetBundleMonitor : public SystemSingleton<AssetBundleMonitor> {
 public:
  VORTA_OBJECT_TYPE("AssetBundleMonitor")

  // Takes the front (creating it when needed) and becomes its monitor.
  void Init() override;
  bool DoDontDestroyOnLoad() const override { return true; }
  void OnLateUpdate() override;
  void OnDestroyed() override;

  // The front it drives; null once that front was destroyed.
  AssetBundleLoader* Loader() const;
  // The front's UnloadSerialization of path, always without dependencies.
  void UnloadSerialization(const std::string& path, bool withDependencies);
  // Called by a front being destroyed: a later front, even at the same address, is not the
  // one this monitor took.
  void ForgetLoader(const AssetBundleLoader* front) {
    if (mLoader == front) mLoader = nullptr;
  }
  // Keeps the records and gives the known list view a copy.
  void SetRecords(std::vector<std::shared_ptr<AssetBundleRecord>> records);
  // Looks for a list view in the loaded scenes and keeps it; when one is found, records are set
  // and the front's Done is true, the view gets a copy of the records.
  void FindRuntimeMonitor();
  AssetScrollView* ScrollView() const;
  const std::vector<std::shared_ptr<AssetBundleRecord>>& Records() const { return mRecords; }

 private:
  std::vector<std::shared_ptr<AssetBundleRecord>> mRecords;
  AssetBundleLoader* mLoader = nullptr;
  vorta::Ref<AssetScrollView> mAssetScrollView;
};
