#pragma once
// AssetBundleSystem::Downloader: the update driver that brings the local bundle files up to the
// server's data version. One per process, made by the downloader facade
// (patch/asset_bundle_downloader.h). It holds what an update shares between its steps and what
// the resource facade reads afterwards: the state, the error flags, the byte counters, three
// callbacks, the in-memory download holders, the save list, the in-use list, the package tool
// and the last list digest read from the server.
//
// Every outcome of a download it starts goes through Message: mCurrentError tells whether the
// latest one failed, mError whether any did (never cleared). Sizes and the player's go-ahead go
// through artifact::patch::DownloadSizeSink.
//
// Roots: the list digest "ManifestCache.json" and "config.txt" come from the original content
// root (GetOriginalWebFolder), the server bundle list from the selected one (GetWebFolder).
//
// Main thread only; callers run one task at a time, and the object must outlive its tasks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bundles/asset_bundle_list.h"
#include "bundles/file_cache_info.h"
#include "bundles/file_content.h"
#include "bundles/settings.h"
#include "engine/tasks/enumerator.h"
#include "patch/download_util.h"
#include "patch/package_list.h"
#include "patch/runtime_package_tools.h"

namespace AssetBundleSystem {

enum class DownloaderState : int32_t {
  Init = 0,
  CheckServerList = 1,
  GetLocalList = 2,
  CheckPackageList = 3,
  DownloadPackage = 4,
  DownloadCompelted = 5,
  CheckFiles = 6,
  DownloadError = 7,
};

// State of the package list resolution.
enum class PatchState : int32_t {
  Begin = 0,
  Exit = 1,
  Success = 2,
  DownloadFull = 3,
  State1 = 4,
  State1_2 = 5,
  State2 = 6,
  State3 = 7,
  State3_6 = 8,
  State4 = 9,
  State4_5 = 10,
  State5 = 11,
  State6 = 12,
  State7 = 13,
};

class Downloader {
 public:
  using ProgressFunc = std::function<void(const std::string&, const std::string&, float)>;
  using MessageFunc = std::function<void(eDownloadMessage)>;
  using Entry = std::shared_ptr<AssetSystem::IFileContent>;
  using NoticeFinishedFunc = std::function<void(const std::optional<std::string>&)>;

  Downloader();
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // ---- Callbacks: setting none keeps the stored one ----
  const ProgressFunc& OnProgress() const { return mOnProgress; }
  void SetOnProgress(ProgressFunc callback);
  const ProgressFunc& OnUnpackProgress() const { return mOnUnpackProgress; }
  void SetOnUnpackProgress(ProgressFunc callback);
  const MessageFunc& OnMessage() const { return mOnMessage; }
  void SetOnMessage(MessageFunc callback);

  // ---- Plain stored values ----
  bool AutoSaveFile = true;
  bool ServerVersionError = false;
  bool ListOnDownloading = false;
  DownloaderState State = DownloaderState::Init;
  AssetBundleSystem::PatchState PatchState = AssetBundleSystem::PatchState::Begin;
  bool NeedToRestartGame = false;
  bool CancelDownload = false;
  bool CancelDownloadChecked = false;

  // Byte total of the batch being downloaded and the bytes of it done so far; the update tasks
  // write them.
  int64_t mDownloadBytesAll = 0;
  int64_t mDownloadBytes = 0;

  // ---- Derived values ----
  bool Error() const { return mError; }
  bool CurrentError() const { return mCurrentError; }
  int64_t DownloadBytesAll() const { return mDownloadBytesAll; }
  int64_t DownloadBytes() const { return mDownloadBytes; }
  const std::optional<::AssetBundleSystem::FileCacheInfo>& FileCacheInfo() const {
    return mFileCacheInfo;
  }
  bool ExistTempPatchedList() const { return mExistTempPatchedList; }
  // The package tool's counters and start-unpack switch; 0 and false without a tool, and a
  // write without a tool does nothing.
  int32_t UnpackCoroutineCount() const;
  int32_t WaitingUnpackCoroutineCount() const;
  int32_t VerifyFilesCount() const;
  int32_t MaxVerifyFilesCount() const;
  bool StartUnpack() const;
  void SetStartUnpack(bool value);

