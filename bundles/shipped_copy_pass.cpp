// The first-start pass that takes the configured shipped bundles and their dependencies.
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/debug_log/d.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/bundle_flags.h"
#include "bundles/settings.h"
#include "engine/io/files.h"

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetSystem::Settings;

namespace {

// An absent list and a list without bundles both give an empty vector, so the caller needs no
// checks. The pointers are copied, not the entries behind them.
std::vector<AssetBundleLoader::InfoPtr> EntriesOf(const std::shared_ptr<AssetBundleList>& list) {
  if (!list || !list->Bundles()) return {};
  return std::vector<AssetBundleLoader::InfoPtr>(list->Bundles()->begin(), list->Bundles()->end());
}

// Paths relative to root, '/'-separated, of every file below it.
std::unordered_set<std::string> FilesUnder(const std::string& root) {
  std::unordered_set<std::string> names;
  const std::filesystem::path base(root);
  for (const std::string& file : vorta::io::ListFiles(root)) {
    // For root /data/ab, the file /data/ab/ui/main.bin becomes ui/main.bin, the form compared with
    // an entry's FileName.
    names.insert(std::filesystem::path(file).lexically_relative(base).generic_string());
  }
  return names;
}

// The error-code overload makes a missing file an empty result instead of an exception, which the
// copy check below relies on.
std::optional<std::filesystem::file_time_type> WriteTime(const std::string& path) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

}  // namespace

void AssetBundleLoader::BuildDic(const std::vector<InfoPtr>& items, InfoMap& dic) {
  dic.reserve(items.size());
  for (const InfoPtr& item : items) {
    // Null entries and entries without a name are skipped. When a name occurs twice, the later
    // entry wins.
    if (item && item->BundleName()) dic.insert_or_assign(*item->BundleName(), item);
  }
}

// Call this before the copy pass, which reads all three lists. A null first list is allowed, as
// the pass then creates one; otherwise the pass appends to the given one.
void AssetBundleLoader::SetStartupLists(std::shared_ptr<AssetBundleList> first,
                                        std::shared_ptr<AssetBundleList> shipped,
                                        std::shared_ptr<AssetBundleList> local) {
  firstLoadList = std::move(first);
  streamingAssetsList = std::move(shipped);
  localList = std::move(local);
}

// Walks the dependency graph level by level: current holds the names of this pass, pending those
// found for the next. The pass suspends between frames, so toAddInfo must outlive the coroutine,
// as it is held by reference and filled throughout.
vorta::Enumerator AssetBundleLoader::CopyDependenciesFromStreamingAssets(
    const vorta::Stopwatch* /*sw*/, std::string assetBundleFolder, const ConfigData& config,
    std::vector<InfoPtr>& toAddInfo) {
  addCount = 0;
  sucCount = 0;
  const std::vector<std::string> configured = config.AssetBundlesInStreamingAssets();
  // Seeding with the configured names keeps a dependency that is also configured from being queued
  // again. The set also ends cycles: if a needs b and b needs a, the second a is not queued.
  std::unordered_set<std::string> seen(configured.begin(), configured.end());
  std::vector<std::string> pending;
  pending.reserve(256);
  std::vector<std::string> current = configured;
  pathRef = std::make_unique<std::vector<std::string>>();
  pathRef->reserve(256);
  if (!firstLoadList) {
    firstLoadList = std::make_shared<AssetBundleList>();
    firstLoadList->InitList(false);
  }
  if (!firstLoadList->Bundles()) firstLoadList->Bundles().emplace();
  // An absent local or shipped list counts as empty.
  const bool shippedNewer = streamingAssetsList && localList &&
                            AssetBundleList::VersionCompare(*streamingAssetsList, *localList) > 0;
  streamingAssetsListDic = InfoMap();
  localListDic = InfoMap();
  BuildDic(EntriesOf(streamingAssetsList), streamingAssetsListDic);
  BuildDic(EntriesOf(localList), localListDic);

  loopCount = 0;
  // The folder is listed once, so later checks are set lookups instead of disk access.
  std::unordered_set<std::string> files = FilesUnder(assetBundleFolder);
  co_yield nullptr;

  for (int pass = 1;; ++pass) {
    D::Log("CopyDependenciesFromStreamingAssets toDownload count: {0}", current.size());
    for (const std::string& name : current) {
      InfoPtr used;
      const auto local = localListDic.find(name);
      const auto shipped = streamingAssetsListDic.find(name);
      const bool hasLocal = local != localListDic.end();
      const bool hasShipped = shipped != streamingAssetsListDic.end();
      // A newer shipped list alone doesn't displace a local file; the MD5 must differ as well.
      // With equal MD5s the local copy is kept and nothing is copied.
      const bool shippedDiffers =
          shippedNewer && hasLocal && hasShipped && shipped->second->MD5() != local->second->MD5();
      // The local entry is used only if its file is really in the folder. A name with neither a
      // usable local file nor a shipped entry is passed over along with its dependencies.
      if (hasLocal && local->second->FileName() && files.count(*local->second->FileName()) > 0 &&
          !shippedDiffers) {
        used = local->second;
        toAddInfo.push_back(used);
        firstLoadList->Bundles()->push_back(used);
      } else if (hasShipped) {
        used = shipped->second;
        ++addCount;
        if (HasTag(used->Tag(), eAssetTag::ForceCopyOutStreamingAssets) && used->FileName()) {
          const std::string fileName = *used->FileName();
          files.insert(fileName);
          const std::string dest = Settings::Combine(assetBundleFolder, fileName);
          // Success is judged by the write time, because the destination may already hold an older
          // file. Absent before and present after counts as copied; an unchanged time counts as
          // failed.
          const auto before = WriteTime(dest);
          vorta::Enumerator copy =
              DownloadFromStreamingAssets(assetBundleFolder, fileName, false, nullptr, fileName);
          co_yield std::move(copy);
          const auto after = WriteTime(dest);
          if (after && after != before) {
            // The bundle now lies in the folder, so both tags are dropped and it is no longer
            // marked as read from the shipped assets.
            used->SetTag(used->Tag() & ~(eAssetTag::FromStreamingAssets |
                                         eAssetTag::ForceCopyOutStreamingAssets));
            ++sucCount;
            toAddInfo.push_back(used);
            firstLoadList->Bundles()->push_back(used);
            Settings::Log("<color=red>Copy First Bundle: " + name + "</color>");
          } else {
            // A failed entry goes into neither list, but its dependencies are still followed
            // below.
            Settings::LogError("Copy First Bundle failed: " + name);
          }
        } else {
          // No copy is made here: the tag marks the bundle as one to be read from the shipped
          // assets.
          used->SetTag(used->Tag() | eAssetTag::FromStreamingAssets);
          ++sucCount;
          toAddInfo.push_back(used);
          firstLoadList->Bundles()->push_back(used);
        }
      }
      if (!used || !used->Dependencies()) continue;
      for (const std::string& dependency : *used->Dependencies()) {
        if (seen.insert(dependency).second) pending.push_back(dependency);
        ++loopCount;
        // The count runs on across passes and includes repeated dependencies, so long walks give
        // up the frame at regular steps.
        if (loopCount % WAIT_FRAME_COUNT_1 == 0) co_yield nullptr;
      }
    }
    // At least two passes run. Without dependencies the second has no names, logs a count of 0 and
    // ends the loop.
    if (pass >= 2 && pending.empty()) break;
    current = std::move(pending);
    pending = std::vector<std::string>();
    pending.reserve(256);
  }
}
