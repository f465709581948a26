/*
 * Received bytes come in through OnReceived, where the codec cuts them into commands and queues
 * them under receiveLock; Handle_Commands takes them off one at a time and runs the script handler
 * with the lock released. Connect, SendPacket and Reset are static and work on the component that
 * instance() finds or creates. OnStart has to run first, since it attaches these methods to the
 * socket client's events. Disconnects and errors discard buffered bytes but leave queued commands
 * to be dispatched.
 */
#include "net/kr_network.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/debug_log/d.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"
#include "engine/text/format.h"
#include "engine/types/errors.h"
#include "net/local_address.h"
#include "net/socket_errors.h"

KRNetwork::KRNetwork() : asyncClient(std::make_unique<AsyncClientSocket>()) {}

// The socket thread stops before the buffers its handler touches go.
KRNetwork::~KRNetwork() { asyncClient.reset(); }

KRNetwork* KRNetwork::instance() {
  if (KRNetwork* live = registered_.GetOrNull()) return live;
  KRNetwork* found = vorta::SceneObject::FindFirstOfType<KRNetwork>();
  if (found == nullptr) {
    found = vorta::SceneObject::Create("KRNetwork")->CreateComponent<KRNetwork>();
  }
  // A found component needs registering as well: ResetStatics clears the registration while the
  // component lives on.
  registered_ = found;
  return found;
}

void KRNetwork::OnCreate() { registered_ = this; }

void KRNetwork::OnStart() {
  // A second subscription would run OnReceived twice for a chunk, and the second pass would XOR
  // bytes that are already unscrambled.
  if (subscribed_) return;
  subscribed_ = true;
  asyncClient->OnConnected.Add([](AsyncClientSocket*) {
    D::LogWarning("Socket Connected");
    if (onSocketConnected) onSocketConnected();
  });
  asyncClient->OnDisconnected.Add([](AsyncClientSocket*) {
    D::LogWarning("Socket Disconnected");
    if (onSocketDisconnected) onSocketDisconnected();
  });
  asyncClient->OnError.Add([this](AsyncClientSocket*, int32_t code) { OnError(code); });
  asyncClient->OnReceived.Add(
      [this](AsyncClientSocket*, uint8_t* data, int32_t size) { OnReceived(data, size); });
  asyncClient->CommandHandler.Add([this](AsyncClientSocket*) { Handle_Commands(); });
}

void KRNetwork::OnUpdate() { asyncClient->Update(); }

void KRNetwork::OnPause(bool paused) { OnApplicationPause(paused); }

void KRNetwork::OnDestroyed() {
  asyncClient->Disconnect();
  // Clears only its own registration, so a different component registered since then stays the
  // instance.
  if (registered_.GetOrNull() == this) registered_.Reset();
}

ENetStatus KRNetwork::Status() const { return asyncClient->currentStatus(); }

bool KRNetwork::SocketConnected() const { return asyncClient && asyncClient->SocketConnected(); }

void KRNetwork::Connect(const std::string& address, int32_t port) {
  AsyncClientSocket& client = *instance()->asyncClient;
  client.Disconnect();
  client.Connect(address, port);
}

void KRNetwork::SendPacket(uint8_t mainKind, uint8_t subKind, Packet* packet) {
  KRNetwork& self = *instance();
  // The length is tested before Encode so that an oversized body is logged as well as raised, with
  // both packets unchanged.
  const int32_t n = packet != nullptr ? packet->Length() : 0;
  if (n > artifact::net::CommandCodec::kMaxPayload) {
    const std::string what = "body of " + std::to_string(n) + " bytes exceeds 65529";
    vorta::EngineLog::Error("KRNetwork.SendPacket: " + what);
    throw vorta::ArgumentError(what, "packet");
  }
  // Encoding comes before the connection test, so the body is consumed even when the frame cannot
  // be sent.
  self.codec_.Encode(mainKind, subKind, packet, self.sendPacket);
  if (!self.SocketConnected()) D::LogWarning("SendPacket: not connected");
  // The storage is usually longer than the frame because it grows with a margin; writeIndex marks
  // where the frame ends.
  self.asyncClient->Send(std::span<const uint8_t>(self.sendPacket.data), 0,
                         self.sendPacket.writeIndex);
}

