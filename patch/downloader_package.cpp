// Downloader: the package list resolution and the package update.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/debug_log/d.h"
#include "bundles/gimpl.h"
#include "engine/core/clock.h"
#include "engine/io/files.h"
#include "engine/io/safe_name.h"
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

namespace {

// Bounds the search, since State2, State5 and State7 can lead back to themselves. Two lists that
// name each other as the old version, 7 from 6 and 6 from 7, would otherwise keep it running
// forever.
constexpr int32_t kMaxTransitions = 1000;

// std::tolower is undefined for negative values, which a plain char can hold, hence the unsigned
// char parameter.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The table follows the order of the PatchState enumerators, so a new state needs its name at the
// same position. An index past the end gives "?".
const char* StateName(PatchState state) {
  static constexpr const char* kNames[] = {
      "Begin",  "Exit",     "Success", "DownloadFull", "State1", "State1_2", "State2",
      "State3", "State3_6", "State4",  "State4_5",     "State5", "State6",   "State7"};
  const auto index = static_cast<size_t>(state);
  return index < std::size(kNames) ? kNames[index] : "?";
}

}  // namespace

// Fetches one package list and passes it with its folder to `completed`. A missing, unreadable or
// refused list arrives there as null, so the caller gets an answer in those cases too and can pick
// its next step.
vorta::Enumerator Downloader::LoadPackageList(bool patch, std::string version,
                                              std::optional<std::string> oldVersion,
                                              PackageListFunc completed) {
  std::string folder;
  // A base list depends on the version alone. A patch list for a known step lies in a subfolder
  // named after the old version; without an old version, the list directly in the version's patch
  // folder is read.
  if (!patch) {
    folder = Settings::GetWebFolder(eContentType::BasePackage, version);
  } else if (oldVersion) {
    folder =
        Settings::Combine(Settings::GetWebFolder(eContentType::PatchPackage, version), *oldVersion);
  } else {
    folder = Settings::GetWebFolder(eContentType::PatchPackage, version);
  }
  const std::string path = Settings::Combine(folder, Settings::PACKAGE_LIST_NAME);
  mDownloadText->Reset();
  D::Log("Download package. Ver:" + version + " Old:" + oldVersion.value_or("") +
         " Path:<color=blue>" + path + "</color>");
  // A patch list is a probe: a miss is an expected answer while the chain is searched, so it
  // is neither reported nor remembered as an update error.
  DownloadUtil::CompletedFunc onMessage;
  if (!patch) onMessage = [this](eDownloadMessage msg) { Message(msg); };
  vorta::Enumerator fetch =
      FetchPackageListText(path, mDownloadText, std::move(onMessage), {}, true, false, !patch);
  co_yield std::move(fetch);
  const std::string text = mDownloadText->Data.value_or(std::string());
  std::shared_ptr<const PackageList> list;
  if (text.empty()) {
    D::Log("Package Not Found. Ver:" + version + " Path:<color=red>" + path + "</color>");
  } else if (std::optional<PackageList> read = PackageList::FromJson(text)) {
    list = std::make_shared<const PackageList>(std::move(*read));
  } else {
    D::LogError("Wrong Package Data. Ver:" + version + " Path:<color=yellow>" + path +
                "<color=red>");
  }
  // A patch list must name both its versions, match what was asked for and lead from one version
  // to a different one. When no old version was asked for, the list's own OldVersion is accepted
  // and tells the caller where to look next. Base lists pass unchecked; DownloadPackage compares
  // their version itself.
  if (list && patch) {
    // The two emptiness tests must stay first: they rule out absent versions before the later
    // terms dereference them.
    const bool refused = list->Version.value_or("").empty() ||
                         list->OldVersion.value_or("").empty() || *list->Version != version ||
                         (oldVersion && *list->OldVersion != *oldVersion) ||
                         *list->Version == *list->OldVersion;
    if (refused) list.reset();
  }
  // The folder goes along because the packages named in the list are later fetched from it.
  if (completed) completed(list, folder);
}

