#include "net/async_client_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <cerrno>
#include <chrono>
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
  Connection(asio::io_context& io, uint64_t n) : sock(io), id(n) {}
  tcp::socket sock;
  const uint64_t id;  // tells a Send's connection from a later one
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

// Real time of the engine's clock (manual in tests), or the steady clock without a player.
double RealNow() {
  if (vorta::Player::Current() != nullptr) return vorta::Clock::RealTime();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How long a Send waits for room in the system's buffer before it looks at the clock again.
constexpr int kSendPollMilliseconds = 2;

}  // namespace

// The socket thread and everything that lives on it.
class AsyncClientSocket::Core {
 public:
  explicit Core(AsyncClientSocket& owner)
      : owner_(owner), work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

  ~Core() {
    asio::post(io_, [this] {
      std::error_code ignored;
      Withdraw();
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
    auto conn = std::make_shared<Connection>(io_, ++connections_);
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
    Withdraw();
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

  // Any thread, under the owner's send lock: writes on the published descriptor (header).
  void Send(std::span<const uint8_t> data, int32_t index, int32_t count) {
    uint64_t id = 0;
    {
      std::lock_guard lock(descriptor_lock_);
      if (descriptor_ < 0) return;  // no connected socket
      id = descriptor_id_;
    }
    if (index < 0 || count < 0 || std::size_t(index) + std::size_t(count) > data.size()) {
      return owner_.FailOther("Send Exception : ", "index and count lie outside the data");
    }
    const uint8_t* next = data.data() + index;
    std::size_t left = std::size_t(count);
    const double start = RealNow();
    const double limit = SendTimeoutSeconds.load();
    std::error_code error;
    int fd = -1;
    while (!WriteSome(id, next, left, fd, error) && !error) {
      if (RealNow() - start >= limit) {
        error = std::error_code(ETIMEDOUT, std::system_category());
        EndReceive(id);  // as a cancelled socket write would
        break;
      }
      // Without the lock: a descriptor closed or reused meanwhile only ends the wait early; the
      // next write checks that it is still this connection's.
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, kSendPollMilliseconds);
    }
    if (error) owner_.Fail("Send SocketException : ", error);
  }

 private:
  // Writes what the system takes now. True when nothing is left; false with `error` on a
  // failure (operation_aborted once the connection is closed or replaced), false without one
  // when the buffer is full, `fd` then being the descriptor to wait on.
  bool WriteSome(uint64_t id, const uint8_t*& next, std::size_t& left, int& fd,
                 std::error_code& error) {
    std::lock_guard lock(descriptor_lock_);
    if (descriptor_ < 0 || descriptor_id_ != id) {
      error = asio::error::operation_aborted;
      return false;
    }
    fd = descriptor_;
    while (left > 0) {
      const ssize_t n = ::send(fd, next, left, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) {
        next += n;
        left -= std::size_t(n);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return false;
      } else if (errno != EINTR) {
        error = std::error_code(errno, std::system_category());
        return false;
      }
    }
    return true;
  }

  // Socket thread: the descriptor of a connected socket becomes the one Sends write on.
  void Publish(Connection& conn) {
    std::lock_guard lock(descriptor_lock_);
    descriptor_ = conn.sock.native_handle();
    descriptor_id_ = conn.id;
  }
  // Socket thread, before the socket closes: no Send writes on its descriptor after this.
  void Withdraw() {
    std::lock_guard lock(descriptor_lock_);
    descriptor_ = -1;
  }

  // Ends connection `id`'s receive loop (a timed-out Send leaves a frame half written).
  void EndReceive(uint64_t id) {
    asio::post(io_, [this, id] {
      std::error_code ignored;
      if (socket && socket->id == id) socket->sock.cancel(ignored);
    });
  }

  void Connected(const std::shared_ptr<Connection>& conn, const std::error_code& error) {
    if (socket != conn) return;  // closed or replaced meanwhile
    if (error) return owner_.Fail("ConnectCallback SocketException : ", error);
    try {
      conn->connected = true;
      Publish(*conn);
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
  uint64_t connections_ = 0;  // socket thread only
  // The connected socket's descriptor (-1: none) and its connection's id: published by the
  // socket thread, read by Send.
  std::mutex descriptor_lock_;
  int descriptor_ = -1;
  uint64_t descriptor_id_ = 0;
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
