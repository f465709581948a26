// RuntimePackageTools: the package update process, the package downloads in their slots and
// the on-demand download of deferred packages.
#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "app/debug_log/d.h"
#include "bundles/settings.h"
#include "engine/assets/resources.h"
#include "engine/io/files.h"
#include "patch/download_attempt.h"
#include "patch/runtime_package_tools.h"

namespace AssetSystem {
namespace {

// Whether the file at `path` is the package the list describes (its CRC-32 and length). A file
// that is not, or cannot be read, is deleted so the download starts afresh.
vorta::Enumerator ReusePackage(std::string path, std::span<uint8_t> buffer, int64_t crc,
                               int64_t length, std::shared_ptr<bool> reuse) {
  *reuse = false;
  // With no file there is nothing to check or delete, and `reuse` is already false.
  if (!vorta::io::FileExists(path)) co_return;
  // Shared with the callback, which answers in a later frame. A CRC-32 and a file length are not
  // negative, so if no answer comes, the -1 values do not match a real package.
  auto found = std::make_shared<std::pair<int64_t, int64_t>>(-1, -1);
  auto end = std::make_shared<artifact::patch::GuardedEnd>();
  std::function<vorta::Enumerator()> start = [path, buffer, found] {
    return Settings::GetFileCRCAsync(path, buffer, [found](int64_t c, int64_t l) {
      found->first = c;
      found->second = l;
    });
  };
  vorta::Enumerator guarded = artifact::patch::RunGuarded(std::move(start), end);
  // The check has run to its end when this coroutine resumes, so `found` and `end` can be read
  // from here on. A failed check counts as a mismatch.
  co_yield std::move(guarded);
  if (end->failed) Settings::LogError("Cannot check {0}: {1}", path, end->error);
  *reuse = !end->failed && found->first == crc && found->second == length;
  std::string error;
  // A failed delete is worth a line only if the file is still there; if it has vanished meanwhile,
  // the goal is reached.
  if (!*reuse && !vorta::io::DeleteFile(path, &error) && vorta::io::FileExists(path)) {
    Settings::LogError("Cannot delete {0}: {1}", path, error);
  }
}

// The CRC-32 check of a downloaded package, or none when the hub's CheckDownloadFiles is off.
DownloadUtil::CheckFileFunc CrcCheck(std::span<uint8_t> buffer, int64_t crc) {
  if (!Settings::GetBool(eBoolVarFlag::CheckDownloadFiles)) return {};
  // The span is copied, not its bytes, so the buffer must live until the answer has come and must
  // not serve a second check meanwhile.
  return [buffer, crc](const std::string& path, DownloadUtil::CheckAnswerFunc answer) {
    return DownloadUtil::ChecCRC(path, buffer, std::move(answer), crc);
  };
}

// Fetches one package file of `webFolder` into `folder` (its FileName there); `present` says
// whether the verified file is in place afterwards.
vorta::Enumerator FetchPackage(std::string webFolder, std::string folder, std::string name,
                               std::span<uint8_t> buffer, int64_t crc,
                               DownloadUtil::CompletedFunc onMessage,
                               DownloadUtil::FileProgressFunc progress,
                               std::shared_ptr<bool> present) {
  // Unknown is kept if the download ends without sending any message, and then the package counts
  // as not present.
  auto outcome = std::make_shared<eDownloadMessage>(eDownloadMessage::Unknown);
  // Each message replaces the one before, so the last one decides: a failure followed by
  // DownloadCompleted is a success.
  DownloadUtil::CompletedFunc completed = [outcome, onMessage](eDownloadMessage msg) {
    *outcome = msg;
    if (onMessage) onMessage(msg);
  };
  // Built first, because `folder` and `name` are moved away in the call below.
  const std::string path = Settings::Combine(folder, name);
  vorta::Enumerator download =
      DownloadUtil::Download(std::move(webFolder), std::move(folder), std::move(name),
                             std::move(completed), std::move(progress), CrcCheck(buffer, crc),
                             eDecompressMode::DoNotDecompress, {}, {}, true, true);
  co_yield std::move(download);
  *present = *outcome == eDownloadMessage::DownloadCompleted && vorta::io::FileExists(path);
}

// The background loading priority while a process runs: high outside slow mode from Raise,
// normal again when the process ends, however it ends (SetNormalUnpackSpeed may have raised it
// before Raise).
class PriorityDuringProcess {
 public:
  explicit PriorityDuringProcess(const RuntimePackageTools& tools) : tools_(tools) {}
  ~PriorityDuringProcess() { Restore(); }
  // Priority is touched on the main thread only. In slow mode it is left alone here;
  // SetNormalUnpackSpeed raises it if slow mode ends during the run.
  void Raise() {
    if (!tools_.SlowMode() && Settings::IsMainThread()) {
      vorta::AssetMemory::SetBackgroundLoadingPriority(vorta::LoadingPriority::High);
    }
  }
  PriorityDuringProcess(const PriorityDuringProcess&) = delete;
  PriorityDuringProcess& operator=(const PriorityDuringProcess&) = delete;
  void Restore() {
    // Takes effect once. ProcessPackage calls it before it waits for the unpack queue to end, and
    // the destructor must not set the priority again after that.
    if (restored_) return;
    restored_ = true;
    // Slow mode is read now and not remembered from Raise, so a priority raised by
    // SetNormalUnpackSpeed in mid-run is taken back too.
    if (!tools_.SlowMode() && Settings::IsMainThread()) {
      vorta::AssetMemory::SetBackgroundLoadingPriority(vorta::LoadingPriority::Normal);
    }
  }