// Searches backwards from the wanted version towards the local one and pushes a list per step, so
// the oldest step ends on top. From 1 to 3 it may push 2 to 3, then 1 to 2, and DownloadPackage
// pops 1 to 2 first. `result` says whether the search ended within the limit, not whether anything
// was found: an empty stack can still come with true.
vorta::Enumerator Downloader::DownloadPackageList(std::shared_ptr<AssetBundleList> assetListOld,
                                                  bool patch, std::shared_ptr<PackStack> packStack,
                                                  std::function<void(bool)> result) {
  const std::string ver = Settings::Get(eVarFlag::Version);
  const std::string old = assetListOld ? assetListOld->Version().value_or("") : std::string();
  const std::string mainVer = GetMainVersion(ver);
  const std::string mainOld = GetMainVersion(old);
  std::string tempVer;
  int32_t loopCount = 0;
  // Without `patch` the machine goes straight to the full package, which is how DownloadPackage
  // uses it.
  PatchState = patch ? PatchState::Begin : PatchState::DownloadFull;

  // Runs one fetch; `found` holds the list that came, pushed already.
  std::shared_ptr<const PackageList> found;
  // Capturing `found` by reference works because it lives in this coroutine's frame and each load
  // is awaited before the frame moves on. The list is copied to `found` before it is moved onto
  // the stack.
  auto push = [&found, packStack](std::shared_ptr<const PackageList> list,
                                  const std::string& folder) {
    found = list;
    if (list) packStack->emplace_back(std::move(list), folder);
  };

  while (PatchState != PatchState::Exit && loopCount < kMaxTransitions) {
    found.reset();
    // The qualified name is needed because the member PatchState hides the type of the same name
    // here.
    AssetBundleSystem::PatchState next = PatchState::Exit;
    switch (PatchState) {
      case PatchState::Begin:
        // Different main versions need a chain that crosses from one to the other, starting at
        // State1. With equal ones, State4 looks for steps from `old` to `ver` directly.
        next = mainVer != mainOld ? PatchState::State1 : PatchState::State4;
        break;
      case PatchState::DownloadFull: {
        // Drops patch steps collected before the chain broke; a full package must not be mixed
        // with them.
        packStack->clear();
        vorta::Enumerator load = LoadPackageList(false, ver, std::nullopt, push);
        co_yield std::move(load);
        next = PatchState::Exit;
        break;
      }
      case PatchState::State1:
        tempVer = ver;
        // When `ver` is itself the main version, the part of the chain from main version to `ver`
        // is empty and is skipped.
        next = tempVer != mainVer ? PatchState::State1_2 : PatchState::State3;
        break;
      case PatchState::State1_2: {
        // Tries the single jump from the main version first. If it does not exist, State2 walks
        // the same distance step by step.
        vorta::Enumerator load = LoadPackageList(true, tempVer, mainVer, push);
        co_yield std::move(load);
        next = found ? PatchState::State3 : PatchState::State2;
        break;
      }
      case PatchState::State2: {
        // With no old version given, whatever step leads to tempVer is taken, and its OldVersion
        // becomes the next target.
        vorta::Enumerator load = LoadPackageList(true, tempVer, std::nullopt, push);
        co_yield std::move(load);
        if (!found) {
          next = PatchState::DownloadFull;
        } else {
          tempVer = found->OldVersion.value_or("");
          // Reaching mainOld completes the chain, and reaching mainVer leaves the crossing to
          // State3. Another version under the same main version continues the walk, while one that
          // belongs elsewhere makes the chain useless. Say mainVer is 2.0, ver is 2.3 and
          // GetMainVersion gives 2.0 for 2.2: a step 2.2 to 2.3 repeats State2 for 2.2, and a step
          // 2.0 to 2.2 then goes to State3.
          if (GetMainVersion(tempVer) != mainVer && tempVer != mainOld) {
            next = PatchState::DownloadFull;
          } else if (tempVer == mainOld) {
            next = PatchState::Success;
          } else if (tempVer != mainVer) {
            next = PatchState::State2;
          } else {
            next = PatchState::State3;
          }
        }
        break;
      }
      case PatchState::State3: {
        // The crossing is tried from the exact local version first, then from its main version in
        // State3_6, and last as a chain through State6 and State7.
        vorta::Enumerator load = LoadPackageList(true, mainVer, old, push);
        co_yield std::move(load);
        next = found ? PatchState::Success : PatchState::State3_6;
        break;
      }
      case PatchState::State3_6: {
        vorta::Enumerator load = LoadPackageList(true, mainVer, mainOld, push);
        co_yield std::move(load);
        next = found ? PatchState::Success : PatchState::State6;
        break;
      }
      case PatchState::State4:
        tempVer = ver;
        // Equal versions succeed with nothing pushed, so success does not imply a filled stack.
        next = ver == old ? PatchState::Success : PatchState::State4_5;
        break;
      case PatchState::State4_5: {
        vorta::Enumerator load = LoadPackageList(true, tempVer, old, push);
        co_yield std::move(load);
        next = found ? PatchState::Success : PatchState::State5;
        break;
      }
      case PatchState::State5: {
        vorta::Enumerator load = LoadPackageList(true, tempVer, std::nullopt, push);
        co_yield std::move(load);
        if (!found) {
          next = PatchState::DownloadFull;
        } else {
          tempVer = found->OldVersion.value_or("");
          // The walk has to stay under the current main version until it meets `old` exactly; a
          // step that leaves it falls back to the full package.
          if (GetMainVersion(tempVer) != mainVer) {
            next = PatchState::DownloadFull;
          } else if (tempVer == old) {
            next = PatchState::Success;
          } else {
            next = PatchState::State5;
          }
        }
        break;
      }
      case PatchState::State6:
        // tempVer can still be `ver` here when State1_2 found its list, so the walk between main
        // versions sets its own start.
        tempVer = mainVer;
        next = PatchState::State7;
        break;
      case PatchState::State7: {
        vorta::Enumerator load = LoadPackageList(true, tempVer, std::nullopt, push);
        co_yield std::move(load);
        if (!found) {
          next = PatchState::DownloadFull;
        } else {
          tempVer = found->OldVersion.value_or("");
          // A negative result means the walk has gone past mainOld without meeting it. With no
          // comparer set the value is 0, and this test never fires.
          const int compared =
              Settings::VersionCompare ? Settings::VersionCompare(tempVer, mainOld) : 0;
          // Steps in this walk must also land on main versions, meaning values that GetMainVersion
          // returns unchanged.
          if (compared < 0 || tempVer != GetMainVersion(tempVer)) {
            next = PatchState::DownloadFull;
          } else if (tempVer == mainOld) {
            next = PatchState::Success;
          } else {
            next = PatchState::State7;
          }
        }
        break;
      }
      case PatchState::Success:
      // Success takes one more turn to become Exit, the state that the loop condition tests.
      case PatchState::Exit: next = PatchState::Exit; break;
    }
    PatchState = next;
    D::Log("<color=yellow>[{0}]</color><color=red>{1} {2}</color>", StateName(next),
           StateName(next), tempVer);
    ++loopCount;
  }
  if (loopCount >= kMaxTransitions) {
    Settings::LogError("Package list resolution gave up after {0} transitions in {1} at {2}",
                       kMaxTransitions, StateName(PatchState), tempVer);
  }
  if (result) result(loopCount < kMaxTransitions);
}

