#pragma once
// Internal to engine/net. The HTTP thread: one libcurl multi handle that runs every transfer.
// The main thread fills a Transfer, hands it over with Start and may ask for Abort; the HTTP
// thread feeds the target, fills the result and calls onDone once (on the HTTP thread), unless
// the process is shutting down.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/net/download_target.h"
#include "engine/net/web_types.h"

namespace vorta::net_detail {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TransferResult {
  WebResult result = WebResult::InProgress;
  long status = 0;
  bool bodyComplete = false;
  std::string error;
  std::string statusLine;
  HeaderList headers;
};

struct Transfer {
  enum class Body { None, Raw, Form, Multipart };

  // Input, written before Start and read-only afterwards.
  std::string url;  // a curl URL: http(s) or file
  bool local = false;
  std::string localPath;
  WebMethod method = WebMethod::Get;
  HeaderList requestHeaders;
  Body body = Body::None;
  std::string rawBody;
  std::string rawContentType;
  HeaderList formFields;
  std::vector<FormPart> parts;
  double timeoutSeconds = 0;
  bool http10 = false;
  std::string extraCaFile;
  CertificateHook certificateHook;
  std::shared_ptr<DownloadTarget> target;
  std::function<void(const std::shared_ptr<Transfer>&)> onDone;

  // Live, read by the main thread while the transfer runs.
  std::atomic<uint64_t> received{0};
  std::atomic<int64_t> contentLength{-1};  // -1 unknown
  std::atomic<bool> abortRequested{false};

  // Written by the HTTP thread before onDone.
  TransferResult result;

  // Set under finishedMutex by onDone's wrapper, for a main thread blocked on this transfer.
  std::mutex finishedMutex;
  std::condition_variable finishedSignal;
  bool finished = false;

  // HTTP thread only.
  void* easy = nullptr;
  void* headerList = nullptr;
  void* mime = nullptr;
  bool lengthQueried = false;
  bool targetFailed = false;
  std::string targetThrew;  // what the target raised, when it did
  bool hookRefused = false;
  std::string encodedForm;
  char errorBuffer[256] = {};
};

class HttpThread {
 public:
  static HttpThread& Instance();
  // False once the instance has been destroyed at exit: a request still alive then (held by a
  // task or object torn down later) must not reach it.
  static bool Alive();
  ~HttpThread();
  HttpThread(const HttpThread&) = delete;
  HttpThread& operator=(const HttpThread&) = delete;

  void Start(std::shared_ptr<Transfer> transfer);
  void Abort(std::shared_ptr<Transfer> transfer);

 private:
  HttpThread();
  struct Command {
    bool abort;
    std::shared_ptr<Transfer> transfer;
  };
  void Run();
  void Begin(const std::shared_ptr<Transfer>& t);
  void Complete(Transfer* t, int curlCode);
  void Finish(const std::shared_ptr<Transfer>& t);
  void Release(Transfer* t);

  void* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<Command> commands_;
  bool stop_ = false;
  std::unordered_map<Transfer*, std::shared_ptr<Transfer>> active_;
  std::thread thread_;
};

// Body bytes every transfer of the process has received (any thread).
std::atomic<uint64_t>& BodyBytesReceived();

}  // namespace vorta::net_detail
