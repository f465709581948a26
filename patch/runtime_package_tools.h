#pragma once
// RuntimePackageTools: brings the bundle folder from the local bundle list to the server's by
// way of package files. One object serves one update run: the choice of what to update and
// which packages hold it, then the package downloads, the unpacking and the in-use copies.
//
// The choice walks the new list entry by entry. An entry is kept (its current file serves;
// it goes into the save list) or updated (it enters the unpack targets, and either a chosen
// package holds it in the wanted version or it is not packaged and left to the loose
// download). Which, by the normal rule: no old entry and no file, update; no old entry and a
// file, keep when the file's MD5 is the entry's; an old entry of another FileLength or MD5,
// update; the same with its file, keep unless a CRC-lite check (when asked for, and the bundle
// is not in use) differs; the same without its file, keep when the old copy is shipped or the
// bundle is in use, else update. Deferred entries (fetched when first needed) follow their own
// rule unless the hub's DownloadFullPackage is on. A file that cannot be read while it is
// checked counts as differing, with an error line. Whether an entry's file is present is
// answered from one listing per folder, taken when the walk first reaches that folder
// (FolderSnapshot).
//
// Counted checks (CRC-lite, and MD5 of files up to 4 MiB) cost a frame wait after every 20th;
// larger files are hashed across frames and not counted.
//
// Unpacking (runtime_package_unpack.cpp). A process opens with BeginUnpackProcess, which
// starts the queue task; EnqueueUnpack hands it each package present in the package folder;
// while StartUnpack is on, the queue gives each package a free slot (up to
// UnpackMaxCoroutines at once) and an unpack task that reads its header, takes the entries
// still among the unpack targets, copies each out and verifies it by MD5 (after
// decompressing it in compressed mode, on the slot's worker with threads). An entry is copied
// to a temporary name (the ".unpack" copy in compressed mode, decompressed in turn to a
// temporary name), checked, and only then renamed over its destination in one step, so a
// destination holds its old content or its verified new content; a failed check deletes the
// temporary file. A verified entry goes into the save list (an in-use copy into the used
// list), and OnSaveAssetList is asked for every 128 MiB of package files unpacked. The
// package file is deleted after its copy step; a refused package (wrong version block, wrong
// entry count, a header out of bounds) reports UnpackFailed through OnMessage and stays.
// Every unpack task, however it ends, releases its slot, its registry entry and its share of
// WaitingUnpackCoroutineCount; EndUnpackProcess ends the queue task at its next frame.
//
// The process (runtime_package_download.cpp). ProcessPackage clears the unpack targets, runs
// the choice, reports the size of the update and opens the unpack side; each chosen package is
// then fetched into the package folder in one of the two download slots (DOWNLOAD_MAX_COROUTINE
// at once), unless a file there already has the package's CRC-32 and length, and handed to the
// unpack queue. A download whose check failed leaves no file and is not queued. Outside slow
// mode the background loading priority is high while the process runs. Every download task,
// however it ends, frees its slot. Close ends the process's waits; downloads in flight run on,
// but a closed tool queues and reports nothing more, and the destructor stops them.
//
// In-use files (runtime_package_used.cpp): a bundle loaded now (AssetUsed) is written as
// "_" + its FileName, listed in TempPatchList, saved as "TempPatch.json" by
// SaveRenamedPatchAssets and swapped in by RenamePatchedAssets at the next start.
//
// Main thread, except the worker half of DecompressMultiThread; the object must outlive its
// tasks (the destructor closes the tool).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/threads/single_thread_worker.h"
#include "bundles/file_content.h"
#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"
#include "patch/download_util.h"
#include "patch/package_list.h"

namespace AssetSystem {

class RuntimePackageTools {
 public:
  enum class AssetUsedResult : int32_t { NotUsed = 0, Used = 1, UsedAndChecked = 2 };

  static constexpr int32_t UNPACK_MAX_COROUTINES = 4;
  static constexpr int32_t UNPACK_MIN_THREAD_COUNT = 2;
  static constexpr int32_t DOWNLOAD_MAX_COROUTINE_DEFAULT = 2;
  static constexpr int32_t UNPACK_BUFFER_SIZE = 1048576;
  static constexpr int32_t THREAD_BUFFER_SIZE = 1048576;
  static constexpr int32_t WAIT_FRAME_FILE_SIZE = 1048576;
  static constexpr int32_t CHECK_CRC_BUFFER_SIZE = 131072;
  static constexpr int32_t DECOMP_DATA_CAPACITY = 256;
  static constexpr int32_t CRC_DELAY_FRAME_COUNT = 20;
  static constexpr int32_t CHECK_MD5_DELAY_FRAME_FILESIZE = 4194304;
  static constexpr int32_t CHECK_MD5_DELAY_FRAME_FILESIZE_UNPACK = 1048576;
  static constexpr int32_t CHECK_MD5_DELAY_FRAME_FILESIZE_DECOMPRESS = 524288;
  static constexpr int64_t SAVE_MANIFEST_DOWNLOAD_SIZE = 134217728;
  static constexpr int32_t MAX_WAITING_COROUTINE_OVER_COUNT = 4;
  static constexpr std::string_view TEMP_PATCH_LIST = "TempPatch.json";

