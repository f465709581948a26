/*
 * Limits how many downloads run at once and runs each as a coroutine on the behaviour the caller
 * names. A public call only builds a waiting routine; once started, it polls the shared list until
 * there is room and then starts the real download, whose Slot enters the list. The slot leaves the
 * list before the caller's completion runs, or at the latest when the routine ends or is dropped.
 * The list has no lock, so all of this must happen on one thread.
 */
#include "resources/vl_download_pool.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/log/engine_log.h"
#include "engine/text/format.h"

namespace VL {
namespace {

// The token the pool makes when the caller gives none.
class PoolToken {
 public:
  PoolToken() = default;
};

}  // namespace

// One download's entry in NowDownloadList: listed when made, given back once, by Leave or when
// the routine that holds it is dropped.
class DownloadPool::Slot {
 public:
  // The constructor doesn't check the limit; WaitForSlot has done so just before.
  explicit Slot(Token token) : token_(std::move(token)) { NowDownloadList.push_back(token_); }
  ~Slot() { Leave(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  void Leave() {
    if (!held_) return;
    held_ = false;
    // Only one entry is erased, so two downloads sharing a token still count as two. The token may
    // be missing if ResetStatics cleared the list meanwhile.
    auto it = std::find(NowDownloadList.begin(), NowDownloadList.end(), token_);
    if (it != NowDownloadList.end()) NowDownloadList.erase(it);
  }

 private:
  Token token_;
  bool held_ = true;
};

// The limit is read anew at each check, so a changed value affects waiting downloads but doesn't
// stop running ones.
vorta::Enumerator DownloadPool::WaitForSlot(Token state, vorta::Ref<vorta::Behaviour> behaviour,
                                            std::string url,
                                            std::function<vorta::Enumerator(Token)> routine) {
  while (static_cast<int32_t>(NowDownloadList.size()) >= MaxDownload) co_yield nullptr;
  if (!state) state = std::make_shared<PoolToken>();
  // Checked after the wait, since the behaviour may have gone while the download queued.
  if (!behaviour) {
    vorta::EngineLog::Error(vorta::text::Format("{0} has no behaviour to run on", url));
    co_return;
  }
  // The routine's first step runs here and takes the slot before the next waiter looks.
  behaviour->StartTask(routine(std::move(state)));
}

vorta::Enumerator DownloadPool::Download(Token state, vorta::Ref<vorta::Behaviour> behaviour,
                                         std::string url, CompleteCallback completion,
                                         FailCallback failure, ProgressCallback progress,
                                         int32_t reTryCount) {
  // The callbacks are copied into the lambda because the download starts only later, when the
  // caller's arguments may be gone.
  return WaitForSlot(std::move(state), std::move(behaviour), url,
                     [url, completion = std::move(completion), failure = std::move(failure),
                      progress = std::move(progress), reTryCount](Token token) {
                       return DownloadRoutine(std::move(token), url, completion, failure, progress,
                                              reTryCount);
                     });
}

vorta::Enumerator DownloadPool::DownloadToFile(Token state, vorta::Ref<vorta::Behaviour> behaviour,
                                               std::string url, std::string savePath,
                                               CompleteCallback completion, FailCallback failure,
                                               FileProgressCallback progress, int32_t reTryCount) {
  return WaitForSlot(
      std::move(state), std::move(behaviour), url,
      [url, savePath = std::move(savePath), completion = std::move(completion),
       failure = std::move(failure), progress = std::move(progress), reTryCount](Token token) {
        return DownloadToFileRoutine(std::move(token), url, savePath, completion, failure, progress,
                                     reTryCount);
      });
}

vorta::Enumerator DownloadPool::DownloadRoutine(Token state, std::string url,
                                                CompleteCallback completion, FailCallback failure,
                                                ProgressCallback progress, int32_t reTryCount) {
  // The slot is shared between this routine and the wrapped completion, so either can free it.
  // Being local to the coroutine, it is also released when the coroutine is destroyed midway.
  auto slot = std::make_shared<Slot>(state);
  ProgressCallback forward;
  if (progress) forward = [progress](RequestPtr request) { progress(request); };
  auto loop =
      VLWebRequest::LoopRequestGet(state, std::move(url), LeavingFirst(slot, std::move(completion)),
                                   std::move(failure), std::move(forward), reTryCount);
  co_yield std::move(loop);
  // This frees the slot after a failed download, whose completion never ran; after a success it
  // does nothing.
  slot->Leave();
}

vorta::Enumerator DownloadPool::DownloadToFileRoutine(
    Token state, std::string url, std::string savePath, CompleteCallback completion,
    FailCallback failure, FileProgressCallback progress, int32_t reTryCount) {
  auto slot = std::make_shared<Slot>(state);
  FileProgressCallback forward;
  if (progress) forward = [progress](RequestPtr request, Token token) { progress(request, token); };
  auto loop = VLWebRequest::DownloadFile(state, std::move(url), std::move(savePath),
                                         LeavingFirst(slot, std::move(completion)),
                                         std::move(failure), std::move(forward), reTryCount);
  co_yield std::move(loop);
  // Needed for the failure case, as in DownloadRoutine.
  slot->Leave();
}

// Wraps the completion so that a caller who starts another download from it finds the slot already
// free.
CompleteCallback DownloadPool::LeavingFirst(std::shared_ptr<Slot> slot,
                                            CompleteCallback completion) {
  return [slot = std::move(slot), completion = std::move(completion)](RequestPtr request,
                                                                      Token token) {
    slot->Leave();
    if (completion) completion(request, token);
  };
}

// Running downloads are not stopped; they merely cease to count towards the limit.
void DownloadPool::ResetStatics() {
  NowDownloadList.clear();
  MaxDownload = 20;
}

}  // namespace VL