void KRNetwork::Reset() { instance()->ResetConnection(); }

void KRNetwork::ResetConnection() {
  asyncClient->Disconnect();
  ClearBuffers();
}

// Only recPacket needs the lock here. Commands already decoded stay in the queue and still reach
// the handler after a reset.
void KRNetwork::ClearBuffers() {
  {
    std::lock_guard lock(receiveLock);
    recPacket.Clear();
  }
  sendPacket.Clear();
}

std::string KRNetwork::GetLocalIPAddress() {
  std::optional<std::string> address = artifact::net::LookupLocalIPv4();
  if (!address) {
    throw vorta::InvalidOperationError("No network adapters with an IPv4 address in the system!");
  }
  return std::move(*address);
}

bool KRNetwork::NetworkAvailible() {
  const std::optional<std::string> address = artifact::net::LookupLocalIPv4();
  return address && *address != "0.0.0.0";
}

void KRNetwork::OnApplicationPause(bool /*pause*/) {
  if (!SocketConnected()) ResetConnection();
}

void KRNetwork::Handle_Commands() {
  // The handler of each command is the one set when it is taken, held for its call (a handler
  // may replace onCommand); it is copied again only when it changed.
  std::shared_ptr<CommandHandler> handler;
  for (;;) {
    std::optional<Command> next;
    {
      // The lock covers one removal and is released before the handler runs. A handler may call
      // Reset, which takes the same non-recursive mutex in ClearBuffers and would deadlock if it
      // were still held.
      std::lock_guard lock(receiveLock);
      if (commands.empty()) return;
      next.emplace(std::move(commands.front()));
      commands.pop_front();
    }
    if (handler != onCommand) handler = onCommand;
    // With no handler set, the command has already left the queue and is dropped, so commands do
    // not pile up.
    if (handler) Dispatch(*handler, std::move(*next));
  }
}

// Exceptions end here, so one failing command does not keep the rest of the queue from being
// dispatched. The log line can still read both kinds afterwards, because only the packet is moved
// out of the command.
void KRNetwork::Dispatch(const CommandHandler& handler, Command&& command) {
  const auto fail = [&](const std::string& message) {
    vorta::EngineLog::Error(vorta::text::Format("Handle_Commands {0}_{1} Error, except = {2}",
                                                int(command.mainKind), int(command.subKind),
                                                message));
  };
  try {
    handler.Invoke(command.mainKind, command.subKind, std::move(command.packet));
  } catch (const std::exception& e) {
    const auto* lua = dynamic_cast<const vorta::lua::LuaError*>(&e);
    fail(lua != nullptr ? lua->message() : std::string(e.what()));
    vorta::EngineLog::Exception(e);
  } catch (...) {
    fail("unknown error");
  }
}

void KRNetwork::OnReceived(uint8_t* data, int32_t size) {
  EDecodeResult result;
  {
    std::lock_guard lock(receiveLock);
    // The sink runs inside Receive and therefore under receiveLock, which the queue needs too.
    // ERR_Length is the normal result when a chunk ends in the middle of a frame, so it is not
    // reported.
    result = codec_.Receive(data, size, recPacket,
                            [](Command&& command) { commands.push_back(std::move(command)); });
  }
  // Refused input is reported whatever the debug switch; the connection stays open.
  if (result == EDecodeResult::ERR_HeaderCode) {
    vorta::EngineLog::Error("KRNetwork: bad frame header, buffered bytes dropped");
  }
}

void KRNetwork::OnError(int32_t code) {
  const std::string_view name = artifact::net::SocketErrorName(code);
  D::LogWarning("Socket Error " + (name.empty() ? std::to_string(code) : std::string(name)));
  // Half a frame left from the failed connection would otherwise be joined to the first bytes of
  // the next one and decoded as a single frame.
  ClearBuffers();
  if (onSocketError) onSocketError(code);
}

void KRNetwork::ResetStatics() {
  {
    std::lock_guard lock(receiveLock);
    commands.clear();
  }
  onCommand.reset();
  onSocketConnected = nullptr;
  onSocketDisconnected = nullptr;
  onSocketError = nullptr;
  registered_.Reset();
  artifact::net::SetLocalAddressLookup(nullptr);
}