  using Entry = std::shared_ptr<IFileContent>;
  using PackagePtr = std::shared_ptr<Package>;

  // One entry of the package being unpacked. It is wanted while it has a FilePath (and, in
  // compressed mode, a TempPath).
  class DecompData {
   public:
    DecompData() = default;
    // Name, TempPath, FilePath and Info to none; Used and Position keep their values.
    void Reset() {
      Name.clear();
      TempPath.reset();
      FilePath.reset();
      Info.reset();
      stagePath.clear();
    }
    void SetContent(std::optional<std::string> tempPath, std::optional<std::string> filePath,
                    Entry info, bool used) {
      TempPath = std::move(tempPath);
      FilePath = std::move(filePath);
      Info = std::move(info);
      Used = used;
    }
    std::optional<std::string> TempPath;  // the compressed copy, FileName + ".unpack"
    std::optional<std::string> FilePath;  // the destination
    Entry Info;                           // the new list's entry the file must match
    bool Used = false;                    // FilePath is the in-use name
    std::string Name;                     // the header name + ".vorta3d"
    int64_t Position = 0;                 // of the entry's first byte in the package
    // The temporary file the verified content is renamed from; empty when there is none.
    std::string stagePath;
  };
  // Flags shared with worker threads; every access is sequentially consistent.
  class VolatileBoolean {
   public:
    VolatileBoolean() = default;
    VolatileBoolean(const VolatileBoolean& other) : Value(other.Value.load()) {}
    VolatileBoolean& operator=(const VolatileBoolean& other) {
      Value = other.Value.load();
      return *this;
    }
    std::atomic<bool> Value{false};
  };
  class VolatileInt {
   public:
    VolatileInt() = default;
    VolatileInt(const VolatileInt& other) : Value(other.Value.load()) {}
    VolatileInt& operator=(const VolatileInt& other) {
      Value = other.Value.load();
      return *this;
    }
    std::atomic<int32_t> Value{0};
  };
  // (ok, record index, a copy of the record) once an entry's check has ended.
  using FinishedFunc = std::function<void(bool, int32_t, const DecompData&)>;
  // Bundle name -> (the package holding it, its MD5 there when the package lists one).
  using BundlePackageMap =
      std::map<std::string, std::pair<PackagePtr, std::optional<std::string>>, std::less<>>;

  // The three lists must not be null. threadCount <= 0 or above the slot count means every
  // slot.
  RuntimePackageTools(std::shared_ptr<IFileContentList> assetList,
                      std::shared_ptr<IFileContentList> assetListOld,
                      std::shared_ptr<IFileContentList> assetListSave,
                      std::shared_ptr<std::vector<Entry>> usedListSave, bool useMultiThread,
                      int32_t threadCount, bool slowMode, bool startUnpack, bool decompressFile);
  ~RuntimePackageTools();
  RuntimePackageTools(const RuntimePackageTools&) = delete;
  RuntimePackageTools& operator=(const RuntimePackageTools&) = delete;

  // ---- Callbacks; each may be empty ----
  std::function<bool(const std::string&)> AssetUsed;
  std::function<void()> BeginCheckFiles;
  std::function<void()> EndCheckFiles;
  std::function<void(int64_t, int64_t)> OnGetDownloadBytes;
  std::function<void(const std::string&, float)> OnProgress;
  std::function<void(const std::string&, float)> OnUnpackProgress;
  std::function<void(eDownloadMessage)> OnMessage;
  std::function<void()> OnSaveAssetList;
  std::function<void()> OnRetryCountExceededLimit;
  bool UseBackgroundDownload = false;

  // The choice as a frame task. `packList` may be null; `toDownload`, when given, receives
  // the chosen packages in the order the walk first needed them and must outlive the task.
  vorta::Enumerator GetNeedDownloadPackage(std::shared_ptr<const PackageList> packList,
                                           uint16_t catalog, std::vector<PackagePtr>* toDownload,
                                           bool checkFileCRC);
  // The choice without a package list: every entry to update is not packaged.
  vorta::Enumerator GetNeedDownloadPackage(uint16_t catalog, bool checkFileCRC);