  // The package tool of the running or last unfinished update (null: none). Shared, so a task
  // still using a tool keeps it alive after the driver forgets it.
  const std::shared_ptr<AssetSystem::RuntimePackageTools>& UnpackTool() const {
    return mUnpackTool;
  }
  void SetUnpackTool(std::shared_ptr<AssetSystem::RuntimePackageTools> tool) {
    mUnpackTool = std::move(tool);
  }

  // ---- Titles and progress ----
  void SetDownloadTitle(std::string title) { mDownloadTitle = std::move(title); }
  void SetUnpackTitle(std::string title) { mUnpackTitle = std::move(title); }
  void Progress(const std::string& name, float value);
  void UnpackProgress(const std::string& name, float value);

  // The message rule: records whether msg is an error, then hands it to OnMessage.
  void Message(eDownloadMessage msg);

  // ---- Pause, quit and the package tool ----
  void OnPause() {}
  void OnQuit() { CloseUnpackTool(); }
  // Closes the tool as at quit and forgets it; nothing without one.
  void CloseUnpackTool();
  void SetNormalUnpackSpeed();

  // ---- The bundle list file ----
  // Writes `list` (in save mode) as the bundle folder's "Manifest.bytes", indented, replacing
  // the old file in one rename; OnDownloading records whether the update is unfinished. False,
  // after the writer's error lines, when the old file stays; the reason then in `error`.
  [[nodiscard]] static bool SaveAssetBundleList(AssetBundleList& list, bool downloading,
                                                std::string* error = nullptr);
  // SaveAssetBundleList(list, true) when AutoSaveFile; nothing otherwise. A failed save is
  // only logged: the update's final save decides how it ends.
  void SaveAssetBundleListCheckAuto(AssetBundleList& list);

  // Appends to `results` (not cleared) the entries of newList in its order that share a
  // catalog bit with `catalog` and are not in oldList with the same FileLength and MD5 text
  // (ordinal); each gets OnUpdate.
  static void CompareDifference(const AssetSystem::IFileContentList& oldList,
                                const AssetSystem::IFileContentList& newList,
                                std::vector<Entry>& results, uint16_t catalog);
  // The version with everything after its second "." up to the first character that is
  // neither a digit nor a further "." replaced by "0": 1.2.37 → 1.2.0, 1.2.3a → 1.2.0a;
  // fewer than two dots: as it is.
  static std::string GetMainVersion(const std::string& ver);

  // ---- Small tasks ----
  // Fetches the list digest from the original root. A fetch that fails or gives an empty text
  // clears the remembered digest, and a text that does not parse leaves none, so a stale
  // digest never stands in for the server's.
  vorta::Enumerator DownloadFileCacheInfo();
  // Fetches the original root's platform "config.txt" and hands a non-empty text to
  // KRConfig::Deserilize; otherwise the configuration keeps its values.
  vorta::Enumerator DownloadConfigTxt();
  // Sends the byte sums of the server list's changed entries for the two catalog masks to the
  // size sink, against the local list (an empty one when there is none). A list that does not
  // arrive or does not parse is logged and reports no size; when the download itself
  // succeeded, ManifestError is sent, so nobody waits for sizes that never come.
  vorta::Enumerator CheckDownloadSize(uint16_t smallCatalog, uint16_t bigCatalog);
  // Reports a byte total above 0 to the size sink, then waits (checking at once, then each
  // frame) until the player has confirmed. onFinished is not used.
  vorta::Enumerator NoticeDownload(int64_t bytes, std::function<void(bool)> onFinished);
  // The hub's Notice(info, param), then its NoticeFinished at once and each frame until it
  // reports finished; then onFinished(text), when given. Empty slots end it with an error line.
  vorta::Enumerator Notice(NoticeInfo info, std::string param, NoticeFinishedFunc onFinished);

