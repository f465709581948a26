// The front's start-up tasks: the bundle list check, the Loader's initialisation from the
// list, the start-up collections and the list worker.
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/debug_log/d.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/file_cache_info.h"
#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "engine/assets/resources.h"
#include "engine/core/threading.h"
#include "engine/io/files.h"

using AssetBundleSystem::AssetBundleList;
using AssetSystem::Settings;
using Kestrune::Common::SingleThreadWorker;

namespace {

constexpr int32_t kDigestBufferChars = 4096;

double Seconds(const vorta::Stopwatch& sw) {
  // Dividing by a double keeps the fraction: 1500 ms gives 1.5, not 1.
  return static_cast<double>(sw.ElapsedMilliseconds()) / 1000.0;
}

std::string BundleFolderFile(std::string_view name) {
  return Settings::Combine(Settings::Get(eVarFlag::AssetBundleFilesPath), name);
}

// Gives null when the file can't be turned into a list, so callers test the pointer rather than
// catch an error.
std::shared_ptr<AssetBundleList> ReadList(const std::string& path) {
  std::optional<AssetBundleList> read =
      AssetSystem::GImpl::FromJsonFormatTxtFile<AssetBundleList>(std::optional<std::string>(path));
  if (!read) return nullptr;
  return std::make_shared<AssetBundleList>(std::move(*read));
}

SingleThreadWorker::ErrorHandler ReportWorkerError() {
  // The handler captures nothing, so it can still run after the coroutine that queued the task is
  // gone. Rethrowing is how the message is got out of an exception_ptr.
  return [](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      D::LogError(std::string(e.what()) + "\n");
    } catch (...) {
      D::LogError(std::string("unknown error in the list worker\n"));
    }
  };
}

}  // namespace

// One list read or write handed to the worker. The worker fills `list` before its signal is
// set (release); the main thread reads it after seeing the signal (acquire). CloseThread sets
// `abandoned` for a job the worker may never take.
struct AssetBundleLoader::ListJob {
  std::shared_ptr<AssetBundleList> list;
  SingleThreadWorker::Signal signal;
  std::atomic<bool> abandoned{false};

  // True for success, failure and abandonment alike, so that a waiting coroutine can't hang.
  // Waiters must test signal->Done() afterwards to learn whether the work succeeded.
  bool Ended() const {
    return signal->Done() || signal->Failed() || abandoned.load(std::memory_order_acquire);
  }
};

namespace {

vorta::Enumerator ReadListOnWorker(std::shared_ptr<AssetBundleLoader::ListJob> job,
                                   std::string path);
vorta::Enumerator WriteListOnWorker(std::shared_ptr<AssetBundleList> list, std::string path);

std::function<void(const std::string&)> StoreDigest(AssetBundleLoader::Loader* loader) {
  // Holds a plain pointer, so the Loader must outlive the digest task that calls this.
  return [loader](const std::string& digest) { loader->LocalListMD5 = digest; };
}

AssetBundleLoader::ListCallback StoreList(std::shared_ptr<AssetBundleList>& slot) {
  // Captures the slot by reference; it is used with members of the front, which must therefore
  // outlive the load. A null list is stored too and overwrites what the slot held.
  return [&slot](std::shared_ptr<AssetBundleList> list) { slot = std::move(list); };
}

}  // namespace

bool AssetBundleLoader::bManifestListExists() const {
  return vorta::io::FileExists(BundleFolderFile(Settings::MANIFEST_JSON));
}

vorta::Enumerator AssetBundleLoader::InitThread() {
  Settings::Log("Loader: InitThread");
  // A worker that is already running is kept, so a repeated call doesn't disturb its queue.
  if (!mThread) mThread = std::make_unique<SingleThreadWorker>(SingleThreadWorker::WAIT_PERIOD);
  co_return;
}

// The order matters: the worker is stopped first, then the pending job is marked abandoned, and
// the yield gives a waiting LoadList or SaveList a frame to notice before the collection runs.
vorta::Enumerator AssetBundleLoader::CloseThread() {
  if (mThread) {
    mThread->Stop(false);
    mThread.reset();
  }
  // Stop drops a routine the worker has not taken; its wait ends here.
  if (mListJob) {
    // The waiting coroutine has its own reference to the job, so it can still read this flag after
    // mListJob is reset.
    mListJob->abandoned.store(true, std::memory_order_release);
    mListJob.reset();
  }
  co_yield nullptr;
  Settings::GC();
  Settings::Log("Loader: StopThread");
}