  // Fills packDic from the list (nothing for null): the MD5 is taken only from an MD5 list
  // exactly as long as Bundles; a later package replaces an earlier one.
  static void BuildBundleToPackage(const PackageList* packList, BundlePackageMap& packDic);

  // The not-packaged entries, in name order.
  std::vector<Entry> GetNotPackaged() const;

  bool StartUnpack() const { return mStartUnpack; }
  void SetStartUnpack(bool value) { mStartUnpack = value; }
  int32_t VerifyFilesCount() const { return mVerifyCount; }
  int32_t MaxVerifyFilesCount() const { return mMaxVerifyCount; }
  int32_t UnpackCoroutineCount() const { return unpack_running_; }
  int32_t WaitingUnpackCoroutineCount() const { return unpack_waiting_; }
  int32_t MaxWaitingUnpackCoroutineCount() const {
    return mUnpackMaxCoroutines + DOWNLOAD_MAX_COROUTINE + MAX_WAITING_COROUTINE_OVER_COUNT;
  }

  // Package downloads allowed at once.
  int32_t DOWNLOAD_MAX_COROUTINE = DOWNLOAD_MAX_COROUTINE_DEFAULT;

  // ---- Unpacking ----
  // Opens a process on the unpack side: the closed flags cleared, the unpack targets kept,
  // the unpacked-byte counts at 0, every slot free, the folders stored (and created), and the
  // queue task started with the hub's StartCoroutine. The package download calls it first.
  void BeginUnpackProcess(std::string packTempFolder, std::string assetBundleFileFolder);
  // Ends the process: the queue task ends at its next frame (QueueProcessClosed then holds).
  // Call it once WaitingUnpackCoroutineCount is 0.
  void EndUnpackProcess() { mProcessClosed = true; }
  bool ProcessClosed() const { return mProcessClosed; }
  bool QueueProcessClosed() const { return mQueueProcessClosed; }
  // Adds 1 to WaitingUnpackCoroutineCount and queues the package (its file in the package
  // folder under its FileName) for unpacking. Not null.
  void EnqueueUnpack(PackagePtr pack);
  // The queue task: each frame while the process is open, hands queued packages to free
  // slots while StartUnpack is on; ends, setting QueueProcessClosed, once the process closed.
  vorta::Enumerator UnpackQueueCoroutine();
  // Unpacks one package in slot `coroutineID` (taken by the caller, counted in
  // UnpackCoroutineCount); `id` is its key in the task registry.
  vorta::Enumerator Unpack(int32_t coroutineID, PackagePtr pack, int32_t id);
  // The copy step: each wanted record's bytes, from its Position to the next record's (or to
  // `pos` for the last), into its temporary file, at most one buffer a frame. A read that
  // yields nothing ends the entry, and a record that cannot be copied is no longer wanted.
  // `reader` and `tempList` must outlive the task; onProgress(i) follows each copied record.
  static vorta::Enumerator UnpackInternal(vorta::Stream* reader, std::span<uint8_t> buffer,
                                          int64_t pos, int32_t count,
                                          std::vector<DecompData>* tempList,
                                          std::function<void(int32_t)> onProgress,
                                          bool decompressFile);
  // The check of copied records by MD5 (at once up to 1 MiB, across frames above), each
  // renamed over its destination when it matches; `finished` per record, which is then reset.
  static vorta::Enumerator NotDecompressInternal(int32_t count, std::vector<DecompData>* tempList,
                                                 FinishedFunc finished);
  // The same after decompressing each ".unpack" copy on the main thread (at once up to
  // 512 KiB, across frames above; MD5 likewise); the ".unpack" copy is deleted.
  static vorta::Enumerator DecompressInternal(int32_t count, std::vector<DecompData>* tempList,
                                              FinishedFunc finished);
  // The same on the slot's worker; the verified entries enter the lists once it is done. A
  // closed tool ends the wait with an error line.
  vorta::Enumerator DecompressMultiThread(int32_t count, std::vector<DecompData>* tempList,
                                          int32_t coroutineID);
  // The on-demand unpack of the entries of `pack` named in `toDownloadFiles` into
  // `outputFolder`, the in-use rule and the lists left alone; a failed check deletes the
  // entry's file and reports CheckFileFailed to onMessage (may be empty). The package file
  // stays. `buffer` must outlive the task.
  static vorta::Enumerator UnpackDeffered(Package pack, std::string packagePath,
                                          std::string outputFolder, std::span<uint8_t> buffer,
                                          std::vector<Entry> toDownloadFiles,
                                          std::function<void(eDownloadMessage)> onMessage,
                                          bool decompressFile);
  // Stops the process: the slot workers are stopped (their buffers dropped unless onQuit),
  // then every unpack task and the queue task, so no worker still reads a compression unit
  // when the caller frees them. Downloads in flight are not stopped. The tool is not used
  // again.
  void Close(bool onQuit);
  // Unpacked package bytes between save requests; SAVE_MANIFEST_DOWNLOAD_SIZE unless a test
  // lowers it.
  void SetSaveManifestSize(int64_t bytes) { save_manifest_size_ = bytes; }
  int64_t UnpackedPackageBytes() const { return mUnpackedPackageBytes; }
  size_t RecordCapacity(size_t slot) const { return unpack_slots_.at(slot).records.size(); }
  size_t PackageQueueCount() const { return mPackageQueue.size(); }

