#include "net/async_client_socket.h"

#include <poll.h>

#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <utility>

#include "app/debug_log/d.h"
#include "engine/core/clock.h"
#include "engine/core/player.h"
#include "engine/types/errors.h"
#include "net/socket_errors.h"

namespace {

using asio::ip::tcp;

// One socket and whether its connect completed; lives on the socket thread.
class Connection {
 public:
  explicit Connection(asio::io_context& io) : sock(io) {}
  tcp::socket sock;
  bool connected = false;
};

// The state of one receive loop: the socket it was started for and its buffer.
class ReceiveState {
 public:
  explicit ReceiveState(std::shared_ptr<Connection> c)
      : conn(std::move(c)), buffer(new uint8_t[AsyncClientSocket::ReceiveBufferSize]) {}
  std::shared_ptr<Connection> conn;
  std::unique_ptr<uint8_t[]> buffer;
};

// One Send handed to the socket thread.
class SendOp {
 public:
  enum class Outcome { Pending, NoSocket, BadRange, Written };

  void Finish(Outcome outcome, std::error_code error = {}, std::size_t written = 0) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
    error_ = error;
    written_ = written;
    done_.notify_all();
  }
  // Waits for Finish; false once `expired()` holds first (checked every few milliseconds).
  template <class Expired>
  bool WaitUntilDone(Expired expired) {
    std::unique_lock lock(mutex_);
    while (!done_.wait_for(lock, std::chrono::milliseconds(2),
                           [this] { return outcome_ != Outcome::Pending; })) {
      if (expired()) return false;
    }
    return true;
  }
  void WaitUntilDone() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return outcome_ != Outcome::Pending; });
  }
  Outcome outcome() const { return outcome_; }  // after a wait
  std::error_code error() const { return error_; }
  std::size_t written() const { return written_; }

  std::shared_ptr<Connection> conn;  // socket thread only

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  Outcome outcome_ = Outcome::Pending;
  std::error_code error_;
  std::size_t written_ = 0;
};

