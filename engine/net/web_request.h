#pragma once
// A web request: GET, HEAD or POST of a server URL (http, https) or a local source (file://,
// a plain path, the shipped-folder form; see web_source.h), run on the one HTTP thread.
//
// Use on the main thread: make it, set headers, time-out and target, Send(), then yield it from
// a frame task (it is an Operation) or poll IsDone(). It completes on the main thread, in a
// later frame than Send(); until then only the live figures (DownloadProgress,
// DownloadedBytes) change. Server certificates are always verified against the system's CA
// store plus the optional extra CA file; a certificate hook may refuse a key on top of that.
// Redirects are followed (at most 10, to http and https only). Requests are shared objects:
// make them through the factories below or std::make_shared.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/net/download_target.h"
#include "engine/net/web_types.h"
#include "engine/tasks/operation.h"

namespace vorta {

namespace net_detail {
struct Transfer;
}

class WebRequest : public Operation {
 public:
  VORTA_OBJECT_TYPE("Vorta.WebRequest")
  using Fields = std::vector<std::pair<std::string, std::string>>;

  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Head(std::string url);
  // POST of form fields, sent as application/x-www-form-urlencoded.
  static std::shared_ptr<WebRequest> Post(std::string url, Fields fields);
  // POST of a raw body; contentType may be empty (then only a Content-Type request header
  // names it). A content type holding CR, LF or NUL (here or in a form part) fails the request
  // at Send.
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body,
                                          std::string contentType);
  // POST of a multipart form (plain fields and file parts).
  static std::shared_ptr<WebRequest> PostMultipart(std::string url, std::vector<FormPart> parts);

  WebRequest(WebMethod method, std::string url);
  ~WebRequest() override;

  // Before Send. SetRequestHeader refuses (false) a name that is not an HTTP token or a value
  // holding CR, LF or NUL; a later value replaces an earlier one of the same name.
  bool SetRequestHeader(const std::string& name, const std::string& value);
  std::optional<std::string> GetRequestHeader(std::string_view name) const;
  // Seconds for the whole request; 0 (the default) waits without limit.
  void SetTimeout(double seconds);
  double Timeout() const;
  // Where the body goes; a MemoryTarget unless set.
  void SetTarget(std::shared_ptr<DownloadTarget> target);
  const std::shared_ptr<DownloadTarget>& Target() const { return target_; }
  void SetCertificateHook(CertificateHook hook);
  // Sends the request as HTTP/1.0 instead of the default version (HTTP/1.1).
  void SetHttp10(bool on);
  bool Http10() const;

  // Starts the request; a second call does nothing. Returns this request, to yield on.
  std::shared_ptr<WebRequest> Send();
  // Stops a running request; it completes as Aborted in a later frame (at once when it was
  // never sent). A file target's partial file is removed.
  void Abort();
  // Aborts when running and lets go of the target.
  void Dispose();
  // Main thread, after Send: blocks until this request alone has finished, then completes it
  // at once (true), or gives up after `seconds` of Clock::RealTime(), aborts it and returns
  // false. Other completions and frame tasks do not run during the wait.
  bool WaitBlocking(double seconds);

  const std::string& Url() const { return url_; }
  WebMethod Method() const { return method_; }
  bool IsSent() const { return sent_; }

  // Results, valid once done.
  WebResult Result() const { return result_; }
  bool IsOk() const { return result_ == WebResult::Ok; }
  long ResponseCode() const { return status_; }
  // Empty when the request succeeded.
  const std::string& Error() const { return error_; }
  // A response header by name, letter case ignored; repeated headers are joined with ", ".
  std::optional<std::string> GetResponseHeader(std::string_view name) const;
  const Fields& ResponseHeaders() const { return responseHeaders_; }
  // The memory target's bytes and text; empty for other targets.
  const std::string& Bytes() const;
  const std::string& Text() const;

  // Live while running. Progress is received / Content-Length, or 0 without a length until
  // the whole body has arrived, then 1. Bytes are counted as received, before any decoding.
  float DownloadProgress() const;
  uint64_t DownloadedBytes() const;

  // An extra CA file (PEM) trusted on top of the system's store by requests sent afterwards.
  static void SetExtraCaFile(std::string path);
  static const std::string& ExtraCaFile();
  // Requests handed to the HTTP thread that it has not finished yet (any thread). Tests on a
  // manual clock hold the clock while a request travels, so no time-out passes in transit.
  static int TransfersInFlight();
  // Body bytes all requests of the process have received so far (any thread): lets tests on a
  // manual clock wait until bytes a peer sent have reached the client.
  static uint64_t BodyBytesReceived();

 protected:
  void OnComplete() override;

 private:
  void CompleteLater(WebResult result, std::string error);

  WebMethod method_;
  std::string url_;
  std::shared_ptr<DownloadTarget> target_;
  // The request as the HTTP thread sees it; filled here until Send, then read-only.
  std::shared_ptr<net_detail::Transfer> transfer_;
  bool sent_ = false;

  WebResult result_ = WebResult::InProgress;
  long status_ = 0;
  bool bodyComplete_ = false;
  uint64_t received_ = 0;
  int64_t contentLength_ = -1;
  std::string error_;
  Fields responseHeaders_;
};

}  // namespace vorta
