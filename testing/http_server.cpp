/*
 * Runs an httplib server on its own thread and sends the four registered methods through Dispatch,
 * which records the request, then calls the route for its path or falls back to the served folder.
 * One mutex guards the routes, records, folder and stall flag, while the counters are atomic. A
 * request counts as in flight until its handler returns or, for a streamed body, until httplib
 * runs the body's releaser; a thread-local flag tells Dispatch which of the two calls Leave.
 */
#include "testing/http_server.h"

#include <zlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "engine/io/safe_name.h"
#include "testing/http_certificates.h"
#include "testing/wait.h"

namespace testing_support {
namespace {

constexpr size_t kChunk = 256 * 1024;

// Set by the response helpers that stream a body: the request stays in flight until the
// body's releaser runs instead of when the handler returns.
thread_local bool tLeaveDeferred = false;

// Window bits 15 select the largest window and the added 16 asks for a gzip wrapper instead of a
// zlib one. With deflateBound bytes of room, a single Z_FINISH call completes the stream.
std::string GzipCompress(const std::string& plain) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string ReceivedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

HttpServer::HttpServer(const TestCertificates* tls) : tls_(tls != nullptr) {
  if (tls)
    server_ = std::make_unique<httplib::SSLServer>(tls->CertFile().c_str(), tls->KeyFile().c_str());
  else
    server_ = std::make_unique<httplib::Server>();
  if (!server_->is_valid()) throw std::runtime_error("test server: invalid setup");
  // A response occupies one pool thread until its body ends, stalled ones included, so the pool
  // size limits how many can be held open at once.
  server_->new_task_queue = [] { return new httplib::ThreadPool(72); };
  // One request a connection: an idle kept-alive connection would hold up the server's stop
  // for its whole keep-alive time-out.
  server_->set_keep_alive_max_count(1);
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    Dispatch(req, res);
  };
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);
  server_->Put(".*", dispatch);
  server_->Delete(".*", dispatch);
  // Binding happens before the thread starts, so the port is known by the time Url can be called.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  if (!WaitFor([this] { return server_->is_running(); }))
    throw std::runtime_error("test server: did not start");
}

// Stalled providers block pool threads that the listening thread waits for on its way out, so they
// are released before the stop and the join.
HttpServer::~HttpServer() {
  ReleaseStalls();
  server_->stop();
  thread_.join();
}

std::string HttpServer::Url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

void HttpServer::ServeFolder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

void HttpServer::Route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

// The sent flag is created per request, so the route can answer repeatedly. It is shared because
// the provider must be copyable.
void HttpServer::Chunked(const std::string& path, std::string body) {
  Route(path, [this, body](const httplib::Request&, httplib::Response& res) {
    tLeaveDeferred = true;
    auto sent = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "application/octet-stream",
        [body, sent](size_t, httplib::DataSink& sink) {
          // An empty body skips the write, since a zero-length chunk means the end in chunked
          // encoding; done() sends that end.
          if (!*sent && !body.empty()) sink.write(body.data(), body.size());
          *sent = true;
          sink.done();
          return true;
        },
        [this](bool) { Leave(); });
  });
}

// With a body of 10 bytes and keep 4, the first provider call sends bytes 0 to 3; the next arrives
// with offset 4 and returns false, so the client holds 4 of the 10 bytes declared.
void HttpServer::CutShort(const std::string& path, std::string body, size_t keep) {
  Route(path, [this, body, keep](const httplib::Request&, httplib::Response& res) {
    tLeaveDeferred = true;
    res.set_content_provider(
        body.size(), "application/octet-stream",
        [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset >= keep) return false;  // closes the connection mid-body
          sink.write(body.data() + offset, keep - offset);
          return true;
        },
        [this](bool) { Leave(); });
  });
}

// Compression happens once, at registration. The body is not streamed, so Dispatch itself calls
// Leave.
void HttpServer::Gzip(const std::string& path, const std::string& plain) {
  std::string packed = GzipCompress(plain);
  Route(path, [packed](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(packed, "text/plain");
  });
}

