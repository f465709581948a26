/*
 * Fetches content files over HTTP, writes them to disk and unpacks them one at a time.
 * WebRequestLoad queues a request and sends it; its Body feeds the pieces to Receive on the HTTP
 * thread, and Finish publishes LoadEnd. IsEnd, polled on the main thread, starts DeCompress for a
 * request in that state, and Unpacked removes it and calls back. Failures from either thread meet
 * in Fail, and the next poll with requests still queued acts on them. The queue and counters are
 * static, so they outlive the instance.
 */
#include "resources/rms_web_load.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "app/compression/compress_manager.h"
#include "app/debug_log/d.h"
#include "app/filepack/low_memory_unpack.h"
#include "engine/core/platform.h"
#include "engine/io/binary_reader.h"
#include "engine/io/files.h"
#include "engine/io/stream.h"
#include "engine/text/format.h"
#include "engine/types/errors.h"
#include "resources/rms.h"
#include "resources/rms_global.h"

namespace {

constexpr double kBytesPerMiB = 1048576.0;

// The name depends on the asset name alone and has the same extension for all load types, so
// requests queued together need different asset names or they would write to one file.
std::string DownloadPath(const std::string& assetName) {
  return vorta::Platform::PersistentDataFolder() + "/" + assetName +
         std::string(RMSGlobal::ZFP_FORMA);
}

std::string UrlFor(ELoadFromType type, const std::string& assetName) {
  switch (type) {
    case ELoadFromType::BaseData:
      return RMSGlobal::GetBasePackageUrl(assetName + std::string(RMSGlobal::ZFP_FORMA));
    case ELoadFromType::PatchData:
      return RMSGlobal::GetPatchDataUrl(assetName + std::string(RMSGlobal::ZFP_FORMA));
    // Assets leaves the switch for the server URL below, the one case that uses
    // RESOURCES_EXTENSION.
    case ELoadFromType::Assets: break;
  }
  return RMSGlobal::GetServerUrl(assetName + std::string(RMSGlobal::RESOURCES_EXTENSION));
}

// A failed exchange reloads seen, so the sum is redone from the current value and no update is
// lost. If seen is 2 and another thread stores 3 first, the next round writes 4 when adding 1.
void AddFloat(std::atomic<float>& counter, float value) {
  float seen = counter.load();
  while (!counter.compare_exchange_weak(seen, seen + value)) {
  }
}

}  // namespace

// The body target of one request: hands the HTTP thread's pieces to its request.
class RequestState::Body final : public vorta::DownloadTarget {
 public:
  // Holding the request strongly keeps its buffer, lock and file alive for a piece still arriving
  // after the queue has dropped it.
  explicit Body(std::shared_ptr<RequestState> owner) : owner_(std::move(owner)) {}
  bool Receive(const char* data, size_t size) override {
    if (owner_->Receive(data, size)) return true;
    error_ = owner_->mSaveStream->error();
    // A refusal without a stream error comes from the abandoned mark, so this text stands in for
    // it.
    if (error_.empty()) error_ = "Download abandoned";
    return false;
  }
  bool Finish(bool commit, std::string_view contentType) override {
    if (owner_->Finish(commit, contentType)) return true;
    error_ = owner_->mSaveStream->error();
    if (error_.empty()) error_ = "Download abandoned";
    return false;
  }

 private:
  std::shared_ptr<RequestState> owner_;
};

// Members initialise in declaration order: both paths read assetName before mAssetName moves from
// it, and mSaveStream needs the finished mSavePath. Reordering the fields in the class would break
// this.
RequestState::RequestState(ELoadFromType loadtype, std::string fileName, std::string assetName,
                           Callback callback)
    : mLoadtype(loadtype),
      mBufferRead(RMSWebLoad::BUFFER_SIZE),
      mLoadPath(UrlFor(loadtype, assetName)),
      mSavePath(DownloadPath(assetName)),
      mSaveStream(std::make_shared<vorta::FileTarget>(mSavePath)),
      mFileName(std::move(fileName)),
      mAssetName(std::move(assetName)),
      mCallback(std::move(callback)) {}

// Separate from the constructor because shared_from_this needs a shared_ptr that already owns the
// object.
void RequestState::Send() {
  mRequest = vorta::WebRequest::Get(mLoadPath);
  if (strncasecmp(mLoadPath.c_str(), "https", 5) == 0) mRequest->SetHttp10(true);
  mRequest->SetTarget(std::make_shared<Body>(shared_from_this()));
  // A weak pointer, so the completion does not keep a dropped request alive and does nothing if it
  // fires after the request is gone.
  std::weak_ptr<RequestState> weak = shared_from_this();
  mRequest->AddCompletion([weak](vorta::Operation&) {
    if (auto self = weak.lock()) self->OnRequestDone();
  });
  mRequest->Send();
}

