/*
 * Sets up the unpack and download slots and decides for each asset entry whether its local file is
 * kept or must be fetched. Choose compares the entry with the old list and the file on disk; Keep
 * then records it in the saved list, while Update looks up the package that holds the bundle or
 * files the entry as not packaged. GetNotPackaged reads what that walk leaves behind, so it
 * belongs after it. Hashing is spread over frames, so the walk is a coroutine, and its results are
 * complete only when it has ended.
 */
#include "patch/runtime_package_tools.h"

#include <algorithm>
#include <exception>

#include "bundles/settings.h"
#include "engine/device/device_info.h"
#include "patch/download_attempt.h"
#include "patch/folder_snapshot.h"

namespace AssetSystem {
namespace {

std::string TextOr(const std::optional<std::string>& text) { return text.value_or("null"); }

std::string Describe(const RuntimePackageTools::Entry& entry) {
  return entry ? entry->DumpInfo() : std::string("null");
}

// The hub's CRC-lite or MD5 of a file; none, logged, when the file cannot be read.
template <class F>
auto Checked(const std::string& path, F check) -> std::optional<decltype(check(path))> {
  try {
    return check(path);
  } catch (const std::exception& error) {
    Settings::LogError("RuntimePackageTools: cannot check {0}: {1}", path, error.what());
    return std::nullopt;
  }
}

bool CrcLiteDiffers(const std::string& path, const IFileContent& info) {
  const std::optional<int64_t> crc = Checked(path, Settings::GetFileCRCLite);
  // A file that cannot be read counts as different, which leads to a fresh download rather than to
  // keeping it.
  return !crc || *crc != info.CRCLite();
}

bool Md5Differs(const std::optional<std::string>& md5, const IFileContent& info) {
  // A missing MD5 on either side counts as different, so an entry without one is never matched to
  // a file by hash. The comparison of old and new entries in Choose differs: there two missing
  // values are equal.
  return !md5 || !info.MD5() || *md5 != *info.MD5();
}

// The MD5 of the file across frames; `out` none when it could not be read.
vorta::Enumerator HashAcrossFrames(std::string path,
                                   std::shared_ptr<std::optional<std::string>> out) {
  auto end = std::make_shared<artifact::patch::GuardedEnd>();
  std::function<vorta::Enumerator()> start = [path, out] {
    return Settings::GetFileMD5Async(path, [out](const std::string& md5) { *out = md5; });
  };
  vorta::Enumerator guarded = artifact::patch::RunGuarded(std::move(start), end);
  co_yield std::move(guarded);
  if (end->failed) {
    Settings::LogError("RuntimePackageTools: cannot check {0}: {1}", path, end->error);
    // Drops a value the callback may have stored before the failure, so callers see none and treat
    // the file as different.
    out->reset();
  }
}

}  // namespace

RuntimePackageTools::RuntimePackageTools(std::shared_ptr<IFileContentList> assetList,
                                         std::shared_ptr<IFileContentList> assetListOld,
                                         std::shared_ptr<IFileContentList> assetListSave,
                                         std::shared_ptr<std::vector<Entry>> usedListSave,
                                         bool useMultiThread, int32_t threadCount, bool slowMode,
                                         bool startUnpack, bool decompressFile)
    : mAssetList(std::move(assetList)),
      mAssetListOld(std::move(assetListOld)),
      mAssetListSave(std::move(assetListSave)),
      mUsedListSave(std::move(usedListSave)),
      mSlowMode(slowMode),
      mStartUnpack(startUnpack),
      mDecompressFile(decompressFile),
      mUseMultiThread(useMultiThread) {
  DOWNLOAD_MAX_COROUTINE = DOWNLOAD_MAX_COROUTINE_DEFAULT;
  // The tool starts out closed; ProcessPackage opens it by clearing both flags.
  mProcessClosed = true;
  mQueueProcessClosed = true;
  // One processor is left free for other work: 8 processors give 7 slots unless the minimum is
  // higher. Without threads the count is fixed.
  const int32_t slots =
      useMultiThread ? std::max(vorta::DeviceInfo::ProcessorCount() - 1, UNPACK_MIN_THREAD_COUNT)
                     : UNPACK_MAX_COROUTINES;
  mNormalUnpackMaxCoroutines = slots;
  // Zero, a negative number or more than the slots all mean every slot.
  if (threadCount <= 0 || threadCount > slots) threadCount = slots;
  mUnpackMaxCoroutines = threadCount;
  // A tool held to one unpack also downloads one package at a time, until SetNormalUnpackSpeed
  // lifts the limit.
  if (threadCount < 2) DOWNLOAD_MAX_COROUTINE = threadCount;

  // Sized by the slots and not by threadCount, because SetNormalUnpackSpeed can raise the limit
  // while the tool is working.
  unpack_slots_.resize(static_cast<size_t>(slots));
  for (UnpackSlot& slot : unpack_slots_) {
    slot.buffer.resize(UNPACK_BUFFER_SIZE);
    slot.records.resize(DECOMP_DATA_CAPACITY);
    if (useMultiThread) {
      slot.worker = std::make_unique<Kestrune::Common::SingleThreadWorker>(
          Kestrune::Common::SingleThreadWorker::WAIT_PERIOD);
      slot.threadBuffer.resize(THREAD_BUFFER_SIZE);
    }
  }
  download_slots_.resize(DOWNLOAD_MAX_COROUTINE_DEFAULT);
  for (DownloadSlot& slot : download_slots_) slot.crcBuffer.resize(CHECK_CRC_BUFFER_SIZE);
}

RuntimePackageTools::~RuntimePackageTools() {
  // The download coroutines refer to this object and its slots, so they are stopped while its
  // members still exist.
  StopDownloads();
  Close(true);
}

void RuntimePackageTools::BuildBundleToPackage(const PackageList* packList,
                                               BundlePackageMap& packDic) {
  if (!packList) return;
  for (const PackagePtr& package : packList->Packages) {
    // MD5s are matched to bundles by index, so they are used only if both lists have the same
    // size. Otherwise the bundle is mapped with no MD5, and Update accepts the package without
    // comparing.
    const bool withMd5 = package->MD5 && package->MD5->size() == package->Bundles.size();
    for (size_t i = 0; i < package->Bundles.size(); ++i) {
      std::optional<std::string> md5;
      if (withMd5) md5 = (*package->MD5)[i];
      // If two packages list the same bundle, the later one replaces the earlier.
      packDic[package->Bundles[i]] = {package, std::move(md5)};
    }
  }
}

std::vector<RuntimePackageTools::Entry> RuntimePackageTools::GetNotPackaged() const {
  std::vector<Entry> entries;
  entries.reserve(mNotPackagedDic.size());
  for (const auto& [name, entry] : mNotPackagedDic) entries.push_back(entry);
  return entries;
}

vorta::Enumerator RuntimePackageTools::GetNeedDownloadPackage(
    std::shared_ptr<const PackageList> packList, uint16_t catalog,
    std::vector<PackagePtr>* toDownload, bool checkFileCRC) {
  return Choose(std::move(packList), catalog, toDownload, checkFileCRC);
}

vorta::Enumerator RuntimePackageTools::GetNeedDownloadPackage(uint16_t catalog, bool checkFileCRC) {
  // Without a package list the map stays empty, so each entry that needs an update is filed as not
  // packaged.
  return Choose(nullptr, catalog, nullptr, checkFileCRC);
}

// The old entry is the one saved, after it has been told of the new one. Choose may pass the same
// object as both when it adopts the new entry.
void RuntimePackageTools::Keep(const Entry& oldInfo, const Entry& info) {
  oldInfo->OnUseCurrent(*info);
  mAssetListSave->Dictionary()[oldInfo->Name()] = oldInfo;
}

// Returns the package to fetch for the entry, or null after filing it in mNotPackagedDic for a
// download of its own.
RuntimePackageTools::PackagePtr RuntimePackageTools::Update(Entry info, const Entry& oldInfo,
                                                            const BundlePackageMap& map,
                                                            const std::string& path, bool exists,
                                                            bool used) {
  // OnUpdate may supply a replacement entry, and everything below, including the MD5 comparison,
  // works on that. `info` is a copy of the pointer, so the caller's stays as it was.
  if (Entry updated = info->OnUpdate()) info = std::move(updated);
  const std::string fileName = info->FileName().value_or("");
  if (auto temp = mTempPatchList.find(fileName); temp != mTempPatchList.end()) {
    Settings::LogDebug("<color=red>Update TempPatch " + fileName + "</color>");
    temp->second = AssetUsedResult::Used;
  }
  mUnpackTarget.insert(info->Name());
  const auto found = map.find(info->Name());
  // The debug lines are built only while they print: a walk updates thousands of entries.
  const bool debug = Settings::GetBool(eBoolVarFlag::LogDebugInfo);
  // The package must hold the wanted version of the bundle. If it lists MD5 "a1" and the entry has
  // "b2", the entry is fetched loose; if the package gives no MD5, it is taken as it is.
  if (found == map.end() || (found->second.second && found->second.second != info->MD5())) {
    if (debug) {
      Settings::LogDebug("###Add not packed " + info->Name() + " " + fileName);
      if (oldInfo) {
        Settings::LogDebug("MD5: {0} {1} FileLen: {2} {3}", TextOr(oldInfo->MD5()),
                           TextOr(info->MD5()), oldInfo->FileLength(), info->FileLength());
      }
      Settings::LogDebug(
          "File:{0} FileExists:{1} oldInfo:{2} fromStrAss:{3} Deferred:{4} "
          "AssetUsed:{5}",
          path, exists, Describe(oldInfo), info->LoadFromStreamingAssets(),
          info->DeferredDownload(), used);
    }
    mNotPackagedDic[info->Name()] = info;
    return nullptr;
  }
  // An entry filed as loose by an earlier call is now covered by a package; left there, it would
  // be counted and fetched twice.
  if (auto earlier = mNotPackagedDic.find(info->Name()); earlier != mNotPackagedDic.end()) {
    if (debug) Settings::LogDebug("###Remove not packed " + info->Name() + " " + fileName);
    mNotPackagedDic.erase(earlier);
  }
  return found->second.first;
}

vorta::Enumerator RuntimePackageTools::Choose(std::shared_ptr<const PackageList> packList,
                                              uint16_t catalog, std::vector<PackagePtr>* toDownload,
                                              bool checkFileCRC) {
  if (BeginCheckFiles) BeginCheckFiles();
  const std::string folder = Settings::Get(eVarFlag::AssetBundleFilesPath);
  BundlePackageMap map;
  BuildBundleToPackage(packList.get(), map);
  // Nothing changes the old list while the choice runs.
  const FileContentMap& old = mAssetListOld->Dictionary();
  // The walk keeps its own vector of entries, since other code runs while it is suspended.
  const std::vector<Entry> entries = mAssetList->ContentList();
  mMaxVerifyCount = static_cast<int32_t>(entries.size());
  mVerifyCount = 0;
  int32_t checks = 0;
  std::vector<PackagePtr> chosen;
  std::set<const Package*> chosenSet;
  // One listing per folder for the whole walk: most entries of a large list have no file.
  artifact::patch::FolderSnapshot files;

  for (Entry info : entries) {
    // Counted before the catalog filter, so the count reaches mMaxVerifyCount even if entries are
    // skipped.
    ++mVerifyCount;
    if (!info->OverlapCatalogs(catalog)) continue;
    const std::string path = Settings::CombineHash(folder, info->FileName().value_or(""));
    const bool exists = files.FileExists(path);
    const bool used = AssetUsed && AssetUsed(info->Name());
    Entry oldInfo;
    if (auto found = old.find(info->Name()); found != old.end()) oldInfo = found->second;

    // Update is the default: an ordinary entry is kept only if one of the cases below finds a
    // reason to.
    Outcome outcome = Outcome::Update;
    bool counted = false;
    if (!info->DeferredDownload() || Settings::GetBool(eBoolVarFlag::DownloadFullPackage)) {
      if (!oldInfo) {
        if (exists) {
          std::optional<std::string> md5;
          // Small files are hashed at once and counted towards the yield further down. Larger ones
          // are hashed across frames and need no count, as they already give way.
          if (info->FileLength() <= CHECK_MD5_DELAY_FRAME_FILESIZE) {
            md5 = Checked(path, Settings::GetFileMD5);
            counted = true;
          } else {
            auto hashed = std::make_shared<std::optional<std::string>>();
            vorta::Enumerator hashing = HashAcrossFrames(path, hashed);
            co_yield std::move(hashing);
            md5 = *hashed;
          }
          if (!Md5Differs(md5, *info)) {
            outcome = Outcome::Keep;
            // Keep saves the old entry, and as there is none, the new one takes its place.
            oldInfo = info;
          }
        }
      } else if (oldInfo->FileLength() == info->FileLength() && oldInfo->MD5() == info->MD5()) {
        // Old and new entry describe the same content here. A file on disk is then kept unchecked,
        // unless checkFileCRC is set and the asset is not in use.
        if (exists) {
          outcome = Outcome::Keep;
          if (checkFileCRC && !used) {
            counted = true;
            if (CrcLiteDiffers(path, *info)) outcome = Outcome::Update;
          }
        } else if (oldInfo->LoadFromStreamingAssets() || used) {
          // A missing file is no reason to fetch if the old entry loads from streaming assets or
          // the asset is in use.
          outcome = Outcome::Keep;
        }
      }
    } else {
      // Deferred entries are not fetched merely because their file is missing; what counts is
      // whether an existing file is out of date.
      bool differs =
          oldInfo && (oldInfo->FileLength() != info->FileLength() || oldInfo->MD5() != info->MD5());
      if (oldInfo && exists && !differs && !oldInfo->LoadFromStreamingAssets()) {
        differs = CrcLiteDiffers(path, *info);
      } else if (!oldInfo && exists) {
        auto hashed = std::make_shared<std::optional<std::string>>();
        vorta::Enumerator hashing = HashAcrossFrames(path, hashed);
        co_yield std::move(hashing);
        differs = Md5Differs(*hashed, *info);
      }
      // Adopting takes the new entry on record without a download. No old entry and no file: adopt
      // and keep. Old entry changed, no file: the same. Old entry changed, file present: update.
      // Old entry unchanged, file matching or missing: keep the old one. No old entry, file with
      // another MD5: update. An adopted entry whose asset is in use is updated after all.
      const bool adopt = oldInfo ? (!exists && differs) : !differs;
      if (adopt) {
        if (info->LoadFromStreamingAssets()) {
          if (Entry updated = info->OnUpdate()) info = std::move(updated);
        }
        oldInfo = info;
        outcome = used ? Outcome::Update : Outcome::Keep;
      } else {
        outcome = (oldInfo && !differs) ? Outcome::Keep : Outcome::Update;
      }
      Settings::Log("Deferred {0}: differs {1}, old {2}, {3}{4}", info->Name(), differs,
                    Describe(oldInfo), adopt ? "adopt, " : "",
                    outcome == Outcome::Keep ? "keep" : "update");
    }

    if (counted) {
      ++checks;
      // Only entries whose file was checked on the spot count. If the constant were 10, the walk
      // would pause after checks 10, 20 and so on.
      if (checks % CRC_DELAY_FRAME_COUNT == 0) co_yield nullptr;
    }
    if (outcome == Outcome::Keep) {
      Keep(oldInfo, info);
    } else if (PackagePtr package = Update(info, oldInfo, map, path, exists, used)) {
      // Many bundles can lead to the same package; the set lets it in once, at the place where it
      // was first needed.
      if (chosenSet.insert(package.get()).second) chosen.push_back(std::move(package));
    }
  }
  // Handed over only at the end, so the caller's vector stays untouched while the walk is
  // suspended.
  if (toDownload) *toDownload = std::move(chosen);
  if (EndCheckFiles) EndCheckFiles();
}

}  // namespace AssetSystem
