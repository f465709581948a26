/*
 * Runs HTTP and local file transfers on one background thread around a libcurl multi handle. Other
 * threads only queue commands and wake the loop; the easy handles are created, driven and freed on
 * the HTTP thread. A transfer goes from Begin through the curl callbacks to Complete, which
 * classifies the outcome, and on to Finish, which frees the curl objects, closes the target and
 * calls onDone. active_ owns the transfers curl is working on, since curl itself holds raw
 * pointers to them. Aborts travel both as an atomic flag, seen by the callbacks, and as a queued
 * command.
 */
#include "engine/net/http_thread_private.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>

namespace vorta::net_detail {
namespace {

constexpr long kBufferSize = 256 * 1024;
constexpr long kMaxRedirects = 10;
constexpr double kMaxTimeoutSeconds = 1e9;

CURL* Easy(const Transfer* t) { return static_cast<CURL*>(t->easy); }

// Returns a copy because the header text it is given lies in curl's buffer, which is valid only
// during the callback.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

// A target is the caller's code: what it raises ends the transfer as a body error instead of
// unwinding through libcurl or ending the HTTP thread.
template <class Call>
bool CallTarget(Transfer* t, Call call) noexcept {
  try {
    return call(*t->target);
  } catch (const std::exception& e) {
    t->targetThrew = e.what();
  } catch (...) {
    t->targetThrew = "unknown error";
  }
  return false;
}

bool FinishTarget(Transfer* t, bool commit, std::string_view contentType) noexcept {
  return CallTarget(t, [&](DownloadTarget& target) { return target.Finish(commit, contentType); });
}

// The text of an exception takes precedence: a throw with "disk full" reads "Download target
// failed: disk full".
std::string TargetError(const Transfer* t) {
  return t->targetThrew.empty() ? t->target->error() : "Download target failed: " + t->targetThrew;
}

// Returning anything other than size makes curl end the transfer with CURLE_WRITE_ERROR. Both an
// abort and a refusing target do this, so targetFailed records the second case for Complete.
size_t OnBody(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Asked at the first body piece, when the headers of this response are in. OnHeader resets the
  // flag, so a redirect's length does not stand for the final one.
  if (!t->lengthQueried) {
    t->lengthQueried = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(Easy(t), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
      t->contentLength.store(length, std::memory_order_relaxed);
  }
  if (t->abortRequested.load(std::memory_order_relaxed)) return 0;
  if (!CallTarget(t, [&](DownloadTarget& target) { return target.Receive(data, size); })) {
    t->targetFailed = true;
    return 0;
  }
  // Counted only once the target has taken the bytes. Relaxed order is enough for a counter that
  // publishes no other data.
  t->received.fetch_add(size, std::memory_order_relaxed);
  BodyBytesReceived().fetch_add(size, std::memory_order_relaxed);
  return size;
}

size_t OnHeader(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size);
  // For "Content-Type: text/html" the first colon is at 12, giving the two trimmed halves; later
  // colons stay in the value. The blank line that ends the headers has no colon and is skipped.
  // Each path returns size, as a smaller count would fail the transfer.
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (an interim one, or the next hop of a redirect) starts afresh.
    t->result.headers.clear();
    t->result.statusLine = Trim(line);
    t->lengthQueried = false;
    return size;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    t->result.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  return size;
}

// Curl also calls this while no data arrives, so a stalled transfer notices an abort too. A
// nonzero return ends it with CURLE_ABORTED_BY_CALLBACK.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->abortRequested.load(std::memory_order_relaxed) ? 1 : 0;
}

// Adds the extra CA to the store of the context curl has prepared. A file that does not load fails
// the connection, so the request does not go on without the CA it asked for.
CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
  auto* t = static_cast<Transfer*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (X509_STORE_load_file(store, t->extraCaFile.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// After the connection is made and the standard checks have passed, before the request goes
// out: the certificate hook sees the leaf public key. A connection without TLS (a redirect to
// plain http) cannot pass a hook and is refused.
int OnConnected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  const curl_tlssessioninfo* info = nullptr;
  bool ok = false;
  // The internals pointer is an SSL* only for the OpenSSL backend, so the backend is checked
  // before the cast below.
  if (curl_easy_getinfo(Easy(t), CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
      info->backend == CURLSSLBACKEND_OPENSSL && info->internals) {
    // The get0 calls return borrowed pointers, so nothing is freed here.
    X509* leaf = SSL_get0_peer_certificate(static_cast<SSL*>(info->internals));
    const ASN1_BIT_STRING* key = leaf ? X509_get0_pubkey_bitstr(leaf) : nullptr;
    if (key) {
      try {
        ok = t->certificateHook(std::span<const uint8_t>(key->data, key->length));
      } catch (...) {
        // A hook that throws counts as a refusal; the exception must not unwind through curl's C
        // code.
        ok = false;
      }
    }
  }
  // A refusal and a progress abort give the same curl code; this flag lets Complete tell them
  // apart.
  if (!ok) t->hookRefused = true;
  return ok ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

std::string NetworkErrorText(const Transfer* t, CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "Cannot resolve destination host";
    case CURLE_COULDNT_CONNECT: return "Cannot connect to destination host";
    case CURLE_OPERATION_TIMEDOUT: return "Request timeout";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR: return "Failed to receive data";
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_READ_ERROR: return "Cannot read file";
    case CURLE_TOO_MANY_REDIRECTS: return "Redirect limit exceeded";
    case CURLE_UNSUPPORTED_PROTOCOL: return "Unsupported protocol";
    case CURLE_URL_MALFORMAT: return "Malformed URL";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
      return t->errorBuffer[0] ? std::string("Unable to complete SSL connection: ") + t->errorBuffer
                               : std::string("Unable to complete SSL connection");
    // Curl's error buffer holds details of this transfer and is preferred; the generic text for
    // the code is used when it is empty.
    default: return t->errorBuffer[0] ? std::string(t->errorBuffer) : curl_easy_strerror(code);
  }
}

// Returns the first match, ignoring ASCII case. The pointer refers into the list and is valid only
// until the list changes.
const std::string* FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return &value;
  return nullptr;
}

// Sets the method and, for a POST, the body; returns the header list with what that adds.
curl_slist* SetMethodAndBody(Transfer* t, curl_slist* headers) {
  CURL* easy = Easy(t);
  switch (t->method) {
    case WebMethod::Get: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    case WebMethod::Head: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
    case WebMethod::Post: {
      // A header name with a colon and no value removes the header: curl then does not announce
      // larger bodies and wait for the server's go-ahead.
      headers = curl_slist_append(headers, "Expect:");
      bool typed = FindHeader(t->requestHeaders, "Content-Type") != nullptr;
      if (t->body == Transfer::Body::Multipart) {
        curl_mime* mime = curl_mime_init(easy);
        for (const FormPart& part : t->parts) {
          curl_mimepart* p = curl_mime_addpart(mime);
          curl_mime_name(p, part.name.c_str());
          curl_mime_data(p, part.data.data(), part.data.size());
          // A part with a file name gets a generic binary type when none is given; a plain field
          // is sent without a type unless it has one.
          if (!part.fileName.empty()) {
            curl_mime_filename(p, part.fileName.c_str());
            curl_mime_type(p, part.contentType.empty() ? "application/octet-stream"
                                                       : part.contentType.c_str());
          } else if (!part.contentType.empty()) {
            curl_mime_type(p, part.contentType.c_str());
          }
        }
        // Kept on the transfer because curl does not take ownership; Release frees it.
        t->mime = mime;
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
      } else {
        const std::string* payload = &t->rawBody;
        std::string type = t->rawContentType;
        if (t->body == Transfer::Body::Form) {
          for (const auto& [name, value] : t->formFields) {
            // Escaping keeps separators inside values apart from real ones: the field "a b" with
            // value "1&2" becomes a%20b=1%262, and the next field is joined with a bare &.
            char* n = curl_easy_escape(easy, name.data(), static_cast<int>(name.size()));
            char* v = curl_easy_escape(easy, value.data(), static_cast<int>(value.size()));
            if (!t->encodedForm.empty()) t->encodedForm.push_back('&');
            t->encodedForm.append(n).append("=").append(v);
            curl_free(n);
            curl_free(v);
          }
          payload = &t->encodedForm;
          type = "application/x-www-form-urlencoded";
        }
        // A Content-Type among the caller's own headers wins; adding another would send it twice.
        if (!typed && !type.empty())
          headers = curl_slist_append(headers, ("Content-Type: " + type).c_str());
        // The explicit size lets the body contain zero bytes, which would otherwise end it early.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(payload->size()));
        // Curl does not copy this data. It points into rawBody or encodedForm, both members of the
        // transfer, and they must stay unchanged until the handle is released.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload->data());
      }
      break;
    }
  }
  return headers;
}

}  // namespace

std::atomic<uint64_t>& BodyBytesReceived() {
  static std::atomic<uint64_t> total{0};
  return total;
}

namespace {
// Kept outside the instance so that Alive can still be asked after the singleton is destroyed.
std::atomic<bool> g_destroyed{false};
}

HttpThread& HttpThread::Instance() {
  static HttpThread instance;
  return instance;
}

bool HttpThread::Alive() { return !g_destroyed.load(); }

HttpThread::HttpThread() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  // The thread starts last because Run uses multi_ at once.
  thread_ = std::thread([this] { Run(); });
}