  // ---- Package download ----
  // (bytes of the update, callback(bool)) → a frame task that may show the player the size.
  using NoticeDownloadFunc = std::function<vorta::Enumerator(int64_t, std::function<void(bool)>)>;
  // (package FileName, or "" at the end; progress 0..1; bytes of all the packages)
  using PackageProgressFunc = std::function<void(const std::string&, float, int64_t)>;

  // One package update as a frame task: the choice over `packList` (may be null), the notice
  // (may be empty; awaited when the update has bytes), the downloads and the unpacking. It ends
  // once every package was downloaded or failed and every downloaded one unpacked, or early,
  // with an error line, when the tool is closed.
  vorta::Enumerator ProcessPackage(std::shared_ptr<const PackageList> packList, uint16_t catalog,
                                   std::string packageWebFolder, std::string assetBundleFileFolder,
                                   bool checkFileCRC, NoticeDownloadFunc noticeDownload = {});
  // Fetches one package into `packPath` in a free download slot (the caller counted it in
  // DownloadCoroutineCount) and queues it for unpacking.
  vorta::Enumerator DownloadCoroutine(PackagePtr pack, std::string packPath);
  // Leaves slow mode: every unpack slot and up to two downloads at once.
  void SetNormalUnpackSpeed();
  // The on-demand download of the packages holding `toDownloadFiles` into the deferred package
  // folder, where they stay for reuse, each unpacked with UnpackDeffered into the bundle
  // folder. Entries no package holds are not fetched. onProgress ends with ("", 1, total).
  static vorta::Enumerator DownloadFromPackage(std::shared_ptr<const PackageList> packageList,
                                               std::string packWebFolder,
                                               std::vector<Entry> toDownloadFiles,
                                               std::function<void(eDownloadMessage)> onMessage,
                                               PackageProgressFunc onProgress, bool decompressFile);
  int32_t DownloadCoroutineCount() const { return mDownloadCoroutineCount; }
  int64_t DownloadBytes() const { return mDownloadBytes; }
  int64_t DownloadBytesAll() const { return mDownloadBytesAll; }

  // ---- In-use files ----
  // The destination of `info` in destFolder: its FileName (NotUsed), or, for a bundle in use,
  // "_" + FileName (Used) unless its copy was already written in this run (UsedAndChecked:
  // no paths, skip the file). `filename` is relative to destFolder. Nothing is deleted: the
  // copy replaces the destination by a rename once verified.
  AssetUsedResult CheckFileUsed(const IFileContent& info, const std::string& destFolder,
                                std::string& filepath, std::string& filename);
  // False, writing nothing, when no in-use copy was written in this run. Otherwise the
  // verified in-use entries go into the save list and their FileNames, each once, into
  // folder/"TempPatch.json" (indented, atomically), and the result is true.
  bool SaveRenamedPatchAssets(const std::string& assetBundleFileFolder);
  // Swaps every copy that folder/"TempPatch.json" lists over its target (one rename each; a
  // missing copy deletes the target and makes the result false; a name that is not a safe
  // relative name is refused, logged, and makes it false) and deletes the list. No list, or
  // one that is not a JSON array of texts: found false, result true, the file untouched.
  static bool RenamePatchedAssets(const std::string& assetBundleFileFolder, bool& found);

  // ---- State the later steps share ----
  int32_t NormalUnpackMaxCoroutines() const { return mNormalUnpackMaxCoroutines; }
  int32_t UnpackMaxCoroutines() const { return mUnpackMaxCoroutines; }
  const std::set<std::string, std::less<>>& UnpackTarget() const { return mUnpackTarget; }
  std::map<std::string, AssetUsedResult, std::less<>>& TempPatchList() { return mTempPatchList; }
  bool SlowMode() const { return mSlowMode; }
  bool DecompressFile() const { return mDecompressFile; }
  bool UseMultiThread() const { return mUseMultiThread; }
  size_t UnpackSlotCount() const { return unpack_slots_.size(); }
  size_t DownloadSlotCount() const { return download_slots_.size(); }
  // Workers exist only with threads.
  bool SlotHasWorker(size_t slot) const { return unpack_slots_.at(slot).worker != nullptr; }

