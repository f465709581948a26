/*
 * Accepts local connections and echoes the command frames they send, all through asynchronous
 * handlers on one io_context. Accept starts a Session for each connection and then waits for the
 * next. A Session alternates between Read and Answer, with one operation outstanding at a time, so
 * its buffers need no lock. Handlers run only inside Run, and Stop ends that loop.
 */
#include "client/game_peer.h"

#include <array>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "net/command_codec.h"
#include "net/packet.h"

namespace client {

using asio::ip::tcp;

// One connection. Nothing else keeps a Session: each pending handler holds a shared pointer to it,
// so it is destroyed, and its socket closed, once a handler ends without starting another
// operation.
class GamePeer::Session : public std::enable_shared_from_this<Session> {
 public:
  // The remote address is saved now because it may no longer be available when Close reports it.
  // The output is held by reference, so it must outlive the session's handlers.
  Session(tcp::socket socket, const Output& output, uint8_t xorByte)
      : socket_(std::move(socket)), output_(output), codec_(xorByte) {
    std::error_code ec;
    const tcp::endpoint remote = socket_.remote_endpoint(ec);
    from_ = ec ? std::string("an unknown address")
               : remote.address().to_string() + ":" + std::to_string(remote.port());
  }

  void Read() {
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
                              if (!ec) self->Answer(n);
                            });
  }

 private:
  // Decodes a chunk, reports and queues one echo per frame, writes them, then reads on (or
  // closes after a malformed frame).
  void Answer(std::size_t n) {
    std::vector<Command> commands;
    // The same pending_ goes into every call, so a frame split between chunks can be completed by
    // a later one.
    const artifact::net::EDecodeResult result =
        codec_.Receive(chunk_.data(), static_cast<int32_t>(n), pending_,
                       [&commands](Command&& command) { commands.push_back(std::move(command)); });
    reply_.clear();
    for (Command& command : commands) {
      const int32_t size = command.packet->Length();
      output_("artifact-peer: echoed " + std::to_string(command.mainKind) + "_" +
              std::to_string(command.subKind) + " (" + std::to_string(size) + " bytes)");
      Packet frame;
      codec_.Encode(command.mainKind, command.subKind, command.packet.get(), frame);
      // Only the first writeIndex bytes belong to the frame; the packet's storage may be longer.
      reply_.insert(reply_.end(), frame.data.begin(), frame.data.begin() + frame.writeIndex);
    }
    // Frames decoded ahead of the bad header are still echoed, as the connection is closed only
    // after the write completes.
    const bool malformed = result == artifact::net::EDecodeResult::ERR_HeaderCode;
    // The write borrows reply_, which must stay unchanged until the handler runs; that holds
    // because the next read starts only there. If the chunk completed no frame, the empty write
    // succeeds and reading goes on.
    asio::async_write(
        socket_, asio::buffer(reply_),
        [self = shared_from_this(), malformed](const std::error_code& ec, std::size_t) {
          if (ec) return;
          if (malformed) {
            self->Close("a frame that does not start with the command header");
          } else {
            self->Read();
          }
        });
  }

  // Socket errors are ignored because the other side may already have disconnected.
  void Close(const std::string& why) {
    output_("artifact-peer: closing the connection from " + from_ + ": " + why);
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  const Output& output_;
  artifact::net::CommandCodec codec_;
  std::string from_;
  std::array<uint8_t, 64 * 1024> chunk_{};
  Packet pending_;
  std::vector<uint8_t> reply_;
};

GamePeer::GamePeer(uint16_t port, Output output, uint8_t xorByte)
    : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), port)),
      output_(std::move(output)),
      xor_byte_(xorByte) {
  // Asked of the acceptor because with port 0 the real number is known only after binding.
  port_ = acceptor_.local_endpoint().port();
  Accept();
}

void GamePeer::Accept() {
  acceptor_.async_accept([this](const std::error_code& ec, tcp::socket socket) {
    if (ec) return;  // the acceptor was closed
    std::make_shared<Session>(std::move(socket), output_, xor_byte_)->Read();
    // Each wait accepts one connection, so it must be renewed here. The pending wait also keeps
    // Run from returning for lack of work.
    Accept();
  });
}

void GamePeer::Run() { io_.run(); }

void GamePeer::StopOnQuitSignals() {
  signals_.add(SIGINT);
  signals_.add(SIGTERM);
  signals_.async_wait([this](const std::error_code& ec, int) {
    if (!ec) Stop();
  });
}

// Handlers still queued are not run, so an echo being written may be cut short.
void GamePeer::Stop() { io_.stop(); }

namespace {

// The whole text must be a number that fits 16 bits: "80a" stops before the end, "70000" is out of
// range, and an empty text has no digits.
bool ParsePort(std::string_view text, uint16_t& port) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, port);
  return ec == std::errc() && at == end;
}

}  // namespace

int PeerMain(int argc, const char* const* argv) {
  uint16_t port = 0;
  const bool portGiven = argc == 3 && std::string_view(argv[1]) == "--port";
  if ((argc != 1 && !portGiven) || (portGiven && !ParsePort(argv[2], port))) {
    std::fprintf(stderr,
                 "usage: artifact-peer [--port N]\n"
                 "  a stand-in game server on 127.0.0.1 that echoes every command frame\n");
    return 2;
  }
  try {
    GamePeer peer(port, [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
    // Registered before the listening line is printed, so a process that waits for that line can
    // send a quit signal straight away and still get a normal exit.
    peer.StopOnQuitSignals();
    std::printf("artifact-peer: listening on 127.0.0.1:%u\n", unsigned(peer.Port()));
    std::fflush(stdout);
    peer.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artifact-peer: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace client