HttpThread::~HttpThread() {
  g_destroyed.store(true);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Interrupts the poll, which could otherwise delay the shutdown by up to a second. The multi
  // handle may be cleaned up only after the join, as Run uses it until it returns.
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  thread_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Only queues the transfer; Begin runs later on the HTTP thread, so early failures also arrive
// through onDone.
void HttpThread::Start(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(Command{false, std::move(transfer)});
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpThread::Abort(std::shared_ptr<Transfer> transfer) {
  // Set before the command is queued, and before the pointer is moved away. Callbacks can then
  // stop the transfer at once, and one still waiting in the queue is ended by Begin.
  transfer->abortRequested.store(true);
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(Command{true, std::move(transfer)});
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpThread::Run() {
  auto* multi = static_cast<CURLM*>(multi_);
  std::vector<Command> commands;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
      // Taking the whole batch under the lock and working on it afterwards lets an onDone callback
      // call Start or Abort without deadlocking on mutex_.
      commands.swap(commands_);
    }
    for (auto& command : commands) {
      if (!command.abort) {
        Begin(command.transfer);
      } else if (active_.count(command.transfer.get())) {
        command.transfer->result.result = WebResult::Aborted;
        command.transfer->result.error = "Request aborted";
        Finish(command.transfer);
      }
    }
    commands.clear();

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      // The result is passed by value because Complete removes the handle, after which msg is no
      // longer valid.
      Complete(t, msg->data.result);
    }
    // Sleeps until there is socket activity, a curl timer, a wakeup or one second has passed. A
    // wakeup sent just before this call still ends it, so a command queued after the swap does not
    // wait.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Shutting down: nothing is reported any more, partial files are removed.
  for (auto& [raw, t] : active_) {
    // Finish is not used here: it would erase entries from the map being walked and call onDone.
    Release(raw);
    FinishTarget(t.get(), false, "");
  }
  active_.clear();
}

void HttpThread::Begin(const std::shared_ptr<Transfer>& t) {
  // Ends a transfer that never reaches curl.
  auto endEarly = [&t](WebResult result, const char* error) {
    t->result.result = result;
    t->result.error = error;
    FinishTarget(t.get(), false, "");
    if (t->onDone) t->onDone(t);
  };
  if (t->abortRequested.load()) return endEarly(WebResult::Aborted, "Request aborted");
  std::error_code ec;
  // A missing path makes is_directory return false, leaving curl to report the unreadable file.
  if (t->local && std::filesystem::is_directory(t->localPath, ec))
    return endEarly(WebResult::NetworkFailure, "Cannot read file");
  CURL* easy = curl_easy_init();
  t->easy = easy;
  // A raw pointer: the entry in active_ keeps the transfer alive while curl can call back with it.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(easy, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, t->local ? "file" : "http,https");
  // Redirects are limited to web protocols, so a server cannot send a request on to a local file.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps curl from using signals for timeouts, which does not work well in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  // Progress calls are off by default; without this line OnProgress would not run.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
  if (t->http10) curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  if (t->timeoutSeconds > 0) {
    // Beyond kMaxTimeoutSeconds (and for infinity) the milliseconds would not fit a long.
    const double seconds = std::min(t->timeoutSeconds, kMaxTimeoutSeconds);
    // Rounded up because curl reads 0 as no limit: 0.0004 s is 0.4 ms and becomes 1, not 0.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(seconds * 1000.0)));
  }

  // Verification stays on; an extra CA is added to the system's store, never instead of it.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!t->extraCaFile.empty()) {
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);  // keep the shared store clean
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, t.get());
  }
  // Local files have no TLS session, so OnConnected would refuse them.
  if (t->certificateHook && !t->local) {
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, t.get());
  }

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : t->requestHeaders) {
    // Curl takes "Name:" with nothing after it as an order to drop the header; the form "Name;"
    // sends it empty. So X-Tag with an empty value becomes "X-Tag;".
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  headers = SetMethodAndBody(t.get(), headers);
  // Curl keeps only the pointer, so the list must live until Release.
  t->headerList = headers;
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  // Registered before the handle is added, so a failed add can end through the same Finish as
  // other transfers.
  active_.emplace(t.get(), t);
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
    t->result.result = WebResult::NetworkFailure;
    t->result.error = "Cannot start request";
    Finish(t);
  }
}