// Reads a list directly when off the main thread, and otherwise hands the read to the worker and
// polls once per frame. A missing file ends the routine without calling completed, so the target
// slot keeps its old value; the other failures call it with null.
vorta::Enumerator AssetBundleLoader::LoadList(std::string path, ListCallback completed) {
  if (!vorta::io::FileExists(path)) {
    Settings::LogError("LoadList file not exit, file:" + path);
    co_return;
  }
  if (!Settings::IsMainThread()) {
    std::shared_ptr<AssetBundleList> read = ReadList(path);
    if (completed) completed(std::move(read));
    co_return;
  }
  if (!mThread) {
    Settings::LogError("LoadList has no list worker, file:" + path);
    if (completed) completed(nullptr);
    co_return;
  }
  std::shared_ptr<ListJob> job = std::make_shared<ListJob>();
  // The routine shares ownership of the job, so the worker can write its result even if this
  // coroutine has been destroyed.
  job->signal = mThread->StartEnumTask(ReadListOnWorker(job, path), ReportWorkerError());
  mListJob = job;
  while (!job->Ended()) co_yield nullptr;
  // CloseThread may have cleared mListJob, or a later request replaced it, so only this call's own
  // job is removed.
  if (mListJob == job) mListJob.reset();
  if (!job->signal->Done()) {
    Settings::LogError("LoadList did not finish, file:" + path);
    if (completed) completed(nullptr);
    co_return;
  }
  std::shared_ptr<AssetBundleList> read = std::move(job->list);
  if (completed) completed(std::move(read));
}

// Follows the same two routes as LoadList, but reports failure only in the log. The worker writes
// the caller's list itself, not a copy, so the list must not be changed until this routine ends.
vorta::Enumerator AssetBundleLoader::SaveList(std::string path,
                                              std::shared_ptr<AssetBundleList> list) {
  if (!list) co_return;
  if (!Settings::IsMainThread()) {
    AssetSystem::GImpl::ToJsonFormatTxtFile(std::optional<std::string>(path), *list);
    co_return;
  }
  if (!mThread) {
    Settings::LogError("SaveList has no list worker, file:" + path);
    co_return;
  }
  std::shared_ptr<ListJob> job = std::make_shared<ListJob>();
  job->signal = mThread->StartEnumTask(WriteListOnWorker(list, path), ReportWorkerError());
  mListJob = job;
  while (!job->Ended()) co_yield nullptr;
  if (mListJob == job) mListJob.reset();
  if (!job->signal->Done()) Settings::LogError("SaveList did not finish, file:" + path);
}

// Not a coroutine: the hook is checked when this is called, and the hook's own task is returned.
// Without a hook the caller gets a task that does nothing, so its sequence goes on to the next
// step.
vorta::Enumerator AssetBundleLoader::DownloadFromStreamingAssets(
    std::string fileFolder, std::string fileName, bool decompress,
    std::function<void()> decompressCompleted, std::optional<std::string> saveAs) {
  const std::string target = saveAs ? *saveAs : fileName;
  if (!Settings::CopyFromShipped) {
    Settings::LogError("CopyFromShipped is not bound: " + fileName);
    return Settings::NoAction();
  }
  return Settings::CopyFromShipped(fileFolder, fileName, decompress, std::move(decompressCompleted),
                                   target);
}

vorta::Enumerator AssetBundleLoader::DigestFirstList() {
  if (!firstLoadList) {
    // A list that was not read never compares equal with the server's digest.
    mLoader->LocalListMD5.reset();
    co_return;
  }
  vorta::Enumerator digest = AssetBundleSystem::FileCacheInfo::GetMD5Async(
      *firstLoadList, StoreDigest(mLoader.get()), kDigestBufferChars);
  co_yield std::move(digest);
}

