#pragma once
// KRNetwork: the scripts' front of the game-server connection. One behaviour component owns the
// socket client and the two frame buffers; received bytes are cut into commands on the socket
// thread (net/command_codec.h) and queued; each frame, on the main thread, Handle_Commands hands
// every queued command to the scripts' onCommand.
//
// Lock order: a status lock of the socket client may be held when the receive lock is taken
// (the error callback clears recPacket under it), never the other way round; no Lua code and no
// socket client call runs under the receive lock.
//
// Order within a frame: the update is the engine's component order. Made by `instance` after
// the Lua host, the component hands commands to Lua after the main module's "Update" of the
// same frame; nothing depends on it.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "net/async_client_socket.h"
#include "net/command_codec.h"
#include "net/packet.h"

class KRNetwork : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("KRNetwork")

  using EDecodeResult = artifact::net::EDecodeResult;

  // The scripts' command handler: (main kind, sub kind, payload). The handler may keep the
  // packet.
  class CommandHandler {
   public:
    using Function = std::function<void(double mainKind, double subKind, std::shared_ptr<Packet>)>;
    explicit CommandHandler(Function function) : function_(std::move(function)) {}
    void Invoke(double mainKind, double subKind, std::shared_ptr<Packet> packet) const {
      if (function_) function_(mainKind, subKind, std::move(packet));
    }

   private:
    Function function_;
  };

  KRNetwork();
  ~KRNetwork() override;

  // The registered instance, else the first KRNetwork in the loaded scenes, else a new scene
  // object "KRNetwork" carrying a new one. Main thread only.
  static KRNetwork* instance();

  std::unique_ptr<AsyncClientSocket> asyncClient;
  // Receive buffer (under the receive lock) and the frame being sent (main thread).
  Packet recPacket;
  Packet sendPacket;

  static inline std::deque<Command> commands;
  static inline std::shared_ptr<CommandHandler> onCommand;
  static inline std::function<void()> onSocketConnected;
  static inline std::function<void()> onSocketDisconnected;
  static inline std::function<void(int32_t errorCode)> onSocketError;

  // The socket client's current status (not the published one).
  ENetStatus Status() const;
  bool SocketConnected() const;

  // On the instance: Disconnect, then Connect.
  static void Connect(const std::string& address, int32_t port);
  // One frame with the unread bytes of `packet` (none for null) as payload, consuming them. A
  // body over 65,529 bytes raises vorta::ArgumentError, sends nothing and stays unread; while
  // not connected the frame is dropped with a warning.
  static void SendPacket(uint8_t mainKind, uint8_t subKind, Packet* packet);
  // Disconnect, then both packets cleared.
  static void Reset();
  // Raises "No network adapters with an IPv4 address in the system!" when there is none.
  static std::string GetLocalIPAddress();
  // False also when the device has no IPv4 address.
  static bool NetworkAvailible();

  // Pause and resume alike: a lost (or absent) connection is reset.
  void OnApplicationPause(bool pause);
  // Dispatches every queued command, those queued meanwhile included.
  void Handle_Commands();

  // Every static back to its initial value (tests).
  static void ResetStatics();

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnPause(bool paused) override;
  void OnDestroyed() override;

 private:
  void ResetConnection();
  void ClearBuffers();
  static void Dispatch(const CommandHandler& handler, Command&& command);
  void OnReceived(uint8_t* data, int32_t size);
  void OnError(int32_t code);

  static inline std::mutex receiveLock;  // recPacket and commands
  static inline vorta::Ref<KRNetwork> registered_;
  artifact::net::CommandCodec codec_;
  bool subscribed_ = false;
};