 private:
  class UnpackSlot {
   public:
    UnpackSlot() = default;
    bool free = true;
    std::vector<uint8_t> buffer;
    std::vector<DecompData> records;
    VolatileBoolean done;
    VolatileInt unpackIndex;  // the threaded copy variant's progress (never switched on)
    bool stopped = false;     // the worker was stopped by Close
    std::unique_ptr<Kestrune::Common::SingleThreadWorker> worker;
    std::vector<uint8_t> threadBuffer;
  };
  class DownloadSlot {
   public:
    DownloadSlot() = default;
    bool free = true;
    int64_t bytes = 0;
    std::vector<uint8_t> crcBuffer;
  };
  enum class Outcome { Keep, Update };
  // Holds a download slot for one download task and frees it when the task ends.
  class DownloadLease;

  vorta::Enumerator Choose(std::shared_ptr<const PackageList> packList, uint16_t catalog,
                           std::vector<PackagePtr>* toDownload, bool checkFileCRC);
  void Keep(const Entry& oldInfo, const Entry& info);
  // Returns the packages to add to the result set (none or one).
  PackagePtr Update(Entry info, const Entry& oldInfo, const BundlePackageMap& map,
                    const std::string& path, bool exists, bool used);
  // Step 2.9 of every unpack task, however it ends.
  void EndUnpack(int32_t slot, int32_t id, const Package& pack, bool verified) noexcept;
  // Calls EndUnpack when the unpack task's frame goes, also when it is dropped unstarted.
  class UnpackLease;
  vorta::Enumerator UnpackSteps(std::unique_ptr<UnpackLease> lease, int32_t coroutineID,
                                PackagePtr pack);
  // The record array of the slot holding at least `count` records.
  std::vector<DecompData>& Records(int32_t slot, int32_t count);
  void Verified(const DecompData& record);
  // Downloads allowed at once, within the slots.
  int32_t DownloadLimit() const;
  // Package bytes present so far plus what the downloads in the slots have received.
  int64_t ReceivedBytes() const;
  // Ends the download tasks still running (the tool is going away).
  void StopDownloads() noexcept;

  std::shared_ptr<IFileContentList> mAssetList;
  std::shared_ptr<IFileContentList> mAssetListOld;
  std::shared_ptr<IFileContentList> mAssetListSave;
  std::shared_ptr<std::vector<Entry>> mUsedListSave;
  FileContentMap mNotPackagedDic;
  std::set<std::string, std::less<>> mUnpackTarget;
  std::map<std::string, AssetUsedResult, std::less<>> mTempPatchList;
  int32_t mVerifyCount = 0;
  int32_t mMaxVerifyCount = 0;
  bool mSlowMode = false;
  bool mStartUnpack = true;
  bool mDecompressFile = false;
  bool mUseMultiThread = false;
  int32_t mNormalUnpackMaxCoroutines = UNPACK_MAX_COROUTINES;
  int32_t mUnpackMaxCoroutines = UNPACK_MAX_COROUTINES;
  bool mProcessClosed = true;
  bool mQueueProcessClosed = true;
  int32_t unpack_running_ = 0;
  int32_t unpack_waiting_ = 0;
  std::vector<UnpackSlot> unpack_slots_;
  std::vector<DownloadSlot> download_slots_;

  std::deque<PackagePtr> mPackageQueue;
  std::string mPackTempFolder;
  std::string mAssetBundleFileFolder;
  bool mUseMultiThreadUnpack = false;  // the threaded copy variant: never switched on
  std::map<int32_t, vorta::FrameTask> mUnpackCoroutines;
  int32_t mUnpackCoroutineIDGen = 0;
  vorta::FrameTask mUnpackQueueCoroutine;
  int64_t mUnpackedPackageBytes = 0;
  int64_t mUnpackedPackageBytesLast = 0;
  int64_t save_manifest_size_ = SAVE_MANIFEST_DOWNLOAD_SIZE;

  std::string mPackageWebFolder;
  int64_t mDownloadBytesAll = 0;
  int64_t mDownloadBytes = 0;
  int32_t mDownloadCoroutineCount = 0;
  std::vector<vorta::FrameTask> download_tasks_;
};

}  // namespace AssetSystem
