#pragma once
// An in-process HTTP or HTTPS server on 127.0.0.1 with a port of the system's choosing, for
// tests: it serves a folder and scripted routes, can stall a response, cut a body short or
// answer gzip, records what it received and counts requests and those in flight.
// Routes may be added while it runs.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

class TestCertificates;

// What the server saw of one request.
class ReceivedRequest {
 public:
  ReceivedRequest() = default;
  std::string method;
  std::string path;  // without the query
  std::string query;
  httplib::Headers headers;
  std::string body;
  httplib::MultipartFormDataMap files;  // multipart parts, fields included

  std::string Header(const std::string& name) const;
};

class HttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP, or HTTPS with the server certificate of `tls`.
  explicit HttpServer(const TestCertificates* tls = nullptr);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) + path.
  std::string Url(std::string_view path) const;

  // Files below `folder` answer GET and HEAD of their relative path; anything else is a 404.
  void ServeFolder(std::filesystem::path folder);
  // A route for one exact path (without the query), for every method.
  void Route(const std::string& path, Handler handler);
  // `body` with status 200 and no Content-Length (chunked).
  void Chunked(const std::string& path, std::string body);
  // Declares the length of `body` but sends only its first `keep` bytes, then closes.
  void CutShort(const std::string& path, std::string body, size_t keep);
  // `plain` gzip-compressed, with Content-Encoding: gzip.
  void Gzip(const std::string& path, const std::string& plain);
  // Sends the headers and `prefix` of a body one byte longer (declared, or chunked with no
  // length), then holds the connection until ReleaseStalls() or the server stops.
  void Stall(const std::string& path, std::string prefix = {}, bool declareLength = true);
  void ReleaseStalls();

  int RequestCount() const { return requests_.load(); }
  int RequestCount(const std::string& path) const;
  int InFlight() const { return inFlight_.load(); }
  int MaxInFlight() const { return maxInFlight_.load(); }
  int Stalled() const { return stalled_.load(); }
  std::vector<ReceivedRequest> Received() const;
  ReceivedRequest LastReceived() const;

  // Waits (bounded, no fixed sleep) until `condition` holds; false when it never did.
  static bool WaitFor(const std::function<bool()>& condition, double seconds = 10.0);

 private:
  void Dispatch(const httplib::Request& req, httplib::Response& res);
  void ServeFile(const std::string& path, const httplib::Request& req, httplib::Response& res);
  void Enter();
  void Leave();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;
  std::condition_variable stallChanged_;
  bool releaseStalls_ = false;
  std::filesystem::path folder_;
  std::map<std::string, Handler> routes_;
  std::vector<ReceivedRequest> received_;
  std::map<std::string, int> perPath_;

  std::atomic<int> requests_{0};
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
  std::atomic<int> stalled_{0};
};

}  // namespace testing_support
