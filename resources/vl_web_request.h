#pragma once
// VL: small HTTP utilities of their own (nothing else in the client calls them). VLWebRequest
// runs one GET into memory or into a file, with a size query first, and a retry loop around it;
// DownloadPool (vl_download_pool.h) bounds how many loops run at once; VortaPath
// (vl_vorta_path.h) builds paths under the application data folder. Every operation is a
// frame task on the main thread, every callback runs there, and every log line goes to the
// engine log directly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/net/web_request.h"
#include "engine/tasks/enumerator.h"

namespace VL {

using RequestPtr = std::shared_ptr<vorta::WebRequest>;
// A caller's token for one download, handed back to its callbacks; compared by identity.
using Token = std::shared_ptr<void>;

// The looping forms' callbacks: (request, token); the request is null when none was made.
using CompleteCallback = std::function<void(RequestPtr, Token)>;
using FailCallback = std::function<void(RequestPtr, Token)>;
// Once per frame while a request runs and once more when it succeeds.
using ProgressCallback = std::function<void(RequestPtr)>;
using FileProgressCallback = std::function<void(RequestPtr, Token)>;
// The single attempts' callbacks.
using RequestCallback = std::function<void(RequestPtr)>;

class VLWebRequest {
 public:
  static constexpr int32_t DEFAULT_TRY_COUNT = 1000;
  // Seconds of the size query, and the least of a GET.
  static constexpr int64_t MIN_TIMEOUT_SECONDS = 10;
  // A GET may take one second per this many bytes of the announced size.
  static constexpr int64_t BYTES_PER_SECOND = 10240;

  // In-memory GET with up to tryCount attempts. The failure callback runs in the last attempt
  // when it fails; when the loop ends without success otherwise (size queries failed, no
  // attempt), it runs once at the end, with the last request or none.
  static vorta::Enumerator LoopRequestGet(Token state, std::string url, CompleteCallback completion,
                                          FailCallback failure, ProgressCallback progress,
                                          int32_t tryCount = DEFAULT_TRY_COUNT);
  // The same into the file savePath (through a temporary name; a failure leaves the old file).
  static vorta::Enumerator DownloadFile(Token state, std::string url, std::string savePath,
                                        CompleteCallback completion, FailCallback failure,
                                        FileProgressCallback progress,
                                        int32_t tryCount = DEFAULT_TRY_COUNT);

  // One attempt: the size query, then the GET with a time-out of max(10, size / 10240)
  // seconds. A failed size query ends it with neither callback.
  static vorta::Enumerator RequestGet(std::string url, RequestCallback completion,
                                      RequestCallback failure, RequestCallback progress);
  static vorta::Enumerator DownloadFile(std::string url, std::string savePath,
                                        RequestCallback completion, RequestCallback failure,
                                        RequestCallback progress);

  // HEAD with a 10 s time-out: "Content-Length" (0 when absent or malformed), or -1 when the
  // query fails.
  static vorta::Enumerator GetFileSize(std::string url, std::function<void(int64_t)> callback);

 private:
  static vorta::Enumerator Loop(Token state, std::string url, std::optional<std::string> savePath,
                                CompleteCallback completion, FailCallback failure,
                                FileProgressCallback progress, int32_t tryCount);
  static vorta::Enumerator Attempt(std::string url, std::optional<std::string> savePath,
                                   RequestCallback completion, RequestCallback failure,
                                   RequestCallback progress);
};

}  // namespace VL

namespace artifact::resources {

// A "Content-Length" value: a decimal of up to 63 bits, blanks around it allowed; anything
// else (absent, empty, signed, not a number, too large) reads as 0.
int64_t ParseContentLength(const std::optional<std::string>& value);

}  // namespace artifact::resources