// The first provider call sends the prefix and the second blocks; an empty prefix blocks at once.
// With prefix "abc" the declared length is 4, so the client keeps waiting for a byte that is not
// sent.
void HttpServer::Stall(const std::string& path, std::string prefix, bool declareLength) {
  Route(path, [this, prefix, declareLength](const httplib::Request&, httplib::Response& res) {
    tLeaveDeferred = true;
    auto sent = std::make_shared<bool>(false);
    auto provide = [this, prefix, sent](httplib::DataSink& sink) {
      if (!*sent) {
        *sent = true;
        if (!prefix.empty()) {
          sink.write(prefix.data(), prefix.size());
          return true;
        }
      }
      std::unique_lock lock(mutex_);
      ++stalled_;
      // The flag is not cleared again, so stalls that begin after ReleaseStalls end at once.
      // Returning false then breaks off the response.
      stallChanged_.wait(lock, [this] { return releaseStalls_; });
      --stalled_;
      return false;
    };
    auto release = [this](bool) { Leave(); };
    if (declareLength)
      res.set_content_provider(
          prefix.size() + 1, "application/octet-stream",
          [provide](size_t, size_t, httplib::DataSink& sink) { return provide(sink); }, release);
    else
      res.set_chunked_content_provider(
          "application/octet-stream",
          [provide](size_t, httplib::DataSink& sink) { return provide(sink); }, release);
  });
}

// Setting the flag under the mutex keeps a provider from missing the wake-up between testing the
// flag and going to sleep.
void HttpServer::ReleaseStalls() {
  {
    std::lock_guard lock(mutex_);
    releaseStalls_ = true;
  }
  stallChanged_.notify_all();
}

int HttpServer::RequestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = perPath_.find(path);
  return it == perPath_.end() ? 0 : it->second;
}

std::vector<ReceivedRequest> HttpServer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

ReceivedRequest HttpServer::LastReceived() const {
  std::lock_guard lock(mutex_);
  return received_.empty() ? ReceivedRequest() : received_.back();
}

bool HttpServer::WaitFor(const std::function<bool()>& condition, double seconds) {
  return testing_support::WaitFor(condition, seconds);
}

// Raises the maximum without a lock. A failed exchange reloads seen: with now 3 and seen 2, if
// another thread stores 4 first, the loop ends because 3 is not above 4.
void HttpServer::Enter() {
  int now = ++inFlight_;
  int seen = maxInFlight_.load();
  while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
  }
}

void HttpServer::Leave() { --inFlight_; }

void HttpServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
  ReceivedRequest seen;
  seen.method = req.method;
  seen.path = req.path;
  // The path carries no query, so it is cut from the raw target: "/a?x=1" gives "x=1".
  size_t q = req.target.find('?');
  if (q != std::string::npos) seen.query = req.target.substr(q + 1);
  seen.headers = req.headers;
  seen.body = req.body;
  seen.files = req.files;
  // The handler is copied under the lock but called outside it, so it may block or call methods
  // that take the same mutex, and Route may replace the entry meanwhile.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(seen));
    ++perPath_[req.path];
    auto it = routes_.find(req.path);
    if (it != routes_.end()) handler = it->second;
  }
  ++requests_;
  // Pool threads are reused, so a value left by an earlier streamed response has to be cleared
  // before the handler runs.
  tLeaveDeferred = false;
  Enter();
  if (handler)
    handler(req, res);
  else
    ServeFile(req.path, req, res);
  if (!tLeaveDeferred) Leave();
}

void HttpServer::ServeFile(const std::string& path, const httplib::Request&,
                           httplib::Response& res) {
  std::filesystem::path folder;
  {
    std::lock_guard lock(mutex_);
    folder = folder_;
  }
  // Drops the leading slash, so "/a/b.bin" becomes "a/b.bin" and "/" becomes empty. A rejected
  // name gets the same 404 as a missing file.
  std::string rel = path.size() > 1 ? path.substr(1) : "";
  std::error_code ec;
  if (folder.empty() || !vorta::io::IsSafeRelativeName(rel) ||
      !std::filesystem::is_regular_file(folder / rel, ec)) {
    res.status = 404;
    res.set_content("Not Found", "text/plain");
    return;
  }
  // Shared because the provider is stored in a std::function, which needs a copyable callable, and
  // a stream cannot be copied.
  auto file = std::make_shared<std::ifstream>(folder / rel, std::ios::binary);
  size_t size = std::filesystem::file_size(folder / rel, ec);
  tLeaveDeferred = true;
  res.set_content_provider(
      size, "application/octet-stream",
      [file](size_t offset, size_t length, httplib::DataSink& sink) {
        // The length passed in is what remains of the body, so the buffer is capped. A file of
        // 614,400 bytes goes out as 262,144, 262,144 and 90,112.
        std::vector<char> buffer(std::min(length, kChunk));
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (file->gcount() <= 0) return false;
        sink.write(buffer.data(), static_cast<size_t>(file->gcount()));
        return true;
      },
      [this](bool) { Leave(); });
}

}  // namespace testing_support
