/*
 * Carries a web request from the main thread to the HTTP thread and back. The setters fill a
 * shared Transfer; Send resolves the URL, hands the Transfer over and sets its onDone, which posts
 * the completion back to the main thread, where OnComplete copies the outcome into plain members.
 * sent_ closes the setters, so everything that shapes the request has to be set before Send. A
 * non-empty onDone marks a transfer prepared for the HTTP thread; a request refused in Send
 * completes through CompleteLater and never gets one.
 */
#include "engine/net/web_request.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "engine/core/clock.h"
#include "engine/core/main_thread.h"
#include "engine/net/http_thread_private.h"
#include "engine/net/web_source.h"
#include "engine/text/hex.h"

namespace vorta {
namespace {

// Raised in Send on the caller's thread and lowered in onDone on the thread that finishes the
// transfer, hence atomic.
std::atomic<int> g_transfersInFlight{0};

using net_detail::HttpThread;
using net_detail::Transfer;

// A plain string without a lock. Send copies it into the transfer, so a later change does not
// reach requests already sent.
std::string& ExtraCaSetting() {
  static std::string path;
  return path;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsToken(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
// would end before it.
bool IsHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Joins repeated fields in their stored order: two fields "a" and "b" of one name give "a, b". No
// match gives nullopt, which stays distinct from a field whose value is empty.
std::optional<std::string> Lookup(const WebRequest::Fields& fields, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : fields) {
    if (!EqualsNoCase(key, name)) continue;
    if (found)
      *found += ", " + value;
    else
      found = value;
  }
  return found;
}

const std::string& Empty() {
  static const std::string empty;
  return empty;
}

}  // namespace

std::string PublicKeyHex(std::span<const uint8_t> publicKey) {
  return text::ToHexString(publicKey, text::HexCase::Upper);
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_shared<WebRequest>(WebMethod::Get, std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
  return std::make_shared<WebRequest>(WebMethod::Head, std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, Fields fields) {
  auto r = std::make_shared<WebRequest>(WebMethod::Post, std::move(url));
  r->transfer_->body = Transfer::Body::Form;
  r->transfer_->formFields = std::move(fields);
  return r;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body,
                                             std::string contentType) {
  auto r = std::make_shared<WebRequest>(WebMethod::Post, std::move(url));
  r->transfer_->body = Transfer::Body::Raw;
  r->transfer_->rawBody = std::move(body);
  r->transfer_->rawContentType = std::move(contentType);
  return r;
}

std::shared_ptr<WebRequest> WebRequest::PostMultipart(std::string url,
                                                      std::vector<FormPart> parts) {
  auto r = std::make_shared<WebRequest>(WebMethod::Post, std::move(url));
  r->transfer_->body = Transfer::Body::Multipart;
  r->transfer_->parts = std::move(parts);
  return r;
}

WebRequest::WebRequest(WebMethod method, std::string url)
    : method_(method), url_(std::move(url)), transfer_(std::make_shared<Transfer>()) {
  transfer_->method = method;
}

// Dropping the last reference to a running request aborts it. The transfer is shared and may
// outlive this object; onDone holds only a weak pointer, so no completion reaches a destroyed
// request.
WebRequest::~WebRequest() {
  if (!transfer_->onDone || IsDone()) return;
  if (HttpThread::Alive()) {
    HttpThread::Instance().Abort(transfer_);
  } else {
    transfer_->abortRequested.store(true);  // the HTTP thread has already ended
  }
}

bool WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
  if (sent_ || !IsToken(name) || !IsHeaderValue(value)) return false;
  auto& headers = transfer_->requestHeaders;
  // Erasing before appending keeps at most one header per name: "accept" set after "Accept" leaves
  // a single entry, in the new spelling.
  std::erase_if(headers, [&](const auto& h) { return EqualsNoCase(h.first, name); });
  headers.emplace_back(name, value);
  return true;
}

std::optional<std::string> WebRequest::GetRequestHeader(std::string_view name) const {
  return Lookup(transfer_->requestHeaders, name);
}

void WebRequest::SetTimeout(double seconds) {
  // Zero, negative numbers and NaN all fail the comparison and are stored as 0, which means no
  // limit.
  if (!sent_) transfer_->timeoutSeconds = seconds > 0 ? seconds : 0;
}

double WebRequest::Timeout() const { return transfer_->timeoutSeconds; }

void WebRequest::SetTarget(std::shared_ptr<DownloadTarget> target) {
  if (!sent_) target_ = std::move(target);
}

void WebRequest::SetCertificateHook(CertificateHook hook) {
  if (!sent_) transfer_->certificateHook = std::move(hook);
}

void WebRequest::SetHttp10(bool on) {
  if (!sent_) transfer_->http10 = on;
}

bool WebRequest::Http10() const { return transfer_->http10; }

int WebRequest::TransfersInFlight() { return g_transfersInFlight.load(); }

uint64_t WebRequest::BodyBytesReceived() { return net_detail::BodyBytesReceived().load(); }

std::shared_ptr<WebRequest> WebRequest::Send() {
  // Needs a request owned by a shared_ptr; one on the stack cannot be sent.
  auto self = std::static_pointer_cast<WebRequest>(shared_from_this());
  if (sent_) return self;
  // Set before the source is checked, so a refused request also counts as sent and cannot be
  // changed or sent again.
  sent_ = true;
  if (!target_) target_ = std::make_shared<MemoryTarget>();
  WebSource source = ResolveWebSource(url_);
  if (source.kind == WebSource::Kind::Invalid) {
    // For an Invalid source, location holds the error text and not a place.
    CompleteLater(WebResult::NetworkFailure, source.location);
    return self;
  }
  Transfer& t = *transfer_;
  // Content types become header lines: one holding a line break would add headers of its own.
  bool typesOk = IsHeaderValue(t.rawContentType);
  for (const FormPart& part : t.parts) typesOk = typesOk && IsHeaderValue(part.contentType);
  if (!typesOk) {
    CompleteLater(WebResult::NetworkFailure, "Invalid content type");
    return self;
  }
  t.local = source.kind == WebSource::Kind::Local;
  // A local file travels as a URL too, rebuilt from the resolved path so that characters such as
  // '#' or '%' in a file name are escaped.
  t.url = t.local ? FileUrlForPath(source.location) : source.location;
  if (t.local) t.localPath = source.location;
  t.target = target_;
  t.extraCaFile = ExtraCaSetting();
  // The request owns the transfer and the transfer owns onDone, so a strong pointer here would
  // close a cycle and keep a dropped request alive.
  std::weak_ptr<WebRequest> weak = self;
  t.onDone = [weak](const std::shared_ptr<Transfer>& done) {
    g_transfersInFlight.fetch_sub(1);
    {
      // The flag changes under the mutex that WaitBlocking holds while testing it, so the signal
      // cannot fall between its test and its wait.
      std::lock_guard lock(done->finishedMutex);
      done->finished = true;
    }
    done->finishedSignal.notify_all();
    PostToMainThread([weak] {
      if (auto request = weak.lock()) request->Complete();
    });
  };
  // Counted before Start, because onDone may run on the other thread before Start returns and
  // would take the count below zero.
  g_transfersInFlight.fetch_add(1);
  HttpThread::Instance().Start(transfer_);
  return self;
}

// Posts the completion so that it never happens inside Send. The outcome goes into the transfer
// because OnComplete reads it from there, just as for a request that really ran.
void WebRequest::CompleteLater(WebResult result, std::string error) {
  transfer_->result.result = result;
  transfer_->result.error = std::move(error);
  std::weak_ptr<WebRequest> weak = std::static_pointer_cast<WebRequest>(shared_from_this());
  PostToMainThread([weak] {
    if (auto request = weak.lock()) request->Complete();
  });
}

void WebRequest::Abort() {
  if (IsDone()) return;
  // An unsent request has nothing running and completes here at once. One handed over is left to
  // the HTTP thread to end. One refused in Send matches neither branch and keeps the failure
  // already posted for it.
  if (!sent_) {
    sent_ = true;
    transfer_->result.result = WebResult::Aborted;
    transfer_->result.error = "Request aborted";
    Complete();
  } else if (transfer_->onDone && HttpThread::Alive()) {
    HttpThread::Instance().Abort(transfer_);
  }
}

bool WebRequest::WaitBlocking(double seconds) {
  VORTA_ASSERT_MAIN_THREAD("WebRequest::WaitBlocking");
  if (IsDone()) return true;
  if (!sent_) return false;
  // Completed before reaching the HTTP thread (a refused source): the result is already set.
  if (!transfer_->onDone) {
    Complete();
    return true;
  }
  const double deadline = Clock::RealTime() + seconds;
  {
    // The finished flag is tested before the clock, so with zero or negative seconds a transfer
    // that has already finished still counts as a success.
    std::unique_lock lock(transfer_->finishedMutex);
    // Short slices, so a clock moved by hand (tests) is seen as well as the real one.
    while (!transfer_->finished && Clock::RealTime() < deadline) {
      transfer_->finishedSignal.wait_for(lock, std::chrono::milliseconds(5));
    }
    if (!transfer_->finished) {
      // onDone takes this same mutex, so it has to be free before the transfer is told to end.
      lock.unlock();
      Abort();
      return false;
    }
  }
  // The task posted by onDone is still queued and calls Complete again if the request lives, so
  // Complete has to tolerate a second call.
  Complete();
  return true;
}

void WebRequest::Dispose() {
  Abort();
  // From here on Bytes and Text return the empty string. A transfer still running holds its own
  // reference to the target.
  target_.reset();
}

void WebRequest::OnComplete() {
  const net_detail::TransferResult& r = transfer_->result;
  result_ = r.result;
  status_ = r.status;
  bodyComplete_ = r.bodyComplete;
  error_ = r.error;
  responseHeaders_ = r.headers;
  received_ = transfer_->received.load();
  contentLength_ = transfer_->contentLength.load();
  // Only the transfer's reference goes; target_ keeps the body readable through Bytes and Text.
  transfer_->target.reset();
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
  return Lookup(responseHeaders_, name);
}

const std::string& WebRequest::Bytes() const {
  auto* memory = dynamic_cast<const MemoryTarget*>(target_.get());
  // Before completion the HTTP thread may still be filling the target, so callers get the empty
  // string and not a half-written one. The reference returned lives only as long as the target.
  return memory && IsDone() ? memory->data() : Empty();
}

const std::string& WebRequest::Text() const {
  auto* memory = dynamic_cast<const MemoryTarget*>(target_.get());
  return memory && IsDone() ? memory->text() : Empty();
}

// With 250 of 1000 bytes the result is 0.25. An unknown length gives 0 until the body is complete,
// and the cap at 1 covers a body longer than announced.
float WebRequest::DownloadProgress() const {
  if (IsDone() && bodyComplete_) return 1.0f;
  uint64_t received = DownloadedBytes();
  int64_t length = IsDone() ? contentLength_ : transfer_->contentLength.load();
  if (length <= 0) return 0.0f;
  return static_cast<float>(std::min(1.0, static_cast<double>(received) / length));
}

uint64_t WebRequest::DownloadedBytes() const {
  return IsDone() ? received_ : transfer_->received.load();
}

void WebRequest::SetExtraCaFile(std::string path) { ExtraCaSetting() = std::move(path); }

const std::string& WebRequest::ExtraCaFile() { return ExtraCaSetting(); }

}  // namespace vorta
