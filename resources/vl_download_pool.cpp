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

vorta::Enumerator DownloadPool::WaitForSlot(Token state, vorta::Ref<vorta::Behaviour> behaviour,
                                            std::string url,
                                            std::function<vorta::Enumerator(Token)> routine) {
  while (static_cast<int32_t>(NowDownloadList.size()) >= MaxDownload) co_yield nullptr;
  if (!state) state = std::make_shared<PoolToken>();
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
  NowDownloadList.push_back(state);
  ProgressCallback forward;
  if (progress) forward = [progress](RequestPtr request) { progress(request); };
  auto loop =
      VLWebRequest::LoopRequestGet(state, std::move(url), LeavingFirst(std::move(completion)),
                                   std::move(failure), std::move(forward), reTryCount);
  co_yield std::move(loop);
  Leave(state);
}

vorta::Enumerator DownloadPool::DownloadToFileRoutine(
    Token state, std::string url, std::string savePath, CompleteCallback completion,
    FailCallback failure, FileProgressCallback progress, int32_t reTryCount) {
  NowDownloadList.push_back(state);
  FileProgressCallback forward;
  if (progress) forward = [progress](RequestPtr request, Token token) { progress(request, token); };
  auto loop = VLWebRequest::DownloadFile(state, std::move(url), std::move(savePath),
                                         LeavingFirst(std::move(completion)), std::move(failure),
                                         std::move(forward), reTryCount);
  co_yield std::move(loop);
  Leave(state);
}

CompleteCallback DownloadPool::LeavingFirst(CompleteCallback completion) {
  return [completion = std::move(completion)](RequestPtr request, Token token) {
    Leave(token);
    if (completion) completion(request, token);
  };
}

void DownloadPool::Leave(const Token& state) {
  auto it = std::find(NowDownloadList.begin(), NowDownloadList.end(), state);
  if (it != NowDownloadList.end()) NowDownloadList.erase(it);
}

void DownloadPool::ResetStatics() {
  NowDownloadList.clear();
  MaxDownload = 20;
}

}  // namespace VL
