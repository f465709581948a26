/*
 * Runs HTTP GETs as coroutines that give control back between frames. The looping forms go through
 * Loop, which yields one Attempt after another; the single forms start an Attempt directly. An
 * Attempt first yields GetFileSize, derives its time-out from the answer, then polls the GET to
 * its end. Nothing is returned up this chain: results travel through callbacks into shared state,
 * a size for Attempt and a LoopOutcome for Loop.
 */
#include "resources/vl_web_request.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "engine/log/engine_log.h"
#include "engine/net/download_target.h"
#include "engine/text/format.h"

namespace artifact::resources {

int64_t ParseContentLength(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::string_view text = *value;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars accepts a minus sign for a signed type, so the first character must be a digit:
  // "-5" gives 0.
  if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  int64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  // from_chars stops at the first non-digit without an error, so the end is checked too: "12abc"
  // gives 0, as does a number beyond int64_t.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return length;
}

}  // namespace artifact::resources

namespace VL {
namespace {

// Releases the request when the attempt ends, however it ends.
class Release {
 public:
  explicit Release(RequestPtr request) : request_(std::move(request)) {}
  // Runs at co_return, on an exception and when a suspended coroutine is destroyed, since the
  // guard lives in the coroutine's frame. A callback that keeps the request therefore holds a
  // disposed one once the attempt has ended.
  ~Release() {
    if (request_) request_->Dispose();
  }
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;

