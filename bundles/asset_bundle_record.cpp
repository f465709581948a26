/*
 * Returns a bundle record to its unloaded state and closes its engine bundle. UnloadSerialization
 * combines both steps and leaves a mark that sets such a record apart from one never loaded.
 */
#include "bundles/asset_bundle_record.h"

#include "bundles/settings.h"

void AssetBundleRecord::Reset(bool clearData) {
  State = eAssetBundleState::Unloaded;
  SerializationUnloaded = false;
  RefCount = 0;
  LockCount = 0;
  if (clearData) {
    // Slots are emptied in place, so both vectors keep their length and slot indexes stay valid.
    for (auto& slot : Data) slot.Reset();
    for (auto& count : DataRefCount) count = 0;
  }
}

void AssetBundleRecord::UnloadAssetBundle(bool unloadAllLoadedObjects) {
  // Close destroys the bundle object itself, so the handle is dropped at once.
  if (vorta::Bundle* bundle = Bundle.GetOrNull()) bundle->Close(unloadAllLoadedObjects);
  Bundle.Reset();
}

bool AssetBundleRecord::UnloadSerialization() {
  if (!AssetSystem::Settings::GetBool(eBoolVarFlag::UnloadSerializationAssets)) return false;
  if (State != eAssetBundleState::Loaded || RefCount != 1 || !Bundle) return false;
  UnloadAssetBundle(false);
  Reset(true);
  // Reset puts this flag to false, so it has to be set afterwards.
  SerializationUnloaded = true;
  return true;
}

namespace artifact::bundles {

const char* StateName(eAssetBundleState state) {
  switch (state) {
    case eAssetBundleState::Unloaded: return "Unloaded";
    case eAssetBundleState::Loading: return "Loading";
    case eAssetBundleState::Loaded: return "Loaded";
  }
  return "Unknown";
}

}  // namespace artifact::bundles
