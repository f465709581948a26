#pragma once
// AssetBundleRecord: the run-time state of one registered bundle, given to its list entry by
// the registry. The fields are visible to the whole bundle runtime; the registry owns their
// rules.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/core/object.h"

namespace AssetBundleSystem {
class AssetBundleInfo;
}  // namespace AssetBundleSystem

enum class eAssetBundleState : int16_t { Unloaded = 0, Loading = 1, Loaded = 2 };

// Whether a bundle's file is present; Unknown until first needed.
enum class FileState : int16_t { Unknown = 0, NotExist = 1, Downloading = 2, Exist = 3 };

class AssetBundleRecord {
 public:
  std::string Name;  // the entry's Name
  std::string Path;  // where the bundle file is opened
  ::FileState FileState = ::FileState::Unknown;
  eAssetBundleState State = eAssetBundleState::Unloaded;
  vorta::Ref<vorta::Bundle> Bundle;             // the open bundle, or none
  std::vector<vorta::Ref<vorta::Object>> Data;  // one slot per entry of Files
  std::vector<int32_t> DataRefCount;            // one counter per slot, for inspection
  int32_t RefCount = 0;
  int16_t LockCount = 0;
  // Asset loads under way from this bundle or from one depending on it; a count, so that a
  // finished load clears only its own block.
  int32_t Blocked = 0;
  bool SerializationUnloaded = false;
  std::weak_ptr<AssetBundleSystem::AssetBundleInfo> Info;  // the entry the record belongs to

  // Unloaded, not serialization-unloaded, reference and lock counts 0; with clearData every
  // Data slot is dropped and every DataRefCount is 0.
  void Reset(bool clearData);
  // Closes the open bundle, destroying every object loaded from it when asked; Bundle is none
  // afterwards.
  void UnloadAssetBundle(bool unloadAllLoadedObjects);
  // With the hub's UnloadSerializationAssets switch on, a Loaded record held by exactly one
  // reference and an open bundle: closes the bundle keeping its loaded objects, resets the
  // record with clearData and marks it SerializationUnloaded. True when it acted.
  bool UnloadSerialization();
};

namespace artifact::bundles {
// "Unloaded", "Loading" or "Loaded".
const char* StateName(eAssetBundleState state);
}  // namespace artifact::bundles