  // Swaps the in-use copies the bundle folder's "TempPatch.json" lists over their targets
  // (RuntimePackageTools::RenamePatchedAssets); false when a listed copy was missing or a name
  // was refused. No list: true, and ExistTempPatchedList() false.
  bool CheckTempPatchedList();

  // ---- Update tasks ----
  // Loose downloads: the entries of toDownload one after another from webFolder into
  // fileFolder, decompressed, each checked by MD5 when the hub's CheckDownloadFiles is on and
  // put in place only once it passed. With unpackTool the batch first waits for its
  // start-unpack switch and writes bundles in use under their in-use names (skipping those
  // already written in this run). showNotice asks for the player's go-ahead on the byte total
  // (the sum of FileLength) first; the running count advances by CompressedFileLength per
  // file. A verified file enters the save list (or, in use, the used list). The first file
  // that fails, or whose FileName is not a safe relative name (refused, DownloadFileError),
  // sets State to DownloadError and ends the batch. saveVersion has no effect.
  vorta::Enumerator OnDownloadAssetBundles(
      std::shared_ptr<AssetSystem::RuntimePackageTools> unpackTool, std::string webFolder,
      std::string fileFolder, std::vector<Entry> toDownload, bool saveVersion, bool showNotice);
  // The catalog update: brings the bundles of `catalog` to the server list, which must match
  // the list digest held (DownloadFileCacheInfo runs first). Fewer changes than the size
  // sink's AssetBundleNum come loose; otherwise through the base package list of the server
  // list's version, the rest loose (all of them when that list does not parse). A missing
  // base package list downloads nothing and sends DownloadFileError. Past the server list
  // checks it always saves the local list and ends in DownloadCompelted; failures are reported
  // by the messages.
  vorta::Enumerator DownloadAsset(uint16_t catalog);

  // ---- Package lists and the package update ----
  using PackageListFunc =
      std::function<void(std::shared_ptr<const AssetSystem::PackageList>, const std::string&)>;
  // (package list, its web folder), last found at the back.
  using PackStack =
      std::vector<std::pair<std::shared_ptr<const AssetSystem::PackageList>, std::string>>;
  // Fetches one "Package.json": the base list of `version`, or the patch list to `version`
  // from `oldVersion` (or from any version without one), and calls completed(list or null,
  // folder). A patch list with an empty, wrong or self-referring version pair is refused. Only
  // the base list is retried and reported through Message; a patch list is a probe whose miss
  // sets no error.
  vorta::Enumerator LoadPackageList(bool patch, std::string version,
                                    std::optional<std::string> oldVersion,
                                    PackageListFunc completed);
  // The text fetch LoadPackageList runs, with DownloadUtil::DownloadAsString's parameters; that
  // function unless replaced (tests script the server's package lists through it).
  using TextFetchFunc = std::function<vorta::Enumerator(
      std::string, std::shared_ptr<AssetSystem::Output<std::string>>,
      AssetSystem::DownloadUtil::CompletedFunc, AssetSystem::DownloadUtil::ProgressFunc, bool, bool,
      bool)>;
  TextFetchFunc FetchPackageListText = &AssetSystem::DownloadUtil::DownloadAsString;
  // Pushes onto packStack the lists that lead the local list's version to the target: with
  // patch false only the base list of the target (the stack stays empty when it is missing),
  // with patch true a chain of patch lists found by the PatchState machine, falling back to
  // the base list. result(true) unless 1000 transitions passed without reaching Exit (logged as
  // an error; the stack keeps what was pushed).
  vorta::Enumerator DownloadPackageList(std::shared_ptr<AssetBundleList> assetListOld, bool patch,
                                        std::shared_ptr<PackStack> packStack,
                                        std::function<void(bool)> result);
  // The package update of `catalog` (255: all catalogs, which stamps the target version and
  // may clean up; 2: game data, decided without a package list when a local list exists):
  // server list checked against the digest, local list merged, the package lists applied by
  // the package tool (in-use bundles, as assetBunldeUsed tells, written as '_' copies listed
  // in "TempPatch.json"), the rest loose, the list saved; after a complete update whose saved
  // list matches the digest, bundle files the list does not name are deleted. A digest that is
  // missing or does not parse ends it with ManifestError (unless its fetch already reported a
  // failure); no usable package list ends it with ServerVersionError. localListMD5 is unused.
  vorta::Enumerator DownloadPackage(std::function<bool(const std::string&)> assetBunldeUsed,
                                    std::string localListMD5, uint16_t catalog, bool slowMode,
                                    bool startUnpack, int32_t threadCount);

