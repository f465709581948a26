// Downloader::DownloadAsset: the catalog update.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/debug_log/d.h"
#include "bundles/gimpl.h"
#include "engine/core/clock.h"
#include "patch/download_size_sink.h"
#include "patch/downloader.h"
#include "patch/package_list.h"

namespace AssetBundleSystem {

using artifact::patch::DownloadSizeSink;
using AssetSystem::DownloadUtil;
using AssetSystem::GImpl;
using AssetSystem::PackageList;
using AssetSystem::RuntimePackageTools;
using AssetSystem::Settings;

// Builds the tool, wires its callbacks to this downloader and keeps it in mUnpackTool, where
// ReleaseUpdateTool finds it. The callbacks hold a plain `this`, so the downloader must outlive
// the tool. `save` is copied rather than moved into the tool because OnSaveAssetList needs it
// again below.
std::shared_ptr<RuntimePackageTools> Downloader::MakeUpdateTool(
    std::shared_ptr<AssetBundleList> assetList, std::shared_ptr<AssetBundleList> assetListOld,
    std::shared_ptr<AssetBundleList> save, int32_t threadCount, bool slowMode, bool startUnpack,
    std::function<bool(const std::string&)> assetUsed) {
  const bool decompressFile = Settings::GetCompressFlag() != "Dont";
  auto tool = std::make_shared<RuntimePackageTools>(
      std::move(assetList), std::move(assetListOld), save, mUsedListSave,
      Settings::GetBool(eBoolVarFlag::DeCompressMultiThread), threadCount, slowMode, startUnpack,
      decompressFile);
  tool->OnMessage = [this](eDownloadMessage msg) { Message(msg); };
  tool->OnProgress = [this](const std::string& name, float value) { Progress(name, value); };
  tool->OnUnpackProgress = [this](const std::string& name, float value) {
    UnpackProgress(name, value);
  };
  // `cur` is a running total, not an increment. Its last value stays in mDownloadBytes, which both
  // update routines later read as the offset for the loose files.
  tool->OnGetDownloadBytes = [this](int64_t cur, int64_t all) {
    mDownloadBytesAll = all;
    mDownloadBytes = cur;
    UpdateDownSize(cur);
  };
  // Calling an empty std::function throws, so a missing predicate is replaced by one that answers
  // false. DownloadAsset passes nullptr and ends up here.
  if (assetUsed) {
    tool->AssetUsed = std::move(assetUsed);
  } else {
    tool->AssetUsed = [](const std::string&) { return false; };
  }
  // The captured shared_ptr keeps the list alive for as long as the tool holds this callback, even
  // after mAssetBundleListSave has been reset.
  tool->OnSaveAssetList = [this, save] { SaveAssetBundleListCheckAuto(*save); };
  tool->BeginCheckFiles = [this] { State = DownloaderState::CheckFiles; };
  tool->EndCheckFiles = [this] { State = DownloaderState::DownloadPackage; };
  // DownloadPackage reads State after ProcessPackage, so this assignment is how exhausted retries
  // inside the tool end that update.
  tool->OnRetryCountExceededLimit = [this] { State = DownloaderState::DownloadError; };
  tool->UseBackgroundDownload = Settings::GetBool(eBoolVarFlag::EnableBackgroundDownload);
  mUnpackTool = tool;
  return tool;
}

// May be called without a tool, as the loose-only route of DownloadAsset does: then just the save
// list reference is dropped. A caller's own shared_ptr still keeps the closed tool object alive
// until that caller ends.
void Downloader::ReleaseUpdateTool() {
  if (mUnpackTool) {
    mUnpackTool->Close(false);
    mUnpackTool.reset();
    Settings::GC();
  }
  mAssetBundleListSave.reset();
}

// Hands its list back through `result`, a slot the caller creates empty and reads after the yield.
// The slot is filled once download, parse and digest comparison have all succeeded; on a failure
// it stays empty, and that is the caller's sign to stop.
vorta::Enumerator Downloader::FetchServerList(
    std::shared_ptr<std::shared_ptr<AssetBundleList>> result) {
  mDownloadData->Reset();
  const std::string url =
      Settings::Combine(Settings::GetWebFolder(eContentType::AssetBundle), Settings::MANIFEST_JSON);
  // Starts unset, and an unset optional is unequal to DownloadCompleted. ManifestError is
  // therefore added below just for a download that reported completion yet left no bytes, never on
  // top of another outcome.
  auto outcome = std::make_shared<std::optional<eDownloadMessage>>();
  vorta::Enumerator fetch = DownloadUtil::DownloadAsBytes(
      url, mDownloadData,
      [this, outcome](eDownloadMessage msg) {
        *outcome = msg;
        Message(msg);
      },
      {}, true, true, true);
  co_yield std::move(fetch);
  if (!mDownloadData->Data || mDownloadData->Data->empty()) {
    Settings::LogError("Download bundle manifest {0} failed.", url);
    // A failed download has reported its own outcome; an empty body that arrived has not.
    if (*outcome == eDownloadMessage::DownloadCompleted) Message(eDownloadMessage::ManifestError);
    co_return;
  }
  // A reference, not a copy: the parser reads straight from the download buffer. This holds
  // because nothing suspends between here and the end of the parse.
  const std::vector<uint8_t>& bytes = *mDownloadData->Data;
  std::optional<AssetBundleList> parsed = GImpl::FromJson<AssetBundleList>(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!parsed) {
    Settings::LogError("Invalid bundle manifest format");
    Message(eDownloadMessage::ManifestError);
    co_return;
  }
  // DownloadPackage makes sure of the digest before it calls, while DownloadAsset relies on this
  // check.
  if (!mFileCacheInfo) {
    Settings::LogError("FileCacheInfo not found on server.");
    co_return;
  }
  if (parsed->MD5() != mFileCacheInfo->MD5) {
    Settings::LogError("Download bundle manifest {0} failed.", url);
    Message(eDownloadMessage::CheckFileFailed);
    co_return;
  }
  *result = std::make_shared<AssetBundleList>(std::move(*parsed));
}

// Chooses between two routes by the number of changed entries: loose files alone when there are
// few, otherwise the base package followed by whatever it did not contain. Both routes record into
// the same `save` list, which is written once at the end.
vorta::Enumerator Downloader::DownloadAsset(uint16_t catalog) {
  const std::string assetBundleWebFolder = Settings::GetWebFolder(eContentType::AssetBundle);
  const std::string localFolder = Settings::Get(eVarFlag::AssetBundleFilesPath);
  const double startTime = vorta::Clock::RealTime();
  auto save = std::make_shared<AssetBundleList>();
  save->InitList(true);
  mAssetBundleListSave = save;
  size_report_base_ = 0;

  // The server list, checked against the list digest held.
  auto fetched = std::make_shared<std::shared_ptr<AssetBundleList>>();
  vorta::Enumerator fetch = FetchServerList(fetched);
  co_yield std::move(fetch);
  // Nothing has been written yet, so the list on disk stays as it was.
  if (!*fetched) {
    mAssetBundleListSave.reset();
    co_return;
  }
  std::shared_ptr<AssetBundleList> assetList = *fetched;

  // The local list: its entries that the server list still names, of every catalog, carry on.
  std::shared_ptr<AssetBundleList> assetListOld;
  std::optional<AssetBundleList> local = GImpl::FromJsonFormatTxtFile<AssetBundleList>(
      Settings::Combine(localFolder, Settings::MANIFEST_JSON));
  if (local) {
    Settings::Log("Old List Version:" + local->Version().value_or(""));
    ListOnDownloading = local->OnDownloading();
    // The new list starts with the local version and build time. They are replaced further down
    // once a route has a newer version to give, so a missing package list leaves the old version
    // in place.
    save->SetVersion(local->Version());
    save->SetBuildTime(local->BuildTime());
    // With local entries a, b, c and server entries b, c, d, `save` starts as b, c. Entry a is
    // dropped, and d is added when its file arrives. An outdated b keeps its old entry until then.
    std::set<std::string, std::less<>> names;
    for (const Entry& entry : assetList->ContentList()) names.insert(entry->Name());
    for (const Entry& entry : local->ContentList()) {
      if (names.contains(entry->Name())) save->Dictionary()[entry->Name()] = entry;
    }
    // Must come after the loop above, which still reads the entries of `local`.
    assetListOld = std::make_shared<AssetBundleList>(std::move(*local));
  } else {
    Settings::Log("Old List is Null ");
    assetListOld = std::make_shared<AssetBundleList>();
    assetListOld->InitList(false);
    ListOnDownloading = false;
  }

  std::vector<Entry> results;
  CompareDifference(*assetListOld, *assetList, results, catalog);
  const DownloadSizeSink* sink = DownloadSizeSink::Current();
  // Without a sink the limit is 0, and no count is below 0, so the package route is taken.
  const int32_t assetBundleNum = sink ? sink->AssetBundleNum() : 0;
  D::Log("fileCount:{0} AssetBundleNum:{1}", static_cast<int64_t>(results.size()),
         static_cast<int64_t>(assetBundleNum));

  // With a limit of 50, 49 changed entries go loose and 50 go by package. The cast keeps the
  // comparison signed; unsigned, a negative limit would turn into a huge one.
  if (static_cast<int64_t>(results.size()) < assetBundleNum) {
    D::Log("下載散檔!");
    // No tool is passed, so there is no in-use check and finished files are recorded in
    // mAssetBundleListSave. The last argument makes the batch announce its size, since nothing has
    // done so on this route.
    vorta::Enumerator loose = OnDownloadAssetBundles(nullptr, assetBundleWebFolder, localFolder,
                                                     std::move(results), false, true);
    co_yield std::move(loose);
    save->SetVersion(assetList->Version());
    save->SetBuildTime(assetList->BuildTime());
  } else {
    // The base package list of the server list's version.
    const std::string ver = assetList->Version().value_or("");
    // The folder follows the version of the server list just fetched, not the version in Settings
    // that DownloadPackageList uses.
    const std::string packWebFolder = Settings::GetWebFolder(eContentType::BasePackage, ver);
    const std::string path = Settings::Combine(packWebFolder, Settings::PACKAGE_LIST_NAME);
    mDownloadText->Reset();
    D::Log("Download package. Ver:" + ver + " Old:" + assetListOld->Version().value_or("") +
           " Path:<color=blue>" + path + "</color>");
    vorta::Enumerator fetchList = DownloadUtil::DownloadAsString(
        path, mDownloadText, [this](eDownloadMessage msg) { Message(msg); }, {}, true, false, true);
    co_yield std::move(fetchList);
    const std::string text = mDownloadText->Data.value_or(std::string());
    if (text.empty()) {
      Settings::Log("Package Not Found. Ver:" + ver + " Path:<color=red>" + path + "</color>");
      // Nothing was downloaded: an error, or the update would read as a success.
      Message(eDownloadMessage::DownloadFileError);
    } else {
      std::shared_ptr<const PackageList> packList;
      if (std::optional<PackageList> read = PackageList::FromJson(text)) {
        packList = std::make_shared<const PackageList>(std::move(*read));
      } else {
        D::LogError("Wrong Package Data. Ver:" + ver + " Path:<color=yellow>" + path +
                    "<color=red>");
      }

      // This update writes no in-use copies.
      std::shared_ptr<RuntimePackageTools> tool =
          MakeUpdateTool(assetList, assetListOld, save, 0, false, true, nullptr);

      // Lets the tool announce the total it works out and passes its answer callback on to
      // NoticeDownload.
      RuntimePackageTools::NoticeDownloadFunc notice = [this](int64_t total,
                                                              std::function<void(bool)> done) {
        return NoticeDownload(total, std::move(done));
      };
      vorta::Enumerator process = tool->ProcessPackage(packList, catalog, packWebFolder,
                                                       localFolder, true, std::move(notice));
      co_yield std::move(process);

      // Has to follow ProcessPackage, because it returns the entries that the packages left over.
      std::vector<Entry> toDownload = tool->GetNotPackaged();
      if (!toDownload.empty()) {
        D::Log("下載散檔!");
        // The player was shown the bytes of packages and loose files together: the loose
        // files' progress goes on from the packages' instead of starting again at 0.
        size_report_base_ = mDownloadBytes;
        // After 300 bytes of packages, 50 bytes of loose files are reported as 300 to 350. The
        // last argument is false because the notice given to the tool covers the question.
        vorta::Enumerator loose = OnDownloadAssetBundles(tool, assetBundleWebFolder, localFolder,
                                                         std::move(toDownload), false, false);
        co_yield std::move(loose);
      }
      // If the package list could not be parsed, the version stays that of the local list.
      if (packList) {
        save->SetVersion(packList->Version);
        save->SetBuildTime(packList->BuildTime);
      }
    }
  }

  std::string saveError;
  // Saving comes before the release, and completion is announced after both, so State does not
  // read as completed when the list failed to reach the disk.
  const bool saved = SaveAssetBundleList(*save, true, &saveError);
  ReleaseUpdateTool();
  if (!saved) {
    FailListSave(saveError);
    co_return;
  }
  State = DownloaderState::DownloadCompelted;
  Settings::Log("下載花費時間:{0:0.00}", vorta::Clock::RealTime() - startTime);
}

}  // namespace AssetBundleSystem