 private:
  RequestPtr request_;
};

const char* ErrorKind(const vorta::WebRequest& request) {
  switch (request.Result()) {
    case vorta::WebResult::HttpError: return "isHttpError";
    case vorta::WebResult::NetworkFailure: return "isNetworkError";
    default: return "unknowError";
  }
}

// What the attempts of one loop have seen.
class LoopOutcome {
 public:
  LoopOutcome() = default;
  bool complete = false;
  bool failureCalled = false;
  RequestPtr lastRequest;
};

}  // namespace

vorta::Enumerator VLWebRequest::LoopRequestGet(Token state, std::string url,
                                               CompleteCallback completion, FailCallback failure,
                                               ProgressCallback progress, int32_t tryCount) {
  FileProgressCallback forward;
  // An empty progress stays empty: wrapping it regardless would make the later null tests pass and
  // then call an empty function.
  if (progress) {
    forward = [progress = std::move(progress)](RequestPtr request, Token) { progress(request); };
  }
  return Loop(std::move(state), std::move(url), std::nullopt, std::move(completion),
              std::move(failure), std::move(forward), tryCount);
}

vorta::Enumerator VLWebRequest::DownloadFile(Token state, std::string url, std::string savePath,
                                             CompleteCallback completion, FailCallback failure,
                                             FileProgressCallback progress, int32_t tryCount) {
  return Loop(std::move(state), std::move(url), std::move(savePath), std::move(completion),
              std::move(failure), std::move(progress), tryCount);
}

vorta::Enumerator VLWebRequest::RequestGet(std::string url, RequestCallback completion,
                                           RequestCallback failure, RequestCallback progress) {
  return Attempt(std::move(url), std::nullopt, std::move(completion), std::move(failure),
                 std::move(progress));
}

vorta::Enumerator VLWebRequest::DownloadFile(std::string url, std::string savePath,
                                             RequestCallback completion, RequestCallback failure,
                                             RequestCallback progress) {
  return Attempt(std::move(url), std::move(savePath), std::move(completion), std::move(failure),
                 std::move(progress));
}

vorta::Enumerator VLWebRequest::Loop(Token state, std::string url,
                                     std::optional<std::string> savePath,
                                     CompleteCallback completion, FailCallback failure,
                                     FileProgressCallback progress, int32_t tryCount) {
  if (!completion || !failure) {
    vorta::EngineLog::Error(vorta::text::Format("{0} no callback event !!", url));
    co_return;
  }
  // Shared with the callbacks, which run inside the yielded attempt and report back to the loop
  // through it.
  auto outcome = std::make_shared<LoopOutcome>();
  for (int32_t i = 0; i < tryCount; ++i) {
    // Within the loop only the last attempt calls failure: with tryCount 3, failures at i = 0 and
    // 1 just record the request, and i = 2 reports it.
    const bool last = i + 1 == tryCount;
    RequestCallback done = [outcome, completion, state](RequestPtr request) {
      outcome->complete = true;
      completion(request, state);
    };
    RequestCallback failed = [outcome, failure, state, last](RequestPtr request) {
      outcome->lastRequest = request;
      if (!last) return;
      outcome->failureCalled = true;
      failure(request, state);
    };
    RequestCallback step;
    if (progress) {
      step = [progress, state](RequestPtr request) { progress(request, state); };
    }
    auto attempt = Attempt(url, savePath, std::move(done), std::move(failed), std::move(step));
    co_yield std::move(attempt);
    if (outcome->complete) co_return;
    // Follows every unsuccessful attempt, the last included, so a failure reported after the loop
    // comes a second later still.
    vorta::WaitSeconds pause(1.0);
    co_yield pause;
    vorta::EngineLog::Warning(vorta::text::Format("{0} ReDownload Count {1}", url, i + 1));
  }
  // Every attempt ended without success and none reported it: the caller still hears of it.
  if (!outcome->failureCalled) failure(outcome->lastRequest, state);
}

vorta::Enumerator VLWebRequest::Attempt(std::string url, std::optional<std::string> savePath,
                                        RequestCallback completion, RequestCallback failure,
                                        RequestCallback progress) {
  // -1 means no size is known, whether the query failed or never reported. 0 is a valid answer and
  // goes on to the GET.
  auto size = std::make_shared<int64_t>(-1);
  auto query = GetFileSize(url, [size](int64_t value) { *size = value; });
  co_yield std::move(query);
  if (*size == -1) co_return;

  RequestPtr request = vorta::WebRequest::Get(url);
  Release release(request);
  // Integer division, then the floor: 1048576 bytes give 102 seconds, while 50000 bytes give 4 and
  // are raised to 10. A size of 0 also gets 10.
  request->SetTimeout(static_cast<double>(std::max(MIN_TIMEOUT_SECONDS, *size / BYTES_PER_SECOND)));
  if (savePath) request->SetTarget(std::make_shared<vorta::FileTarget>(*savePath));
  request->Send();
  while (!request->IsDone()) {
    if (progress) progress(request);
    co_yield nullptr;
  }
  if (!request->IsOk() || !request->Error().empty()) {
    // Called before co_return lets the guard dispose of the request, so the callback can still
    // read it.
    if (failure) failure(request);
    vorta::EngineLog::Error(vorta::text::Format("{0} errorType = {1}, errStr = {2}, errCode = {3} ",
                                                url, ErrorKind(*request), request->Error(),
                                                static_cast<int64_t>(request->ResponseCode())));
    co_return;
  }
  // The polling loop stops calling progress once the request is done, so this call shows it the
  // finished state.
  if (progress) progress(request);
  if (!completion) {
    vorta::EngineLog::Error(vorta::text::Format("{0} cbComplete = null", url));
  } else if (!request->Target()) {
    vorta::EngineLog::Error(vorta::text::Format("{0} downloadHandler = null", url));
  } else {
    completion(request);
  }
}

vorta::Enumerator VLWebRequest::GetFileSize(std::string url,
                                            std::function<void(int64_t)> callback) {
  RequestPtr request = vorta::WebRequest::Head(url);
  Release release(request);
  request->SetTimeout(static_cast<double>(MIN_TIMEOUT_SECONDS));
  request->Send();
  std::shared_ptr<vorta::Operation> sent = request;
  co_yield std::move(sent);
  if (!request->IsOk()) {
    vorta::EngineLog::Error(
        vorta::text::Format("Error While Getting Length: {0} , url: {1} ", request->Error(), url));
    // Attempt takes -1 as its signal to stop; a missing or malformed length gives 0 below instead.
    if (callback) callback(-1);
    co_return;
  }
  const int64_t length =
      artifact::resources::ParseContentLength(request->GetResponseHeader("Content-Length"));
  if (callback) callback(length);
}

}  // namespace VL
