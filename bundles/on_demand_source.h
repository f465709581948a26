#pragma once
// OnDemandSource: the fetch of missing bundle files from the server's packages, which lives in
// the patch layer. patch/ implements it and installs it; the bundle runtime's on-demand
// download calls it (tests install fakes). Without one installed, the download logs an error,
// fetches nothing, and its entries end NotExist. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/tasks/enumerator.h"

namespace AssetBundleSystem {
class AssetBundleInfo;
}  // namespace AssetBundleSystem

namespace artifact::bundles {

class OnDemandSource {
 public:
  using Entries = std::vector<std::shared_ptr<AssetBundleSystem::AssetBundleInfo>>;
  using ProgressFunc = std::function<void(const std::string& name, float progress, int64_t bytes)>;

  virtual ~OnDemandSource() = default;

  // The installed implementation, or null.
  static OnDemandSource* Current() { return InstalledSlot().get(); }
  // The same, shared: a download holds it while it runs, so that an implementation replaced
  // meanwhile (a restart installs again) lives until its task ends.
  static std::shared_ptr<OnDemandSource> CurrentShared() { return InstalledSlot(); }
  // Replaces the installed implementation; null uninstalls it.
  static void Install(std::unique_ptr<OnDemandSource> source) {
    InstalledSlot() = std::shared_ptr<OnDemandSource>(std::move(source));
  }

  // A frame task body: downloads the packages that hold the entries' files and unpacks those
  // files into the bundle folder. `progress` may be empty. The caller checks afterwards which
  // files arrived; the task reports nothing itself.
  virtual vorta::Enumerator FetchPackagesFor(Entries entries, ProgressFunc progress) = 0;

 private:
  static std::shared_ptr<OnDemandSource>& InstalledSlot() {
    static std::shared_ptr<OnDemandSource> installed;
    return installed;
  }
};

}  // namespace artifact::bundles