// Reports the failure but does not end the update; callers must co_return themselves.
void Downloader::FailPackageUpdate(const std::string& text) {
  Settings::LogError(text);
  Message(eDownloadMessage::DownloadFileError);
  ServerVersionError = true;
}

// Deletes bundle files under `localFolder` whose names the given list does not hold, ignoring
// case. The list has to be the one already saved, or files still named on disk could go.
void Downloader::DeleteStaleBundleFiles(const AssetBundleList& save,
                                        const std::string& localFolder) {
  std::set<std::string, std::less<>> names;
  for (const Entry& entry : save.ContentList()) {
    // Entries loaded from streaming assets are left out, so a local file that matches just such an
    // entry counts as stale.
    if (!entry->LoadFromStreamingAssets() && entry->FileName())
      names.insert(Lower(*entry->FileName()));
  }
  std::string error;
  const std::vector<std::string> files = vorta::io::ListFiles(
      localFolder, "*" + std::string(Settings::BUNDLE_EXTENSION), true, &error);
  if (!error.empty()) {
    // A partial listing must not decide what is stale.
    Settings::LogError("Cleanup of {0} skipped: {1}", localFolder, error);
    return;
  }
  const std::filesystem::path root = std::filesystem::path(localFolder).lexically_normal();
  for (const std::string& full : files) {
    const std::filesystem::path path(full);
    std::error_code ec;
    // symlink_status looks at the link itself instead of following it, so links are left alone
    // whatever they point to.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) continue;
    const std::string relative = path.lexically_relative(root).generic_string();
    if (!vorta::io::IsSafeRelativeName(relative)) {
      Settings::LogWarning("Cleanup skips {0}: not a safe name", full);
      continue;
    }
    std::string name = path.filename().string();
    // One leading underscore is ignored: "_abc" is kept while "abc" is listed, but "__abc" is
    // looked up as "_abc".
    if (name.starts_with('_')) name.erase(0, 1);
    if (names.contains(Lower(name))) continue;
    Settings::LogWarning("Delete not used file:<color=blue>" + full + "</color>");
    vorta::io::DeleteFile(full);
  }
}

