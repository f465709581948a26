/*
 * Coroutine that makes sure a package list matching the current digest is at hand, then downloads
 * and unpacks what the requested entries need. Each co_yield hands a nested enumerator to whoever
 * drives this one, and the code after it relies on that step having finished. The digest step must
 * come first, because its MD5 decides whether the list kept in package_list_ can serve again. A
 * list that cannot be confirmed ends the run before any package is requested.
 */
#include "patch/on_demand_package_source.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bundles/asset_bundle_info.h"
#include "bundles/settings.h"
#include "patch/download_util.h"
#include "patch/downloader.h"
#include "patch/package_list.h"
#include "patch/runtime_package_tools.h"

namespace artifact::patch {
namespace {

using AssetSystem::DownloadUtil;
using AssetSystem::PackageList;
using AssetSystem::RuntimePackageTools;
using AssetSystem::Settings;

class OnDemandPackageSource final : public artifact::bundles::OnDemandSource {
 public:
  explicit OnDemandPackageSource(AssetBundleSystem::Downloader& driver) : driver_(driver) {}

  vorta::Enumerator FetchPackagesFor(Entries entries, ProgressFunc progress) override {
    vorta::Enumerator digest = driver_.DownloadFileCacheInfo();
    co_yield std::move(digest);
    const std::string packWebFolder =
        Settings::GetWebFolder(eContentType::BasePackage, Settings::Get(eVarFlag::Version));
    // Stays empty when the driver holds no cache info, and then no list is accepted below.
    const std::optional<std::string> md5 =
        driver_.FileCacheInfo() ? driver_.FileCacheInfo()->MD5 : std::nullopt;
    // Comparing the list's own MD5 with the fresh digest means a changed list is downloaded again,
    // while an unchanged one costs only the digest request.
    if (!(md5 && package_list_ && package_list_->MD5 == md5)) {
      const std::string url = Settings::Combine(packWebFolder, Settings::PACKAGE_LIST_NAME);
      auto text = std::make_shared<AssetSystem::Output<std::string>>();
      bool fetched = false;
      // The callback writes to a local by reference. That local lives in the coroutine frame, so
      // it outlasts the suspension at the co_yield, but the callback must not run after the frame
      // is gone.
      vorta::Enumerator fetch =
          DownloadUtil::DownloadAsString(url, text, [&fetched](eDownloadMessage msg) {
            fetched = msg == eDownloadMessage::DownloadCompleted;
          });
      co_yield std::move(fetch);
      if (fetched) {
        std::optional<PackageList> read = PackageList::FromJson(text->Data.value_or(""));
        // Text that does not parse clears the kept list, so an older one cannot pass the check
        // below in its place.
        package_list_ = read ? std::make_shared<const PackageList>(std::move(*read)) : nullptr;
      }
      // A failed fetch leaves package_list_ as it was; the next call compares it with a new digest
      // again.
      if (!fetched || !md5 || !package_list_ || package_list_->MD5 != md5) {
        // Ends instead of waiting for the host to quit: the caller then marks the entries
        // missing, so the loads that wait for them end with an error.
        Settings::LogError("Download package list fail:" + url);
        if (Settings::OnDisplayConnectToFTPFail) {
          Settings::OnDisplayConnectToFTPFail(Settings::ConnectToFTPFailAction::QuitGame);
        }
        co_return;
      }
    }
    // Copies the entries as pointers to their IFileContent interface, sharing ownership with the
    // caller while the unpacking runs.
    std::vector<std::shared_ptr<AssetSystem::IFileContent>> files(entries.begin(), entries.end());
    RuntimePackageTools::PackageProgressFunc onProgress;
    // Without a progress callback from the caller, onProgress stays empty.
    if (progress) onProgress = std::move(progress);
    vorta::Enumerator unpack = RuntimePackageTools::DownloadFromPackage(
        package_list_, packWebFolder, std::move(files), {}, std::move(onProgress),
        Settings::GetCompressFlag() != "Dont");
    co_yield std::move(unpack);
  }

 private:
  AssetBundleSystem::Downloader& driver_;
  std::shared_ptr<const PackageList> package_list_;
};

}  // namespace

std::unique_ptr<artifact::bundles::OnDemandSource> MakeOnDemandPackageSource(
    AssetBundleSystem::Downloader& driver) {
  return std::make_unique<OnDemandPackageSource>(driver);
}

}  // namespace artifact::patch
