#pragma once
// GamePeer: a stand-in game server for the demo. It listens on 127.0.0.1 (port 0: one of the
// system's choosing) and answers every command frame with a frame of the same main kind, sub
// kind and payload, through the client's own frame codec and scramble byte. Each answer is
// reported as "artifact-peer: echoed <main>_<sub> (<n> bytes)" before it is written. A frame
// whose header is not the command magic makes it report why and close that connection; the
// other connections go on. One thread runs Run(); Stop() may come from any thread.
#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "net/config/command_settings.h"

namespace client {

class GamePeer {
 public:
  using Output = std::function<void(const std::string& line)>;

  // Binds and listens at once; a port that cannot be bound raises std::system_error.
  GamePeer(uint16_t port, Output output, uint8_t xorByte = COMMAND_XOR_BYTE);
  GamePeer(const GamePeer&) = delete;
  GamePeer& operator=(const GamePeer&) = delete;

  uint16_t Port() const { return port_; }
  // Serves until Stop(), or until SIGINT or SIGTERM once StopOnQuitSignals() was called.
  void Run();
  void Stop();
  void StopOnQuitSignals();

 private:
  class Session;
  void Accept();

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::signal_set signals_{io_};
  Output output_;
  uint8_t xor_byte_;
  uint16_t port_ = 0;
};

// The artifact-peer command line: "[--port N]"; prints "artifact-peer: listening on
// 127.0.0.1:<port>" once listening and serves until SIGINT or SIGTERM (exit 0). Returns the
// exit status (2 for bad arguments, 1 when it cannot listen).
int PeerMain(int argc, const char* const* argv);

}  // namespace client