// Runs a whole update in a fixed order: digest, server list, local list, packages, loose rest,
// save, cleanup. Each stage relies on the one before it, and a stage that fails ends the routine
// before the final save.
vorta::Enumerator Downloader::DownloadPackage(
    std::function<bool(const std::string&)> assetBunldeUsed, std::string /*localListMD5*/,
    uint16_t catalog, bool slowMode, bool startUnpack, int32_t threadCount) {
  // True when all eight low bits are set, as in 0xFF or 0x1FF, but not for 0x02. This marks a full
  // update, the kind that may move the saved version and clean up files.
  const bool saveVersion = (catalog & 0xFF) == 0xFF;
  const bool gameDataOnly = catalog == 2;
  bool skipPackList = false;
  const bool checkFileCRC = true;
  const std::string assetBundleWebFolder = Settings::GetWebFolder(eContentType::AssetBundle);
  const std::string localFolder = Settings::Get(eVarFlag::AssetBundleFilesPath);
  auto packStack = std::make_shared<PackStack>();
  int64_t patchFullSize = 0;
  bool showDownloadCheckOnce = false;
  const double startTime = vorta::Clock::RealTime();

  // Emptied in place rather than replaced, and before the tool is built, because MakeUpdateTool
  // passes this same list on.
  mUsedListSave->clear();
  ServerVersionError = false;
  State = DownloaderState::Init;
  CancelDownloadChecked = false;
  Settings::Log("Current Version:" + Settings::Get(eVarFlag::Version));
  auto save = std::make_shared<AssetBundleList>();
  save->InitList(true);
  // Shared with the member so that the completion callbacks of the loose batch record into this
  // very list.
  mAssetBundleListSave = save;
  size_report_base_ = 0;
  State = DownloaderState::CheckServerList;

  vorta::Enumerator digest = DownloadFileCacheInfo();
  co_yield std::move(digest);
  if (!mFileCacheInfo) {
    // The digest fetch reports a failed download itself; a text that is no digest reports
    // nothing there, so it is reported here.
    Settings::LogError("FileCacheInfo not found on server.");
    if (!mCurrentError) Message(eDownloadMessage::ManifestError);
    co_return;
  }

  // The server list, checked against the digest.
  auto fetched = std::make_shared<std::shared_ptr<AssetBundleList>>();
  vorta::Enumerator fetch = FetchServerList(fetched);
  co_yield std::move(fetch);
  if (!*fetched) co_return;
  std::shared_ptr<AssetBundleList> assetList = *fetched;

  // The local list.
  State = DownloaderState::GetLocalList;
  std::shared_ptr<AssetBundleList> assetListOld;
  std::optional<AssetBundleList> local = GImpl::FromJsonFormatTxtFile<AssetBundleList>(
      Settings::Combine(localFolder, Settings::MANIFEST_JSON));
  if (local) {
    Settings::Log("Old List Version:" + local->Version().value_or(""));
    ListOnDownloading = local->OnDownloading();
    // A partial update keeps the local version, since the other catalogs have not been brought up
    // to date. A full one sets it when a package list or the server list supplies it.
    if (!saveVersion) {
      save->SetVersion(local->Version());
      save->SetBuildTime(local->BuildTime());
    }
    // Catalog 2 may skip the packages just when a local list exists; without one, being off the
    // main thread is the sole reason to skip.
    skipPackList = gameDataOnly || !Settings::IsMainThread();
    std::set<std::string, std::less<>> names;
    for (const Entry& entry : assetList->ContentList()) names.insert(entry->Name());
    for (const Entry& entry : local->ContentList()) {
      // Unlike in DownloadAsset, an entry the server no longer names is kept if it lies outside
      // the requested catalogs, because this update has no say over those.
      if (names.contains(entry->Name()) || !entry->OverlapCatalogs(catalog))
        save->Dictionary()[entry->Name()] = entry;
    }
    assetListOld = std::make_shared<AssetBundleList>(std::move(*local));
  } else {
    Settings::Log("Old List is Null ");
    assetListOld = std::make_shared<AssetBundleList>();
    assetListOld->InitList(false);
    ListOnDownloading = false;
    skipPackList = !Settings::IsMainThread();
  }

  // The package tool.
  std::shared_ptr<RuntimePackageTools> tool =
      MakeUpdateTool(assetList, assetListOld, save, threadCount, slowMode, startUnpack,
                     std::move(assetBunldeUsed));

  State = DownloaderState::CheckPackageList;
  std::shared_ptr<const PackageList> packList;
  // With no package list, the tool's own choice of entries decides what GetNotPackaged returns
  // later, and everything comes as loose files.
  if (skipPackList) {
    State = DownloaderState::DownloadPackage;
    vorta::Enumerator choice = tool->GetNeedDownloadPackage(catalog, checkFileCRC);
    co_yield std::move(choice);
  } else {
    bool resolved = false;
    vorta::Enumerator resolve =
        DownloadPackageList(assetListOld, false, packStack, [&resolved](bool r) { resolved = r; });
    co_yield std::move(resolve);
    // Sums the whole stack before anything is popped, for the single question asked ahead of a
    // patch chain. Null packages and lengths of 0 or less are left out: 100, -1 and 50 give 150.
    for (const auto& [list, folder] : *packStack) {
      for (const auto& pack : list->Packages) {
        if (pack && pack->FileLength > 0) patchFullSize += pack->FileLength;
      }
    }
    if (!resolved) {
      FailPackageUpdate("Can't download any packages.");
      co_return;
    }
    State = DownloaderState::DownloadPackage;

    // Applies one list per round, oldest step first, until the list whose version equals the one
    // in Settings has been processed.
    while (true) {
      // Reached when the search ended properly but found nothing, which `resolved` does not
      // reveal.
      if (packStack->empty()) {
        FailPackageUpdate("Can't download any packages.");
        co_return;
      }
      std::string packWebFolder;
      // Copies the top element before pop_back destroys it.
      std::tie(packList, packWebFolder) = packStack->back();
      packStack->pop_back();
      Settings::Log("Download Pack: IsPatch:{0} Version:{1} OldVersion:{2}",
                    !packList->IsBasePackage(), packList->Version.value_or(""),
                    packList->OldVersion.value_or(""));
      RuntimePackageTools::NoticeDownloadFunc notice;
      // For a base package the tool asks with its own total. For patches the sum of the chain is
      // asked about once, and the flag then silences later rounds as well as the loose batch.
      if (saveVersion && !showDownloadCheckOnce) {
        if (packList->IsBasePackage()) {
          notice = [this](int64_t total, std::function<void(bool)> done) {
            return NoticeDownload(total, std::move(done));
          };
        } else {
          showDownloadCheckOnce = true;
          vorta::Enumerator ask = NoticeDownload(patchFullSize, {});
          co_yield std::move(ask);
          if (CancelDownload) co_return;
        }
      }
      vorta::Enumerator process = tool->ProcessPackage(
          packList, catalog, packWebFolder, localFolder, checkFileCRC, std::move(notice));
      co_yield std::move(process);
      if ((saveVersion && CancelDownload) || State == DownloaderState::DownloadError) co_return;
      // A version other than the wanted one means this was an intermediate step, so its result
      // becomes the starting point of the next.
      if (packList->Version != std::optional<std::string>(Settings::Get(eVarFlag::Version))) {
        Settings::Log("Pack ver " + packList->Version.value_or(""));
        if (saveVersion) {
          save->SetVersion(packList->Version);
          save->SetBuildTime(packList->BuildTime);
        }
        // A failed save here is logged; the final save writes the whole list again.
        (void)SaveAssetBundleList(*save, true);
        assetListOld->SetVersion(packList->Version);
        assetListOld->SetBuildTime(packList->BuildTime);
        // The order matters: the entries are saved and copied to the old list before `save` is
        // emptied for the next step. Clearing first would leave the next step comparing against
        // nothing.
        assetListOld->Dictionary() = save->Dictionary();
        save->Dictionary().clear();
        // An intermediate version with no step left means the lists never lead to the wanted
        // version.
        if (!packStack->empty()) continue;
        Settings::LogError("Data Version Stack Count = 0");
        FailPackageUpdate("Wrong AssetBundle version of server:" + packList->Version.value_or(""));
        co_return;
      }
      break;
    }
  }

  // The loose rest.
  std::vector<Entry> toDownload = tool->GetNotPackaged();
  if (!toDownload.empty()) {
    D::Log("下載散檔!");
    // Read before the batch starts, since the batch sets mDownloadBytes back to 0.
    size_report_base_ = mDownloadBytes;
    vorta::Enumerator loose =
        OnDownloadAssetBundles(tool, assetBundleWebFolder, localFolder, std::move(toDownload),
                               false, !showDownloadCheckOnce);
    co_yield std::move(loose);
    size_report_base_ = 0;
    if (CancelDownload || State == DownloaderState::DownloadError) co_return;
  }

  // Finish.
  NeedToRestartGame = tool->SaveRenamedPatchAssets(localFolder);
  mDownloadBytesAll = 0;
  mDownloadBytes = 0;
  bool saved = false;
  std::string saveError;
  if (saveVersion) {
    // packList is null when the package lists were skipped; the server list then supplies the
    // version.
    if (packList) {
      save->SetVersion(packList->Version);
      save->SetBuildTime(packList->BuildTime);
    } else {
      save->SetVersion(assetList->Version());
      save->SetBuildTime(assetList->BuildTime());
    }
    // Kept as the list format has it: a full update stamps OnDownloading on its finished list,
    // so the flag then means "written by a full update" rather than "unfinished".
    saved = SaveAssetBundleList(*save, true, &saveError);
  } else {
    // Passes on the flag read from the local list, so a partial update does not change what it
    // says.
    saved = SaveAssetBundleList(*save, ListOnDownloading, &saveError);
  }
  if (!saved) {
    // The old list stays: nothing it names may be cleaned up.
    ReleaseUpdateTool();
    FailListSave(saveError);
    co_return;
  }
  Settings::Log("DownloadCompelted Version:" + save->Version().value_or(""));

  // Partial updates never clean up. A pending restart also holds the cleanup back, unless
  // mExistTempPatchedList is set, which is used up here.
  if (saveVersion && (mExistTempPatchedList || !NeedToRestartGame)) {
    mExistTempPatchedList = false;
    std::string saved;
    vorta::Enumerator md5 = FileCacheInfo::GetMD5Async(
        *save, [&saved](const std::string& value) { saved = value; }, 4096);
    co_yield std::move(md5);
    // Equal digests show that the saved list matches the server's. If they differ, entries may be
    // missing from it and their files would wrongly look stale, so nothing is deleted.
    if (mFileCacheInfo && mFileCacheInfo->MD5 && saved == *mFileCacheInfo->MD5)
      DeleteStaleBundleFiles(*save, localFolder);
  }

  ReleaseUpdateTool();
  // Set last, so whoever watches State sees completion after the save, the cleanup and the release
  // are done.
  State = DownloaderState::DownloadCompelted;
  Settings::Log("下載花費時間:{0:0.00}", vorta::Clock::RealTime() - startTime);
}

}  // namespace AssetBundleSystem
