#pragma once
// RuntimePackageTools: brings the bundle folder from the local bundle list to the server's by
// way of package files. One object serves one update run: the choice of what to update and
// which packages hold it (here), then the package downloads, the unpacking and the in-use
// copies.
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
// checked counts as differing, with an error line.
//
// Counted checks (CRC-lite, and MD5 of files up to 4 MiB) cost a frame wait after every 20th;
// larger files are hashed across frames and not counted. Main thread; the object must outlive
// its tasks.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/threads/single_thread_worker.h"
#include "bundles/file_content.h"
#include "engine/tasks/enumerator.h"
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
    bool done = false;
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

  vorta::Enumerator Choose(std::shared_ptr<const PackageList> packList, uint16_t catalog,
                           std::vector<PackagePtr>* toDownload, bool checkFileCRC);
  void Keep(const Entry& oldInfo, const Entry& info);
  // Returns the packages to add to the result set (none or one).
  PackagePtr Update(Entry info, const Entry& oldInfo, const BundlePackageMap& map,
                    const std::string& path, bool exists, bool used);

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
};

}  // namespace AssetSystem