bool RequestState::Receive(const char* data, size_t size) {
  std::lock_guard lock(mLock);
  if (mAbandoned) return false;
  if (!mStarted) {
    mStarted = true;
    mStopwatch.Restart();
  }
  // The body in reads of at most BUFFER_SIZE bytes, each counted as it is written.
  while (size > 0) {
    // A piece of 25000 bytes is written as 10240, 10240 and 4520. The bytes are added to the total
    // shared by all requests before the write, so a failed write has been counted too.
    const size_t n = std::min(size, mBufferRead.size());
    std::memcpy(mBufferRead.data(), data, n);
    RMSWebLoad::mLoadingSize.fetch_add(static_cast<int64_t>(n));
    if (!mSaveStream->Receive(reinterpret_cast<const char*>(mBufferRead.data()), n)) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool RequestState::Finish(bool commit, std::string_view contentType) {
  std::lock_guard lock(mLock);
  // A discard that was asked for returns true, as it went as requested; only an abandoned request
  // reports false.
  if (mAbandoned || !commit) {
    mSaveStream->Finish(false, contentType);
    return !mAbandoned;
  }
  // An empty body never reaches Receive, so the stopwatch is started here to give a valid reading.
  if (!mStarted) mStopwatch.Restart();
  if (!mSaveStream->Finish(true, contentType)) return false;
  D::Log("End Load : " + mFileName);
  // Written before the release store below, so a thread that sees LoadEnd through State() also
  // sees this value.
  mLoadMilliseconds = mStopwatch.ElapsedMilliseconds();
  // Published once the file is complete, closed and at its name.
  mNowtype.store(ERequestType::LoadEnd, std::memory_order_release);
  RMSWebLoad::mLoadCount.fetch_sub(1);
  // Counts files, not bytes: each finished download adds one to the divisor of DecompressProgress.
  AddFloat(RMSWebLoad::mAllDecompressSize, 1.0f);
  return true;
}

// Success needs nothing here because Finish has already published it, and an abandoned request is
// not reported as a failure.
void RequestState::OnRequestDone() {
  if (mRequest == nullptr || mRequest->IsOk()) return;
  {
    std::lock_guard lock(mLock);
    if (mAbandoned) return;
  }
  if (RMSWebLoad::IsExist()) RMSWebLoad::Inst().Fail(mLoadPath + ": " + mRequest->Error());
}

void RequestState::Clear() {
  {
    std::lock_guard lock(mLock);
    // A transfer finishing on the HTTP thread now keeps nothing.
    if (State() == ERequestType::Loading) mAbandoned = true;
  }
  if (mRequest) {
    mRequest->Dispose();
    mRequest.reset();
  }
}

void RequestState::Abandon() {
  {
    std::lock_guard lock(mLock);
    mAbandoned = true;
  }
  Clear();
  // Never called now; the transfer may hold this request a little longer on the HTTP thread,
  // which must not be where the caller's callback is destroyed.
  mCallback = nullptr;
  std::string error;
  if (!vorta::io::DeleteFile(mSavePath, &error)) D::LogError(error);
}

vorta::Enumerator RequestState::DeCompress() {
  // Keeps the request alive across the yields, and still after Unpacked has erased it from the
  // queue.
  std::shared_ptr<RequestState> self = shared_from_this();
  if (mLoadtype == ELoadFromType::Assets) {
    auto copy = CompressManager::Inst().Decompress(
        mSavePath,
        RMSGlobal::GetSaveDataPath(mAssetName + std::string(RMSGlobal::RESOURCES_EXTENSION)),
        eCompress::Dont);
    co_yield std::move(copy);
  } else {
    std::string error;
    auto file = vorta::FileStream::OpenRead(mSavePath, &error);
    // The exception ends the task with an error, which the handler given in IsEnd passes on to
    // Fail.
    if (!file) throw vorta::IoError(error);
    vorta::BinaryReader reader(*file);
    // The unpacker reports 0 once it has read a valid head and table; a bad head ends it
    // without a report.
    auto headRead = std::make_shared<bool>(false);
    auto unpack = Extensions::LowMemoryUnpack::Unpack(
        vorta::Platform::PersistentDataFolder(), reader,
        [](std::string source, std::string target) {
          return CompressManager::Inst().Decompress(source, target, eCompress::LZ4);
        },
        [headRead](float) { *headRead = true; });
    co_yield std::move(unpack);
    // Closed before Unpacked deletes the download file.
    file->Close();
    if (!*headRead) {
      // Returns without Unpacked, so the request stays queued and mIsDeCompress stays set; the
      // next IsEnd sees the error and clears both.
      RMSWebLoad::Inst().Fail("Wrong format : " + mFileName);
      co_return;
    }
  }
  D::Log("DeCompress End : " + mAssetName);
  RMSWebLoad::Inst().Unpacked(self);
}

RMSWebLoad::RMSWebLoad() { mLoadCount.store(0); }

void RMSWebLoad::WebRequestLoad(ELoadFromType usetype, std::string filename, std::string assetname,
                                RequestState::Callback callback) {
  D::Log("Add Loading : " + assetname);
  auto request = std::make_shared<RequestState>(usetype, std::move(filename), std::move(assetname),
                                                std::move(callback));
  // Counted and listed before Send, since the transfer may finish on the HTTP thread and lower the
  // count right away.
  mLoadCount.fetch_add(1);
  mRequestList.push_back(request);
  request->Send();
}

void RMSWebLoad::AddLoadSize(int64_t size) { mAllLoadSize += size; }

// The first call also marks the total as announced, which lets LoadProgress leave zero. An empty
// queue is tested before the error, so it ends the poll without raising LoadDataError.
bool RMSWebLoad::IsEnd() {
  mIsAddEnd = true;
  if (mRequestList.empty()) {
    ClearAll();
    return true;
  }
  if (mIsLoadError.load()) {
    ClearAll();
    RMS::SetVersionState(EVersionState::LoadDataError);
    D::LogError(ErrorMsg());
    return true;
  }
  if (mIsDeCompress) return false;
  for (const auto& request : mRequestList) {
    // Skips requests still loading: if the first is unfinished and the second is complete, the
    // second is unpacked first.
    if (request->State() != ERequestType::LoadEnd) continue;
    // Set before the task starts, so a task that finishes at once can clear it without being
    // overwritten. The break below also matters then, as Unpacked may have erased the current list
    // entry.
    mIsDeCompress = true;
    std::weak_ptr<RequestState> weak = request;
    mCoroutine = CoroutineMgr::StartCoroutineEx(
        request->DeCompress(),
        [weak](CoroutineMgr::CoroutineEx ended, CoroutineMgr::CrNotifyKind kind) {
          if (kind != CoroutineMgr::CrNotifyKind::nkError || !IsExist()) return;
          auto self = weak.lock();
          Inst().Fail((self ? self->mFileName + ": " : std::string()) + ended.error());
        });
    break;
  }
  return false;
}

void RMSWebLoad::Unpacked(const std::shared_ptr<RequestState>& request) {
  auto it = std::find(mRequestList.begin(), mRequestList.end(), request);
  if (it == mRequestList.end()) return;  // dropped meanwhile
  // Called from here, so it is destroyed here too (see Abandon).
  RequestState::Callback callback = std::move(request->mCallback);
  request->mCallback = nullptr;
  request->Clear();
  request->mNowtype.store(ERequestType::End, std::memory_order_release);
  // The erase is harmless to the reference parameter because DeCompress passes its own pointer,
  // not the list's.
  mRequestList.erase(it);
  mIsDeCompress = false;
  AddFloat(mDecompressingSize, 1.0f);
  std::string error;
  if (!vorta::io::DeleteFile(request->mSavePath, &error)) D::LogError(error);
  // Called last, when the queue and flags are settled, so the callback may queue another download.
  if (callback) callback(request->mLoadtype, request->mFileName, true, true);
}

float RMSWebLoad::LoadProgress() const {
  if (!mIsAddEnd || mAllLoadSize == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(mLoadingSize.load()) /
                            static_cast<double>(mAllLoadSize));
}

// Unpacked files over downloaded files: one of three gives about 0.33, and the value can drop when
// another download completes.
float RMSWebLoad::DecompressProgress() const {
  const float all = mAllDecompressSize.load();
  if (all == 0.0f) return 0.0f;
  return mDecompressingSize.load() / all;
}

std::string RMSWebLoad::AllLoadSzie() const {
  // For example, 1572864 bytes give "1.5".
  return vorta::text::Format("{0:F1}", static_cast<double>(mAllLoadSize) / kBytesPerMiB);
}

std::string RMSWebLoad::LoadingSize() const {
  return vorta::text::Format("{0:F1}", static_cast<double>(mLoadingSize.load()) / kBytesPerMiB);
}

void RMSWebLoad::ClearAll() {
  // Stopped before the requests are dropped, so the unpack task no longer works on a file that
  // Abandon deletes.
  mCoroutine.Stop();
  mIsDeCompress = false;
  DropRequests();
}

void RMSWebLoad::DropRequests() {
  while (!mRequestList.empty()) {
    std::shared_ptr<RequestState> request = mRequestList.front();
    mRequestList.pop_front();
    request->Abandon();
  }
  mLoadCount.store(0);
  mAllLoadSize = 0;
  mLoadingSize.store(0);
  mAllDecompressSize.store(0.0f);
  mDecompressingSize.store(0.0f);
}

// Test and store share one lock, so of two threads failing together the first keeps its text, and
// the flag is raised only once the text is in place.
void RMSWebLoad::Fail(std::string message) {
  std::lock_guard lock(mErrorLock);
  if (mIsLoadError.load()) return;
  mErrorMsg = std::move(message);
  mIsLoadError.store(true);
}

std::string RMSWebLoad::ErrorMsg() const {
  std::lock_guard lock(mErrorLock);
  return mErrorMsg;
}

void RMSWebLoad::OnDestoryInst() {
  mCoroutine.Stop();
  mIsDeCompress = false;
}

void RMSWebLoad::ResetStatics() {
  // The instance goes first, so its unpack task is stopped before the queue is emptied.
  DestroyInst();
  DropRequests();
  mIsAddEnd = false;
}