  // The save list of the running update task; null outside one.
  const std::shared_ptr<AssetBundleList>& AssetBundleListSave() const {
    return mAssetBundleListSave;
  }
  void SetAssetBundleListSave(std::shared_ptr<AssetBundleList> list) {
    mAssetBundleListSave = std::move(list);
  }
  // Entries written under their in-use names during the running update.
  const std::vector<Entry>& UsedListSave() const { return *mUsedListSave; }

 private:
  // Fetches the server's bundle list and checks it against the list digest held; *result is
  // the list, or stays none after a failure that is logged and reported.
  vorta::Enumerator FetchServerList(std::shared_ptr<std::shared_ptr<AssetBundleList>> result);
  // The package tool of an update, wired to this driver's messages, progress, byte counts,
  // states and auto-save of `save`, and held as mUnpackTool. An empty `assetUsed` means no
  // bundle is in use.
  std::shared_ptr<AssetSystem::RuntimePackageTools> MakeUpdateTool(
      std::shared_ptr<AssetBundleList> assetList, std::shared_ptr<AssetBundleList> assetListOld,
      std::shared_ptr<AssetBundleList> save, int32_t threadCount, bool slowMode, bool startUnpack,
      std::function<bool(const std::string&)> assetUsed);
  // Ends an update's use of its tool and save list: the tool closed and dropped (memory
  // collected), the save list forgotten.
  void ReleaseUpdateTool();
  // Logs text, sends DownloadFileError and sets ServerVersionError.
  void FailPackageUpdate(const std::string& text);
  // Ends an update whose final list save failed for `reason`: an error line naming the file
  // and the reason, DownloadFileError and DownloadError.
  void FailListSave(const std::string& reason);
  static std::string AssetBundleListPath();
  // Deletes the "*.vorta3d" files under localFolder (no symbolic links, safe names only) that
  // no entry of `save` outside the shipped data names, ignoring case and one leading "_". A
  // folder that cannot be listed stops it.
  static void DeleteStaleBundleFiles(const AssetBundleList& save, const std::string& localFolder);

  // Bytes downloaded so far to the size sink (dropped without one).
  void UpdateDownSize(int64_t bytes) const;
  // What the package step of a catalog update reported, so that its loose rest counts on; the
  // next loose batch takes it and clears it.
  int64_t size_report_base_ = 0;

  std::string mDownloadTitle = "Download";
  std::string mUnpackTitle = "Unpack";
  ProgressFunc mOnProgress;
  ProgressFunc mOnUnpackProgress;
  MessageFunc mOnMessage;
  bool mError = false;
  bool mCurrentError = false;
  std::shared_ptr<AssetSystem::Output<std::string>> mDownloadText;
  std::shared_ptr<AssetSystem::Output<std::vector<uint8_t>>> mDownloadData;
  std::shared_ptr<AssetBundleList> mAssetBundleListSave;
  std::shared_ptr<std::vector<Entry>> mUsedListSave;
  std::shared_ptr<AssetSystem::RuntimePackageTools> mUnpackTool;
  std::optional<::AssetBundleSystem::FileCacheInfo> mFileCacheInfo;
  bool mExistTempPatchedList = false;
};

}  // namespace AssetBundleSystem