 private:
  const RuntimePackageTools& tools_;
  bool restored_ = false;
};

// A failure is only logged, and the caller carries on.
void CreateFolder(std::string_view who, const std::string& folder) {
  std::string error;
  if (!vorta::io::CreateDirectories(folder, &error)) {
    Settings::LogError("{0}: cannot create {1}: {2}", who, folder, error);
  }
}

int64_t SumOfLengths(const std::vector<RuntimePackageTools::PackagePtr>& packages) {
  int64_t sum = 0;
  for (const auto& pack : packages) sum += pack->FileLength;
  return sum;
}

}  // namespace

// Ties a download slot to the life of a DownloadCoroutine. As a local of that coroutine it gives
// the slot back at every co_return, after a throw and when the frame is destroyed. ProcessPackage
// raises mDownloadCoroutineCount before it starts the coroutine; the destructor here lowers it, so
// the two must stay paired.
class RuntimePackageTools::DownloadLease {
 public:
  // The first free slot (slot 0 when none is).
  explicit DownloadLease(RuntimePackageTools& tools) : tools_(tools) {
    for (size_t i = 0; i < tools_.download_slots_.size(); ++i) {
      if (tools_.download_slots_[i].free) {
        slot_ = i;
        break;
      }
    }
    tools_.download_slots_[slot_].free = false;
  }
  ~DownloadLease() {
    // With the count already at zero there is nothing to give back; this keeps it from going
    // negative.
    if (tools_.mDownloadCoroutineCount <= 0) return;
    DownloadSlot& slot = tools_.download_slots_[slot_];
    slot.free = true;
    slot.bytes = 0;
    --tools_.mDownloadCoroutineCount;
  }
  DownloadLease(const DownloadLease&) = delete;
  DownloadLease& operator=(const DownloadLease&) = delete;
  size_t Slot() const { return slot_; }