void HttpThread::Complete(Transfer* t, int curlCode) {
  auto code = static_cast<CURLcode>(curlCode);
  TransferResult& r = t->result;
  // Stays 0 for local files, which therefore pass the test for 400 and above and count as Ok.
  long status = 0;
  curl_easy_getinfo(Easy(t), CURLINFO_RESPONSE_CODE, &status);
  r.status = status;
  // Says only that the body arrived whole, so it is also true for a complete 404 response.
  r.bodyComplete = code == CURLE_OK;
  // Tested first because an abort surfaces as a write error or a callback abort, which the later
  // branches would report as something else.
  if (t->abortRequested.load()) {
    r.result = WebResult::Aborted;
    r.error = "Request aborted";
  } else if (code == CURLE_WRITE_ERROR && t->targetFailed) {
    r.result = WebResult::BodyError;
    r.error = TargetError(t);
  } else if (code == CURLE_ABORTED_BY_CALLBACK && t->hookRefused) {
    r.result = WebResult::NetworkFailure;
    r.error = "Unable to complete SSL connection: certificate refused";
  } else if (code != CURLE_OK) {
    r.result = WebResult::NetworkFailure;
    r.error = NetworkErrorText(t, code);
  } else if (status >= 400) {
    r.result = WebResult::HttpError;
    // Gives the server's own line, such as "HTTP/1.1 404 Not Found", or "HTTP 404" when none was
    // received.
    r.error = r.statusLine.empty() ? "HTTP " + std::to_string(status) : r.statusLine;
  } else {
    r.result = WebResult::Ok;
  }
  Finish(active_.at(t));
}

