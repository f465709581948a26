#pragma once
// RMSWebLoad: a background downloader of content files. Each queued request streams its body
// on the HTTP thread into "<persistent>/<asset>.zfp" while the received bytes are counted; then,
// one request at a time and in queue order, a task on CoroutineMgr unpacks the file pack into
// the persistent data folder (BaseData, PatchData) or moves the bundle to its ".vorta3d" name
// (Assets). The caller announces the total with AddLoadSize and polls IsEnd once per frame.
//
// Any failure (transfer, HTTP status, file, unpack, a pack whose head is invalid) marks the
// whole downloader failed: the next poll drops every request, deletes the files they left,
// raises LoadDataError as the version state and answers true; no callback runs.
//
// Threads: WebRequestLoad, IsEnd, the progress reads and ClearAll run on the main thread, and so
// do the callbacks. The HTTP thread feeds each request's body target; what both sides touch
// (the byte counter, the counts of running and complete downloads, a request's state and its
// abandoned mark) is atomic or under the request's lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/schedulers/coroutine_mgr.h"
#include "app/singletons/singleton.h"
#include "engine/core/threading.h"
#include "engine/net/download_target.h"
#include "engine/net/web_request.h"
#include "engine/tasks/enumerator.h"

enum class ERequestType : int32_t { None = 0, Loading = 1, LoadEnd = 2, DeCompress = 3, End = 4 };

enum class ELoadFromType : int32_t { BaseData = 0, PatchData = 1, Assets = 2 };

// One queued download. Shared with the HTTP thread's body target while its transfer runs.
class RequestState : public std::enable_shared_from_this<RequestState> {
 public:
  // (load type, file name, downloaded, unpacked)
  using Callback = std::function<void(ELoadFromType, const std::string&, bool, bool)>;

  RequestState(ELoadFromType loadtype, std::string fileName, std::string assetName,
               Callback callback);

  // Main thread: the unpack task (see RMSWebLoad).
  vorta::Enumerator DeCompress();
  // Main thread: aborts the transfer and closes its file, which stays only when complete.
  void Clear();
  // Main thread: Clear, then deletes the download file, complete or not.
  void Abandon();

  ERequestType State() const { return mNowtype.load(std::memory_order_acquire); }

  std::atomic<ERequestType> mNowtype{ERequestType::Loading};
  ELoadFromType mLoadtype;
  // The current read of the body (HTTP thread).
  std::vector<uint8_t> mBufferRead;
  std::shared_ptr<vorta::WebRequest> mRequest;
  std::string mLoadPath;
  std::string mSavePath;
  // The download file: a temporary name, renamed to mSavePath once the body is complete.
  std::shared_ptr<vorta::FileTarget> mSaveStream;
  // Restarted at the first piece of the body; mLoadMilliseconds is its reading at the end.
  vorta::Stopwatch mStopwatch;
  int64_t mLoadMilliseconds = 0;
  std::string mFileName;
  std::string mAssetName;
  Callback mCallback;

 private:
  class Body;
  friend class Body;

  // Starts the transfer (WebRequestLoad).
  void Send();
  // HTTP thread, through Body.
  bool Receive(const char* data, size_t size);
  bool Finish(bool commit, std::string_view contentType);
  // Main thread: the request has completed.
  void OnRequestDone();

  std::mutex mLock;
  bool mAbandoned = false;  // under mLock
  bool mStarted = false;    // under mLock: the first piece of the body arrived
  friend class RMSWebLoad;
};

class RMSWebLoad : public Singleton<RMSWebLoad> {
 public:
  static constexpr int BUFFER_SIZE = 10240;

  RMSWebLoad();

  // Queues one download and starts its request (main thread).
  void WebRequestLoad(ELoadFromType usetype, std::string filename, std::string assetname,
                      RequestState::Callback callback);
  void AddLoadSize(int64_t size);
  // The per-frame poll: true when everything is done or the downloader failed.
  bool IsEnd();
  float LoadProgress() const;
  float DecompressProgress() const;
  // mAllLoadSize and mLoadingSize in MiB, one decimal.
  std::string AllLoadSzie() const;
  std::string LoadingSize() const;
  float AllDecompressSize() const { return mAllDecompressSize.load(); }
  float DecompressingSize() const { return mDecompressingSize.load(); }
  // Drops every request (aborting its transfer and deleting its download file), stops a
  // running unpack task and zeroes the five counters. mIsAddEnd stays.
  void ClearAll();

  bool IsDeCompress() const { return mIsDeCompress; }
  bool IsLoadError() const { return mIsLoadError.load(); }
  std::string ErrorMsg() const;

  void OnDestoryInst() override;
  // Drops the instance (stopping its unpack task) and puts every static back (tests).
  static void ResetStatics();

  static inline std::list<std::shared_ptr<RequestState>> mRequestList;
  static inline bool mIsAddEnd = false;
  static inline std::atomic<int32_t> mLoadCount{0};
  static inline int64_t mAllLoadSize = 0;
  static inline std::atomic<int64_t> mLoadingSize{0};
  static inline std::atomic<float> mAllDecompressSize{0.0f};
  static inline std::atomic<float> mDecompressingSize{0.0f};

 private:
  friend class RequestState;
  // Aborts and deletes every request and zeroes the counters.
  static void DropRequests();
  // Marks the downloader failed, keeping the first failure's text.
  void Fail(std::string message);
  // The end of a request's unpack task: removes it, counts it and calls its callback.
  void Unpacked(const std::shared_ptr<RequestState>& request);

  bool mIsDeCompress = false;
  std::atomic<bool> mIsLoadError{false};
  mutable std::mutex mErrorLock;
  std::string mErrorMsg;
  CoroutineMgr::CoroutineEx mCoroutine;
};