 private:
  RuntimePackageTools& tools_;
  size_t slot_ = 0;
};

// At least 1, or the wait loop in ProcessPackage would never let a download start; at most the
// number of slots, so that each download has its own. With 2 slots, settings of 0, 1 and 5 give 1,
// 1 and 2. The clamp needs at least one slot to exist.
int32_t RuntimePackageTools::DownloadLimit() const {
  return std::clamp(DOWNLOAD_MAX_COROUTINE, 1, static_cast<int32_t>(download_slots_.size()));
}

// Finished packages plus what the running ones have received. With 300 bytes finished and slots at
// 50 and 20 the answer is 370.
int64_t RuntimePackageTools::ReceivedBytes() const {
  int64_t received = mDownloadBytes;
  for (const DownloadSlot& slot : download_slots_) received += slot.bytes;
  return received;
}

// The list is emptied before any task is stopped, so code that runs during Stop cannot alter the
// vector being walked.
void RuntimePackageTools::StopDownloads() noexcept {
  std::vector<vorta::FrameTask> tasks;
  tasks.swap(download_tasks_);
  for (const vorta::FrameTask& task : tasks) {
    if (task.IsRunning()) task.Stop();
  }
}

// Chooses the packages, announces the total, starts one DownloadCoroutine per package within
// DownloadLimit, waits for downloads and unpacks, then ends the unpack process. mProcessClosed can
// turn true while this coroutine is suspended, so it is read again before the downloads start and
// in the waits that follow.
vorta::Enumerator RuntimePackageTools::ProcessPackage(
    std::shared_ptr<const PackageList> packList, uint16_t catalog, std::string packageWebFolder,
    std::string assetBundleFileFolder, bool checkFileCRC, NoticeDownloadFunc noticeDownload) {
  PriorityDuringProcess priority(*this);
  mProcessClosed = false;
  mQueueProcessClosed = false;
  mUnpackTarget.clear();
  // Bytes left in a slot by an earlier run would otherwise be added to this run's figure in
  // ReceivedBytes.
  for (DownloadSlot& slot : download_slots_) {
    slot.free = true;
    slot.bytes = 0;
  }
  mPackTempFolder = Settings::Get(eVarFlag::UnpackTempPath);
  mPackageWebFolder = std::move(packageWebFolder);
  mAssetBundleFileFolder = std::move(assetBundleFileFolder);
  CreateFolder("ProcessPackage", mPackTempFolder);
  CreateFolder("ProcessPackage", mAssetBundleFileFolder);

  std::vector<PackagePtr> toDownload;
  // The choice writes through a pointer to a local of this frame, which stays alive because this
  // coroutine waits for it.
  vorta::Enumerator choice = GetNeedDownloadPackage(packList, catalog, &toDownload, checkFileCRC);
  co_yield std::move(choice);

  // Packages already lying in the temp folder count as well, since DownloadCoroutine adds
  // FileLength to mDownloadBytes for them too. Packages of 300 and 500 bytes with 200 bytes of
  // loose files make a total of 1000.
  const int64_t packaged = SumOfLengths(toDownload);
  D::Log("mDownloadBytesAll Package size:{0}  fileCount:{1}", packaged,
         static_cast<int32_t>(toDownload.size()));
  int64_t notPackaged = 0;
  // Correct only after the choice above, which fills the collection of entries that no package
  // covers.
  const std::vector<Entry> loose = GetNotPackaged();
  for (const Entry& entry : loose) notPackaged += entry->FileLength();
  mDownloadBytesAll = packaged + notPackaged;
  mDownloadBytes = 0;
  D::Log("mDownloadBytesAll notPackaged size:{0}   fileCount:{1}", notPackaged,
         static_cast<int32_t>(loose.size()));

  // With nothing to fetch there is no notice. Otherwise no download starts until the notice's
  // enumerator has ended, so it can hold the process back as long as it needs.
  if (mDownloadBytesAll >= 1 && noticeDownload) {
    const int64_t bytes = mDownloadBytesAll;
    std::function<vorta::Enumerator()> start = [noticeDownload, bytes] {
      return noticeDownload(bytes, {});
    };
    auto end = std::make_shared<artifact::patch::GuardedEnd>();
    vorta::Enumerator notice =
        artifact::patch::RunGuarded(std::move(start), end, [this] { return mProcessClosed; });
    co_yield std::move(notice);
    // A notice that fails is logged and the downloads still go ahead; only closing the tool stops
    // them.
    if (end->failed && !mProcessClosed) {
      Settings::LogError("ProcessPackage: the download notice failed: {0}", end->error);
    }
  }
  if (mProcessClosed) {
    Settings::LogError("ProcessPackage: the package tool was closed");
    co_return;
  }

  if (OnGetDownloadBytes) OnGetDownloadBytes(mDownloadBytes, mDownloadBytesAll);
  priority.Raise();
  // Comes before the first download, because each DownloadCoroutine queues its package for
  // unpacking as soon as the file is there.
  BeginUnpackProcess(mPackTempFolder, mAssetBundleFileFolder);

  for (PackagePtr& pack : toDownload) {
    std::string path = Settings::Combine(mPackTempFolder, pack->FileName);
    while (!mProcessClosed && mDownloadCoroutineCount >= DownloadLimit()) co_yield nullptr;
    if (mProcessClosed) break;
    // Raised here and not inside the coroutine, so the next pass of the loop already counts this
    // download against the limit.
    ++mDownloadCoroutineCount;
    // Ended tasks are dropped, so the vector does not grow with the number of packages and
    // StopDownloads meets few dead ones.
    std::erase_if(download_tasks_, [](const vorta::FrameTask& task) { return !task.IsRunning(); });
    download_tasks_.push_back(Settings::StartCoroutine(DownloadCoroutine(pack, std::move(path))));
  }
  // Both counts are needed: a download queues its unpack before its lease lowers the download
  // count, so a package on its way from one stage to the other still keeps this loop waiting.
  while (!mProcessClosed && (unpack_waiting_ > 0 || mDownloadCoroutineCount > 0)) {
    co_yield nullptr;
  }
  if (mProcessClosed) {
    Settings::LogError("ProcessPackage: the package tool was closed");
    co_return;
  }

  // No download or waiting unpack is left, so the priority goes back now rather than after the
  // queue coroutine has ended.
  priority.Restore();
  EndUnpackProcess();
  while (!mQueueProcessClosed && mUnpackQueueCoroutine.IsRunning()) co_yield nullptr;
  mQueueProcessClosed = true;
}

// Reuses a matching file or fetches it, then hands the package to the unpack queue. The lease is
// taken before the first suspension, so the slot index and its buffer belong to this download
// until the coroutine ends.
vorta::Enumerator RuntimePackageTools::DownloadCoroutine(PackagePtr pack, std::string packPath) {
  DownloadLease lease(*this);
  const size_t index = lease.Slot();
  std::span<uint8_t> buffer = download_slots_[index].crcBuffer;

  // Written by ReusePackage and, if that leaves it false, again by FetchPackage, so the later
  // tests cover both ways of getting the file.
  auto present = std::make_shared<bool>(false);
  vorta::Enumerator reuse = ReusePackage(packPath, buffer, pack->CRC, pack->FileLength, present);
  co_yield std::move(reuse);
  if (!*present && mProcessClosed) {
    // A closed tool sends no new request; the next run fetches the package.
    Settings::LogWarning("Package {0} is not downloaded: the package tool was closed", packPath);
    co_return;
  }
  if (!*present) {
    // A closed tool reports nothing more.
    DownloadUtil::CompletedFunc message = [this](eDownloadMessage msg) {
      if (!mProcessClosed && OnMessage) OnMessage(msg);
    };
    DownloadUtil::FileProgressFunc progress = [this, index](const std::string& name, float value,
                                                            int64_t bytes) {
      if (mProcessClosed) return;
      if (OnProgress) OnProgress(name, value);
      // Replaced, not added to: after reports of 100 and 250 bytes the slot holds 250.
      download_slots_[index].bytes = bytes;
      if (OnGetDownloadBytes) OnGetDownloadBytes(ReceivedBytes(), mDownloadBytesAll);
    };
    vorta::Enumerator fetch =
        FetchPackage(mPackageWebFolder, mPackTempFolder, pack->FileName, buffer, pack->CRC,
                     std::move(message), std::move(progress), present);
    co_yield std::move(fetch);
  }
  if (!*present) {
    Settings::LogError("Download package {0} failed.", packPath);
    co_return;
  }
  if (mProcessClosed) {
    // Kept in the package folder, where the next run reuses it.
    Settings::LogWarning("Package {0} is not unpacked: the package tool was closed", packPath);
    co_return;
  }
  // The package moves from its slot's running figure into the finished sum. Both lines must run
  // with no suspension or report between them, or a package of 300 bytes could be shown as 600.
  mDownloadBytes += pack->FileLength;
  download_slots_[index].bytes = 0;
  // Queued before the report, so a throwing callback cannot keep it from its unpack.
  EnqueueUnpack(std::move(pack));
  // With what the other slot has received so far, so the figure never goes back.
  if (OnGetDownloadBytes) OnGetDownloadBytes(ReceivedBytes(), mDownloadBytesAll);
}

// Lifts the unpack limit to the full slot count, which needs no new buffers as the constructor
// made them for all slots. The download limit follows but stays within its default; with a single
// unpack slot it is 1.
void RuntimePackageTools::SetNormalUnpackSpeed() {
  mUnpackMaxCoroutines = mNormalUnpackMaxCoroutines;
  DOWNLOAD_MAX_COROUTINE = std::min(mNormalUnpackMaxCoroutines, DOWNLOAD_MAX_COROUTINE_DEFAULT);
  if (!mSlowMode) return;
  mSlowMode = false;
  // A closed process may still have unpacks or downloads finishing, and these count as work too.
  // With nothing running, the priority is left alone, as no process would set it back.
  const bool working = !mProcessClosed || unpack_running_ > 0 || mDownloadCoroutineCount > 0;
  if (working && Settings::IsMainThread()) {
    vorta::AssetMemory::SetBackgroundLoadingPriority(vorta::LoadingPriority::High);
  }
}

// Works through the packages one at a time with its own buffer and temp folder. It uses neither
// the download slots nor mProcessClosed, so closing a tool does not end it.
vorta::Enumerator RuntimePackageTools::DownloadFromPackage(
    std::shared_ptr<const PackageList> packageList, std::string packWebFolder,
    std::vector<Entry> toDownloadFiles, std::function<void(eDownloadMessage)> onMessage,
    PackageProgressFunc onProgress, bool decompressFile) {
  const std::string temp = Settings::Get(eVarFlag::DefferedUnpackTempPath);
  const std::string out = Settings::Get(eVarFlag::AssetBundleFilesPath);
  CreateFolder("DownloadFromPackage", temp);
  std::vector<uint8_t> buffer(CHECK_CRC_BUFFER_SIZE);
  BundlePackageMap map;
  BuildBundleToPackage(packageList.get(), map);

  std::vector<PackagePtr> packages;
  // Several wanted bundles may sit in one package. The set compares package pointers, so each
  // package is fetched once, in the order it is first needed; entries that no package lists are
  // skipped without a message.
  std::set<const Package*> seen;
  for (const Entry& entry : toDownloadFiles) {
    if (!entry) continue;
    const auto found = map.find(entry->Name());
    if (found == map.end()) continue;
    if (seen.insert(found->second.first.get()).second) packages.push_back(found->second.first);
  }
  // Each package is an equal share of the progress, whatever its size. With 4 packages the step is
  // 0.25, and the third one half loaded reports 0.25 * (2 + 0.5) = 0.625.
  const float step = packages.empty() ? 0.0f : 1.0f / static_cast<float>(packages.size());
  const int64_t total = SumOfLengths(packages);
  int32_t done = 0;

  for (const PackagePtr& pack : packages) {
    const std::string path = Settings::Combine(temp, pack->FileName);
    auto present = std::make_shared<bool>(false);
    vorta::Enumerator reuse = ReusePackage(path, buffer, pack->CRC, pack->FileLength, present);
    co_yield std::move(reuse);
    if (!*present) {
      const float base = static_cast<float>(done);
      const std::string name = pack->FileName;
      DownloadUtil::FileProgressFunc progress = [onProgress, step, base, name, total](
                                                    const std::string&, float value, int64_t) {
        if (onProgress) onProgress(name, step * (base + value), total);
      };
      vorta::Enumerator fetch = FetchPackage(packWebFolder, temp, pack->FileName, buffer, pack->CRC,
                                             onMessage, std::move(progress), present);
      co_yield std::move(fetch);
    }
    if (*present) {
      // The start function carries its own copies of the package and the entry list, but `bytes`
      // still views the buffer in this frame, so the unpack must end before this coroutine does.
      const Package copy = *pack;
      const std::span<uint8_t> bytes = buffer;
      std::function<vorta::Enumerator()> start = [copy, path, out, bytes, toDownloadFiles,
                                                  onMessage, decompressFile] {
        return UnpackDeffered(copy, path, out, bytes, toDownloadFiles, onMessage, decompressFile);
      };
      auto end = std::make_shared<artifact::patch::GuardedEnd>();
      vorta::Enumerator unpack = artifact::patch::RunGuarded(std::move(start), end);
      co_yield std::move(unpack);
      if (end->failed) Settings::LogError("Unpack {0} failed: {1}", path, end->error);
    }
    // Counted for failed packages too, so the progress of the next one starts at its own share.
    ++done;
  }
  // Sent with an empty name even if no package was needed or some failed, so it marks the end and
  // not success.
  if (onProgress) onProgress("", 1.0f, total);
}

}  // namespace AssetSystem
