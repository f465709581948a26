// Downloader::OnDownloadAssetBundles: loose bundle files, one at a time.
#include <algorithm>
#include <memory>
#include <utility>

#include "engine/io/safe_name.h"
#include "patch/download_size_sink.h"
#include "patch/downloader.h"

namespace AssetBundleSystem {

using artifact::patch::DownloadSizeSink;
using AssetSystem::DownloadUtil;
using AssetSystem::RuntimePackageTools;
using AssetSystem::Settings;

namespace {

// What the callbacks of one batch's files share.
class LooseBatch {
 public:
  // Held by shared_ptr in the callbacks, so they and the loop see the same values however long a
  // callback lives.
  explicit LooseBatch(int64_t base) : reportBase(base) {}
  int64_t reportBase;  // added to every size report of the batch
  int64_t downloadBytes = 0;
  // Answer for the file in progress. One field is enough because the files are fetched one after
  // another.
  RuntimePackageTools::AssetUsedResult result = RuntimePackageTools::AssetUsedResult::NotUsed;
};

}  // namespace

// Negative counts are raised to 0 first, since -1 cast to uint64_t would be reported as
// 18446744073709551615.
void Downloader::UpdateDownSize(int64_t bytes) const {
  if (DownloadSizeSink* sink = DownloadSizeSink::Current()) {
    sink->UPdateDownSize(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)));
  }
}

// Fetches the files in order and stops at the first failure; files finished before it stay
// recorded. The parameters are taken by value because the coroutine outlives the call expression,
// and references to temporaries would dangle after the first suspension.
vorta::Enumerator Downloader::OnDownloadAssetBundles(
    std::shared_ptr<RuntimePackageTools> unpackTool, std::string webFolder, std::string fileFolder,
    std::vector<Entry> toDownload, bool, bool showNotice) {
  using AssetUsedResult = RuntimePackageTools::AssetUsedResult;
  mDownloadBytesAll = 0;
  for (const Entry& info : toDownload) mDownloadBytesAll += info->FileLength();
  // The counter restarts here, which is why callers copy it into size_report_base_ before they
  // start a batch.
  mDownloadBytes = 0;
  // Taken at once, so a batch stopped part-way leaves no offset behind for the next one.
  auto batch = std::make_shared<LooseBatch>(std::exchange(size_report_base_, 0));
  if (!DownloadSizeSink::Current()) {
    Settings::LogWarning("Downloader: no download-size sink; download progress dropped");
  }

  // Asks again on each resumption until the tool agrees to start.
  if (unpackTool) {
    while (!unpackTool->StartUnpack()) co_yield nullptr;
  }
  if (showNotice) {
    vorta::Enumerator notice = NoticeDownload(mDownloadBytesAll, {});
    co_yield std::move(notice);
  }
  CancelDownloadChecked = true;
  const bool checkFiles = Settings::GetBool(eBoolVarFlag::CheckDownloadFiles);

  for (const Entry& info : toDownload) {
    const std::string fileName = info->FileName().value_or("");
    if (!vorta::io::IsSafeRelativeName(fileName)) {
      // Refused like a file that failed: nothing is fetched or written under that name.
      Settings::LogError("Loose download of {0} refused: FileName \"{1}\" is not a safe name",
                         info->Name(), fileName);
      Message(eDownloadMessage::DownloadFileError);
      State = DownloaderState::DownloadError;
      co_return;
    }
    std::string savename = Settings::CombineHash("", fileName);
    std::string path = Settings::Combine(fileFolder, savename);
    // Cleared per file, or a Used answer for the previous file would decide where this one is
    // recorded.
    batch->result = AssetUsedResult::NotUsed;
    if (unpackTool) {
      batch->result = unpackTool->CheckFileUsed(*info, fileFolder, path, savename);
      // Such a file is passed over without being fetched or recorded here.
      if (batch->result == AssetUsedResult::UsedAndChecked) continue;
    }

    DownloadUtil::CheckFileFunc onCheckFile;
    if (checkFiles) {
      // Download hands over the staged file, which replaces `path` only when it matches.
      onCheckFile = [md5 = info->MD5().value_or("")](const std::string& staged,
                                                     DownloadUtil::CheckAnswerFunc answer) {
        return DownloadUtil::ChecMD5(staged, std::move(answer), md5);
      };
    }
    DownloadUtil::FileProgressFunc onProgress = [this, batch](const std::string& name,
                                                              float progress, int64_t bytes) {
      // mDownloadBytes covers finished files and `bytes` the current one. With base 300, 40
      // finished and 10 so far, 350 is reported. The member is not advanced here, because repeated
      // callbacks would count the same bytes twice.
      batch->downloadBytes = mDownloadBytes + bytes;
      UpdateDownSize(batch->reportBase + batch->downloadBytes);
      Progress(name, progress);
    };
    DownloadUtil::CompletedFunc onCompleted =
        [this, batch, info, inUse = unpackTool != nullptr](eDownloadMessage msg) {
          Message(msg);
          // Recording waits for completion, so the save list gains no entry for a file that failed
          // to arrive.
          if (msg != eDownloadMessage::DownloadCompleted) return;
          // The new entry of an in-use file goes to a separate list, leaving its entry in the save
          // list untouched.
          if (inUse && batch->result == AssetUsedResult::Used) {
            mUsedListSave->push_back(info);
          } else if (mAssetBundleListSave) {
            mAssetBundleListSave->Dictionary()[info->Name()] = info;
          } else {
            Settings::LogError("Loose download of {0}: no save list to record it in", info->Name());
          }
        };
    vorta::Enumerator fetch = DownloadUtil::Download(
        webFolder, fileFolder, fileName, std::move(onCompleted), std::move(onProgress),
        std::move(onCheckFile), eDecompressMode::Decompress, [] {}, savename, true, true);
    co_yield std::move(fetch);
    // DownloadPackage looks for this State after the batch and ends its update.
    if (mCurrentError) {
      State = DownloaderState::DownloadError;
      co_return;
    }
    // The finished file now joins the base on which the next file's progress is counted.
    mDownloadBytes += info->CompressedFileLength();
    UpdateDownSize(batch->reportBase + mDownloadBytes);
  }
}

}  // namespace AssetBundleSystem