// Fills one of two lists. With a local manifest, firstLoadList is read and digested. Without one,
// the shipped manifest is copied first: into streamingAssetsList when settingStreamingAssetsList
// is true, otherwise into firstLoadList, which is then digested. Both lists are cleared at the
// start because a failed LoadList may leave its slot untouched.
vorta::Enumerator AssetBundleLoader::CheckManifest(bool settingStreamingAssetsList) {
  firstLoadList.reset();
  streamingAssetsList.reset();
  PrepareLoader();
  // Taken once, so that the worker is opened and closed under the same condition. Off the main
  // thread LoadList reads directly and needs no worker.
  const bool onMain = Settings::IsMainThread();
  if (onMain) {
    vorta::Enumerator init = InitThread();
    co_yield std::move(init);
  }
  const std::string folder = Settings::Get(eVarFlag::AssetBundleFilesPath);
  if (bManifestListExists()) {
    vorta::Enumerator load =
        LoadList(BundleFolderFile(Settings::MANIFEST_JSON), StoreList(firstLoadList));
    co_yield std::move(load);
    vorta::Enumerator digest = DigestFirstList();
    co_yield std::move(digest);
  } else {
    Settings::BuildHashFolder(folder);
    if (settingStreamingAssetsList) {
      // Saving under the temporary name leaves the real manifest absent, so this copy doesn't make
      // bManifestListExists true.
      const std::string saveAs(Settings::TEMP_MANIFEST_NAME);
      vorta::Enumerator copy = DownloadFromStreamingAssets(
          folder, std::string(Settings::MANIFEST_JSON), false, nullptr, saveAs);
      co_yield std::move(copy);
      vorta::Enumerator load = LoadList(BundleFolderFile(saveAs), StoreList(streamingAssetsList));
      co_yield std::move(load);
    } else {
      // Set before the copy starts, so it stays true even when the copy or the read fails.
      FirstDownload = true;
      const std::string name(Settings::MANIFEST_JSON);
      vorta::Enumerator copy = DownloadFromStreamingAssets(folder, name, false, nullptr, name);
      co_yield std::move(copy);
      vorta::Enumerator load = LoadList(BundleFolderFile(name), StoreList(firstLoadList));
      co_yield std::move(load);
      vorta::Enumerator digest = DigestFirstList();
      co_yield std::move(digest);
    }
  }
  if (onMain) {
    vorta::Enumerator close = CloseThread();
    co_yield std::move(close);
  }
}

// Done is false for the whole run, which keeps FindRuntimeMonitor from handing over records
// meanwhile. It becomes true at the end even without a Loader, so it means finished, not
// succeeded.
vorta::Enumerator AssetBundleLoader::InitializeData(bool ignoreNewItem) {
  Done = false;
  const vorta::Stopwatch sw;
  Settings::Log("Loader: Initialize Begin t:{0}", Seconds(sw));
  Loader* loader = Need("InitializeData");
  if (loader) {
    vorta::Enumerator init = loader->Initialize(streamingAssetsList, ignoreNewItem);
    co_yield std::move(init);
    Settings::Log("Loader: Initialize Finish t:{0}", Seconds(sw));
    // Runs only after Initialize has completed, since the map is built from what that step set up.
    BuildNameMap();
  }
  Settings::Log("Loader: Finished t:{0}", Seconds(sw));
  Done = true;
}

// Drops the start-up lists and maps before the first collection, then collects four times with a
// frame between passes to spread the cost. CheckManifest's results are gone afterwards, so
// InitializeData has to run before this.
vorta::Enumerator AssetBundleLoader::InitializeGC() {
  firstLoadList.reset();
  streamingAssetsList.reset();
  localList.reset();
  streamingAssetsListDic = InfoMap();
  localListDic = InfoMap();
  pathRef.reset();
  for (int i = 0; i < 4; ++i) {
    Settings::GC();
    co_yield nullptr;
  }
}

namespace {

vorta::Enumerator ReadListOnWorker(std::shared_ptr<AssetBundleLoader::ListJob> job,
                                   std::string path) {
  job->list = ReadList(path);
  co_return;
}

vorta::Enumerator WriteListOnWorker(std::shared_ptr<AssetBundleList> list, std::string path) {
  // The routine's own shared pointer keeps the list alive until the write is over, even if the
  // waiting coroutine is gone.
  AssetSystem::GImpl::ToJsonFormatTxtFile(std::optional<std::string>(path), *list);
  co_return;
}

}  // namespace
