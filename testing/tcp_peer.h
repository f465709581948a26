#pragma once
// An in-process TCP server on 127.0.0.1 with a port of the system's choosing, for tests: one
// io_context thread of its own accepts any number of connections, each of which records what
// it receives (or only counts it), echoes it back, reads slowly or not at all, and sends
// scripted bytes (whole, split into separate writes, slowly, or an endless-looking stream of
// a given length); a connection can be closed or reset on demand. Connections are numbered
// from 0 in the order accepted; -1 names the latest. Wait on it with WaitFor (bounded).
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

class TcpPeer {
 public:
  // How new connections read. A running connection changes with SetReading.
  enum class Reading {
    Record,  // keep every byte (Received)
    Echo,    // keep and send back
    Count,   // drop, only count
    Stopped  // read nothing: the client's sends fill the kernel buffers
  };

  // `receive_buffer`: SO_RCVBUF of accepted sockets in bytes (0: the system's default); a small
  // one makes a client's sends block sooner against a peer that stopped reading.
  explicit TcpPeer(Reading reading = Reading::Record, int receive_buffer = 0);
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  int Port() const { return port_; }
  // A port on 127.0.0.1 where nothing listens (bound, then closed): a connect is refused.
  static int RefusedPort();

  // Connections accepted so far.
  int ConnectionCount() const { return accepted_.load(); }
  // Waits (bounded, no fixed sleep) until `condition` holds; false when it never did.
  static bool WaitFor(const std::function<bool()>& condition, double seconds = 30.0);
  bool WaitForConnections(int count, double seconds = 30.0) {
    return WaitFor([&] { return ConnectionCount() >= count; }, seconds);
  }

  void SetReading(Reading reading, int connection = -1);
  // Reads at most `piece` bytes at a time with `pause` between reads.
  void ReadSlowly(std::size_t piece, std::chrono::milliseconds pause, int connection = -1);

  // Bytes received (recorded) and counted on one connection.
  std::string Received(int connection = -1) const;
  uint64_t ReceivedCount(int connection = -1) const;

  // Scripted sends, queued in order behind any earlier one.
  void Send(std::string_view bytes, int connection = -1);
  // One write per piece between the given offsets (ascending, within the bytes).
  void SendSplit(std::string_view bytes, const std::vector<std::size_t>& offsets,
                 int connection = -1);
  // `piece` bytes per write with `pause` between writes.
  void SendSlowly(std::string_view bytes, std::size_t piece, std::chrono::milliseconds pause,
                  int connection = -1);
  // `total` bytes of a repeating pattern (byte i is i % 251) in writes of `piece` bytes.
  void Stream(uint64_t total, std::size_t piece, int connection = -1);
  // Bytes of scripted sends written so far on one connection.
  uint64_t SentCount(int connection = -1) const;

  // Closes a connection after its queued sends (the client reads end of stream), or resets it
  // at once (the client reads a reset).
  void Close(int connection = -1);
  void Reset(int connection = -1);

 private:
  class Session;
  std::shared_ptr<Session> Find(int connection) const;
  void Accept();

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::ip::tcp::acceptor acceptor_;
  Reading reading_;
  int receive_buffer_;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  mutable std::mutex sessions_mutex_;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::thread thread_;
};

}  // namespace testing_support