// Real time of the engine's clock (manual in tests), or the steady clock without a player.
double RealNow() {
  if (vorta::Player::Current() != nullptr) return vorta::Clock::RealTime();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The socket thread and everything that lives on it.
class AsyncClientSocket::Core {
 public:
  explicit Core(AsyncClientSocket& owner)
      : owner_(owner), work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

  ~Core() {
    asio::post(io_, [this] {
      std::error_code ignored;
      if (socket) socket->sock.close(ignored);
      socket.reset();
    });
    work_.reset();  // run() returns once the aborted completions have run
    thread_.join();
  }

  bool OnSocketThread() { return io_.get_executor().running_in_this_thread(); }

  // Runs `f` on the socket thread and returns its result (inline when already there).
  template <class F>
  auto Run(F f) -> decltype(f()) {
    if (OnSocketThread()) return f();
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    // Wrapped: Asio takes a bare packaged_task for a completion token.
    asio::post(io_, [task = std::move(task)]() mutable { task(); });
    return result.get();
  }

  tcp::endpoint Resolve(const std::string& host, int32_t port) {
    tcp::resolver resolver(io_);
    std::error_code error;
    auto results =
        resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
    if (error || results.empty()) {
      throw artifact::net::HostResolveError(
          "Connect: cannot resolve \"" + host + "\"" +
          (error ? ": " + error.message() : std::string(": no address")));
    }
    return *results.begin();
  }

  // Socket thread: a new socket of the endpoint's family becomes the current one.
  std::error_code Open(const tcp::endpoint& endpoint) {
    auto conn = std::make_shared<Connection>(io_);
    std::error_code error;
    conn->sock.open(endpoint.protocol(), error);
    if (!error) socket = std::move(conn);
    return error;
  }

  void BeginConnect(const tcp::endpoint& endpoint) {
    asio::post(io_, [this, endpoint] {
      std::shared_ptr<Connection> conn = socket;
      if (!conn) return;
      conn->sock.async_connect(
          endpoint, [this, conn](const std::error_code& error) { Connected(conn, error); });
    });
  }

  // Socket thread: closes the current socket; false when there was none.
  bool Close() {
    if (!socket) return false;
    std::error_code error;
    if (socket->connected) {
      socket->sock.shutdown(tcp::socket::shutdown_both, error);
      if (error) owner_.Fail("Socket Shutdown SocketException", error);
    }
    socket->sock.close(error);
    if (error) owner_.Fail("Socket Close SocketException", error);
    socket.reset();
    return true;
  }

  // Socket thread: a socket exists and a zero-wait poll finds it unreadable, or bytes wait.
  bool Readable() {
    if (!socket || !socket->sock.is_open()) return false;
    pollfd probe{socket->sock.native_handle(), POLLIN, 0};
    if (::poll(&probe, 1, 0) <= 0 || (probe.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      return true;
    }
    std::error_code error;
    const std::size_t waiting = socket->sock.available(error);
    return !error && waiting > 0;
  }

  void Send(std::span<const uint8_t> data, int32_t index, int32_t count) {
    const bool in_range =
        index >= 0 && count >= 0 && std::size_t(index) + std::size_t(count) <= data.size();
    if (OnSocketThread()) return SendHere(data, index, count, in_range);
    auto op = std::make_shared<SendOp>();
    asio::post(io_, [this, op, data, index, count, in_range] {
      std::shared_ptr<Connection> conn = socket;
      if (!conn || !conn->connected) return op->Finish(SendOp::Outcome::NoSocket);
      if (!in_range) return op->Finish(SendOp::Outcome::BadRange);
      op->conn = conn;
      asio::async_write(conn->sock, asio::buffer(data.data() + index, std::size_t(count)),
                        [op](const std::error_code& error, std::size_t written) {
                          op->Finish(SendOp::Outcome::Written, error, written);
                        });
    });
    const double start = RealNow();
    const double limit = SendTimeoutSeconds.load();
    bool timed_out = false;
    if (!op->WaitUntilDone([&] { return RealNow() - start >= limit; })) {
      timed_out = true;
      // The write reads the caller's bytes: end it before returning.
      asio::post(io_, [op] {
        std::error_code ignored;
        if (op->conn) op->conn->sock.cancel(ignored);
      });
      op->WaitUntilDone();
    }
    std::error_code error = op->error();
    if (timed_out && error == asio::error::operation_aborted) {
      error = std::error_code(ETIMEDOUT, std::system_category());
    }
    Report(op->outcome(), error, op->written(), std::size_t(count));
  }

 private:
  // An OnReceived handler that sends: the socket thread writes itself.
  void SendHere(std::span<const uint8_t> data, int32_t index, int32_t count, bool in_range) {
    if (!socket || !socket->connected) return;
    if (!in_range) return Report(SendOp::Outcome::BadRange, {}, 0, 0);
    std::error_code error;
    const std::size_t written =
        asio::write(socket->sock, asio::buffer(data.data() + index, std::size_t(count)), error);
    Report(SendOp::Outcome::Written, error, written, std::size_t(count));
  }

  void Report(SendOp::Outcome outcome, const std::error_code& error, std::size_t written,
              std::size_t count) {
    if (outcome == SendOp::Outcome::NoSocket) return;
    if (outcome == SendOp::Outcome::BadRange) {
      return owner_.FailOther("Send Exception : ", "index and count lie outside the data");
    }
    if (error) return owner_.Fail("Send SocketException : ", error);
    if (written != count) {
      owner_.FailOther("Send Exception : ", "wrote " + std::to_string(written) + " of " +
                                                std::to_string(count) + " bytes");
    }
  }

  void Connected(const std::shared_ptr<Connection>& conn, const std::error_code& error) {
    if (socket != conn) return;  // closed or replaced meanwhile
    if (error) return owner_.Fail("ConnectCallback SocketException : ", error);
    try {
      conn->connected = true;
      owner_.errorCode = -1;
      owner_.currentStatus(ENetStatus::Connected);
      Receive(std::make_shared<ReceiveState>(conn));
    } catch (const std::exception& e) {
      owner_.FailOther("ConnectCallback Exception : ", e.what());
    }
  }

  void Receive(const std::shared_ptr<ReceiveState>& state) {
    state->conn->sock.async_read_some(
        asio::buffer(state->buffer.get(), ReceiveBufferSize),
        [this, state](const std::error_code& error, std::size_t size) {
          Received(state, error, size);
        });
  }

  void Received(const std::shared_ptr<ReceiveState>& state, const std::error_code& error,
                std::size_t size) {
    if (socket != state->conn) return;
    if (error == asio::error::eof || error == asio::error::operation_aborted ||
        (!error && size == 0)) {
      return;  // the peer closed, or a timed-out Send cancelled the socket
    }
    if (error) {
      D::LogError("ReceiveCallback Exception : " + error.message());
      return;
    }
    owner_.OnReceived.Invoke(&owner_, state->buffer.get(), int32_t(size));
    if (socket != state->conn) return;  // a handler disconnected
    try {
      Receive(state);
    } catch (const std::exception& e) {
      D::LogError(std::string("ReceiveCallback Exception : ") + e.what());
    }
  }

  AsyncClientSocket& owner_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  // The current connection; read and replaced on the socket thread only.
  std::shared_ptr<Connection> socket;
  std::thread thread_;
};

AsyncClientSocket::AsyncClientSocket() : core_(std::make_unique<Core>(*this)) { Disconnect(); }

AsyncClientSocket::~AsyncClientSocket() { core_.reset(); }

void AsyncClientSocket::Connect(const std::string& host, int32_t port) {
  if (currentStatus() != ENetStatus::None) return;
  D::LogWarning("Connect " + host + " : " + std::to_string(port));
  if (port < 0 || port > 65535) {
    throw vorta::ArgumentError("Connect: port " + std::to_string(port) + " is outside 0-65535",
                               "port");
  }
  const tcp::endpoint endpoint = core_->Resolve(host, port);
  const std::error_code opened = core_->Run([&] { return core_->Open(endpoint); });
  if (opened) D::LogWarning("Init Exception : " + opened.message());
  errorCode = -1;
  currentStatus(ENetStatus::Connecting);
  lastStatus(ENetStatus::Connecting);
  if (opened) return FailOther("Connect Exception : ", "no socket to connect");
  core_->BeginConnect(endpoint);
}

void AsyncClientSocket::Send(std::span<const uint8_t> data, int32_t index, int32_t count) {
  std::lock_guard lock(send_lock_);
  core_->Send(data, index, count);
}

void AsyncClientSocket::Disconnect() {
  if (core_->Run([this] { return core_->Close(); })) {
    errorCode = -1;
    currentStatus(ENetStatus::Disconnected);
    lastStatus(ENetStatus::Disconnected);
  }
  errorCode = -1;
  currentStatus(ENetStatus::None);
  lastStatus(ENetStatus::None);
}

bool AsyncClientSocket::SocketConnected() {
  return core_->Run([this] { return core_->Readable(); });
}

ENetStatus AsyncClientSocket::currentStatus() const {
  std::lock_guard lock(currentStatusLock);
  return mCurrentStatus;
}

void AsyncClientSocket::currentStatus(ENetStatus value) {
  std::lock_guard lock(currentStatusLock);
  if (value == mCurrentStatus) return;
  if (value == ENetStatus::Error && mCurrentStatus == ENetStatus::None) return;
  mCurrentStatus = value;
}

ENetStatus AsyncClientSocket::lastStatus() const {
  std::lock_guard lock(lastStatusLock);
  return mLastStatus;
}

void AsyncClientSocket::lastStatus(ENetStatus value) {
  std::lock_guard lock(lastStatusLock);
  if (value == mLastStatus) return;
  mLastStatus = value;
  switch (value) {
    case ENetStatus::Error: OnError.Invoke(this, errorCode.load()); break;
    case ENetStatus::Disconnected: OnDisconnected.Invoke(this); break;
    case ENetStatus::Connected: OnConnected.Invoke(this); break;
    default: break;
  }
}

void AsyncClientSocket::Update() {
  lastStatus(currentStatus());
  CommandHandler.Invoke(this);
}

void AsyncClientSocket::Fail(const std::string& prefix, const std::error_code& error) {
  D::LogError(prefix + error.message());
  const int32_t code = artifact::net::SocketErrorCode(error);
  if (code == 0) return;
  errorCode = code;
  currentStatus(ENetStatus::Error);
}

void AsyncClientSocket::FailOther(const std::string& prefix, const std::string& message) {
  D::LogError(prefix + message);
  errorCode = -1;
  currentStatus(ENetStatus::Error);
}
