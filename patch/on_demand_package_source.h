#pragma once
// The patch layer's OnDemandSource: fetches the packages that hold deferred bundle files,
// through the base package list of the current data version, and unpacks those files into the
// bundle folder. The package list is kept while its MD5 matches the list digest, which is
// fetched anew on every call. Installed by the downloader facade's Init. Main thread only.
#include <memory>

#include "bundles/on_demand_source.h"

namespace AssetBundleSystem {
class Downloader;
}  // namespace AssetBundleSystem

namespace artifact::patch {

// A source working through `driver` (its digest fetch and FileCacheInfo); the driver must
// outlive it.
std::unique_ptr<artifact::bundles::OnDemandSource> MakeOnDemandPackageSource(
    AssetBundleSystem::Downloader& driver);

}  // namespace artifact::patch
