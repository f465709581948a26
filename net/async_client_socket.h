#pragma once
// AsyncClientSocket: the one TCP connection to the game server. Connects and receives on a
// socket thread of its own (one Asio io_context), sends synchronously for its caller and
// publishes its status to the main thread once per frame, in Update, through events.
//
// Threads. The socket object is touched only on the socket thread: Connect, Disconnect and
// SocketConnected hand their work to it and wait for the answer. OnReceived runs on the socket
// thread, for every chunk, in order; the published-status events and CommandHandler run on the
// thread that publishes (Update, or Disconnect's caller).
//
// Send writes on its caller's thread with ::send on the connected socket's descriptor, never
// through the socket object: Asio's objects must not be used from two threads at once, but the
// kernel serves a send on one thread beside the receive pending on another. The socket thread
// publishes the descriptor (with its connection's id) under a lock of its own once the connect
// completes, and withdraws it under that lock before it closes the socket, so a write never
// meets a closed or reused descriptor, nor a later connection's. Writes never block
// (MSG_DONTWAIT); while the system's buffer is full the caller polls for room without the lock
// (a descriptor closed or reused meanwhile only ends that wait early) until the time-out. Asio
// never writes on the socket, and the send lock keeps Sends from any thread, the socket thread's
// included, from interleaving. The descriptor lock is taken under the send lock and nothing
// is taken under it.
//
// Lock order: lastStatusLock, then currentStatusLock. Both are re-entrant: the published-status
// events run under lastStatusLock and their handlers may call back in (an OnError handler that
// disconnects takes currentStatusLock and re-enters lastStatusLock). Nothing takes a lock while
// holding currentStatusLock.
//
// Status rules. currentStatus ignores a value equal to the current one and never lets Error
// replace None (errors that complete after a Disconnect leave the client idle). lastStatus
// ignores an equal value; otherwise it stores it and, still under its lock, fires OnError
// (Error), OnDisconnected (Disconnected) or OnConnected (Connected).
//
// A peer close or a failed receive ends the receive loop without a status change; from then on
// SocketConnected reads false.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>

#include "net/socket_event.h"

enum class ENetStatus : uint8_t {
  None = 0,
  Connecting = 1,
  Connected = 2,
  CanLogin = 3,
  Disconnecting = 4,
  Disconnected = 5,
  Error = 6,
};

class AsyncClientSocket;

using AsyncSocketNotify = std::function<void(AsyncClientSocket* sender)>;
// `data` is the connection's receive buffer, valid until the handler returns; a handler may
// change the bytes in place.
using AsyncSocketReadHandler =
    std::function<void(AsyncClientSocket* sender, uint8_t* data, int32_t size)>;
using AsyncSocketErrorHandler = std::function<void(AsyncClientSocket* sender, int32_t errorCode)>;
using AsyncSocketCommandHandler = std::function<void(AsyncClientSocket* sender)>;

class AsyncClientSocket {
 public:
  static constexpr int32_t ReceiveBufferSize = 102400;
  // Seconds of real time (vorta::Clock::RealTime; the steady clock when no player runs) a Send
  // may wait for the system to take its bytes before it ends with Error and 10060.
  static inline std::atomic<double> SendTimeoutSeconds{10.0};

  AsyncClientSocket();
  // Closes the connection without events and ends the socket thread.
  ~AsyncClientSocket();
  AsyncClientSocket(const AsyncClientSocket&) = delete;
  AsyncClientSocket& operator=(const AsyncClientSocket&) = delete;

  artifact::net::SocketEvent<AsyncSocketNotify> OnConnected;
  artifact::net::SocketEvent<AsyncSocketNotify> OnDisconnected;
  artifact::net::SocketEvent<AsyncSocketReadHandler> OnReceived;
  artifact::net::SocketEvent<AsyncSocketErrorHandler> OnError;
  artifact::net::SocketEvent<AsyncSocketCommandHandler> CommandHandler;

  // Detail of the last error in the socket error numbering (net/socket_errors.h); -1 when
  // there is none.
  std::atomic<int32_t> errorCode{-1};

  // Only from None. Resolves `host` on the caller's thread (first address); a host that does
  // not resolve raises artifact::net::HostResolveError and a port outside 0-65535
  // vorta::ArgumentError, with the status unchanged. The connect itself completes on the
  // socket thread.
  void Connect(const std::string& host, int32_t port);
  // Writes `count` bytes of `data` from `index`, all of them, before it returns, or sets
  // Error; nothing when there is no connected socket. A time-out also ends the receive loop.
  void Send(std::span<const uint8_t> data, int32_t index, int32_t count);
  // Closes the connection: with a socket, publishes Disconnected (OnDisconnected inside this
  // call); then both statuses become None.
  void Disconnect();
  // A socket exists and the peer has not closed it (no readable end of stream).
  bool SocketConnected();

  ENetStatus currentStatus() const;
  void currentStatus(ENetStatus value);
  ENetStatus lastStatus() const;
  void lastStatus(ENetStatus value);

  // Main thread, once per frame: publishes the current status, then calls CommandHandler.
  void Update();

 private:
  class Core;

  // A failed socket operation: logs prefix + message; a code other than 0 is stored and sets
  // Error.
  void Fail(const std::string& prefix, const std::error_code& error);
  // Any other failure: logs prefix + message, errorCode -1, Error.
  void FailOther(const std::string& prefix, const std::string& message);

  ENetStatus mCurrentStatus = ENetStatus::None;
  mutable std::recursive_mutex currentStatusLock;
  ENetStatus mLastStatus = ENetStatus::None;
  mutable std::recursive_mutex lastStatusLock;
  std::mutex send_lock_;  // one Send at a time
  std::unique_ptr<Core> core_;
};