void HttpThread::Finish(const std::shared_ptr<Transfer>& t) {
  // The argument can be a reference to the entry in active_ itself, so this copy keeps the
  // transfer alive after the erase.
  std::shared_ptr<Transfer> keep = t;
  // Curl lets go before the target is finished, so no further Receive can follow its Finish.
  Release(keep.get());
  active_.erase(keep.get());
  TransferResult& r = keep->result;
  const std::string* type = FindHeader(r.headers, "Content-Type");
  bool committed = FinishTarget(keep.get(), r.result == WebResult::Ok, type ? *type : "");
  // A target failure replaces only an Ok result; an earlier error stays as the cause that is
  // reported.
  if (!committed && r.result == WebResult::Ok) {
    r.result = WebResult::BodyError;
    r.error = TargetError(keep.get());
  }
  // Comes last, when the result is final and the transfer has left active_.
  if (keep->onDone) keep->onDone(keep);
}

// Does nothing once the handle is gone. The easy handle refers to the header list and the form
// data, so it is removed and cleaned up before they are freed; the free functions accept null for
// a request that had neither.
void HttpThread::Release(Transfer* t) {
  if (!t->easy) return;
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), Easy(t));
  curl_easy_cleanup(Easy(t));
  t->easy = nullptr;
  curl_slist_free_all(static_cast<curl_slist*>(t->headerList));
  t->headerList = nullptr;
  curl_mime_free(static_cast<curl_mime*>(t->mime));
  t->mime = nullptr;
}

}  // namespace vorta::net_detail
