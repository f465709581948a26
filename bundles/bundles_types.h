#pragma once
// The bundle runtime's types in the type registry, module "bundles":
//   "eAssetTag", "AssetSystem.CatalogType"            enumerations
//   "AssetBundleRecord"                               a bundle's run-time record
//   "AssetBundleSystem.AssetBundleInfo"               a bundle-list entry
//   "AssetBundleSystem.AssetBundleList"               the bundle list
// An entry's properties are its fourteen stored members in file order (BundleName, FileName,
// Dependencies and Files with the serializer's intern mark), then Name, NeedDownload,
// NeedDownloadOnLoading and the run-time members mName, DependenciesRef and Record, all with
// the ignore mark (the run-time ones not public). Null texts and arrays read as empty.
#include "engine/types/type_registry.h"

// Registers the types above, after the engine's own (vorta::RegisterEngineTypes, called here
// too); a second call does nothing. Main thread, before the registry is read.
void RegisterBundlesTypes(vorta::TypeRegistry& registry);
