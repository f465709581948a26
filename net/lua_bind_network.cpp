// What the scripts see of KRNetwork. `instance` is read-only. The socket callbacks are assigned
// Lua functions (nil clears them) and read back as the function assigned; onCommand takes a
// KRNetwork.CommandHandler made from a Lua function. Kinds arrive as numbers (0-255).
#include "net/lua_bind_network.h"

#include <functional>
#include <memory>
#include <string>

#include "engine/lua/binder.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/delegate.h"
#include "net/kr_network.h"

namespace {

using vorta::lua::LuaFunction;

// A host action field and the Lua function last assigned to it from Lua.
template <class Sig>
struct ActionSlot {
  // The host calls the std::function behind this pointer. The Lua function is kept beside it
  // because the delegate made from it cannot be turned back into the value a script expects to
  // read.
  std::function<Sig>* field;
  LuaFunction assigned;
};

// The property closures keep a pointer to these slots, so the slots must outlive every Lua state
// bound to them; hence they are globals.
ActionSlot<void()> g_connected{&KRNetwork::onSocketConnected, {}};
ActionSlot<void()> g_disconnected{&KRNetwork::onSocketDisconnected, {}};
ActionSlot<void(int32_t)> g_error{&KRNetwork::onSocketError, {}};

template <class Sig>
void BindAction(vorta::lua::ClassBinder<KRNetwork>& binder, const char* name,
                ActionSlot<Sig>* slot) {
  // The host field decides what is read: after ResetStatics empties it, the script gets nil even
  // though the slot still holds the old function.
  binder.StaticProperty(
      name, [slot]() { return *slot->field ? slot->assigned : LuaFunction(); },
      [slot](LuaFunction fn) {
        // Copied before the move below empties fn. Assigning nil clears both the slot and the host
        // field.
        slot->assigned = fn;
        *slot->field = fn ? vorta::lua::MakeDelegate<Sig>(std::move(fn)) : std::function<Sig>();
      });
}

void BindNetwork(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<KRNetwork> binder(state, "KRNetwork");
  // Reading this property can create the scene object and its component when none exists yet.
  binder.StaticProperty("instance", [] { return KRNetwork::instance(); })
      .Method("Status", [](KRNetwork& n) { return int32_t(n.Status()); })
      .Property("SocketConnected", [](KRNetwork& n) { return n.SocketConnected(); })
      .Method("OnApplicationPause", [](KRNetwork& n, bool pause) { n.OnApplicationPause(pause); })
      .Static("Connect",
              [](const std::string& address, int32_t port) { KRNetwork::Connect(address, port); })
      .Static("SendPacket",
              [](uint8_t mainKind, uint8_t subKind, std::shared_ptr<Packet> packet) {
                // The shared pointer keeps the packet alive for the call. A nil packet becomes
                // null and sends a frame with only the header.
                KRNetwork::SendPacket(mainKind, subKind, packet.get());
              })
      .Static("Reset", [] { KRNetwork::Reset(); })
      .Static("GetLocalIPAddress", [] { return KRNetwork::GetLocalIPAddress(); })
      .Static("NetworkAvailible", [] { return KRNetwork::NetworkAvailible(); })
      .StaticField("onCommand", &KRNetwork::onCommand);
  BindAction(binder, "onSocketConnected", &g_connected);
  BindAction(binder, "onSocketDisconnected", &g_disconnected);
  BindAction(binder, "onSocketError", &g_error);

  // These numbers repeat the values of EDecodeResult by hand, so a change there has to be made
  // here too.
  vorta::lua::BindEnum(state, "KRNetwork.EDecodeResult",
                       {{"Success", 0}, {"ERR_HeaderCode", 1}, {"ERR_Length", 2}});
  vorta::lua::ClassBinder<KRNetwork::CommandHandler>(state, "KRNetwork.CommandHandler")
      .Static("New",
              [](LuaFunction fn) {
                // Refused here because a handler around an empty function would be accepted as
                // onCommand and then silently swallow the commands it is given.
                if (!fn) throw std::runtime_error("a Lua function expected");
                return std::make_shared<KRNetwork::CommandHandler>(
                    vorta::lua::MakeDelegate<void(double, double, std::shared_ptr<Packet>)>(
                        std::move(fn)));
              })
      .Method("Invoke", &KRNetwork::CommandHandler::Invoke);
}

}  // namespace

void RegisterNetworkBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("KRNetwork", &BindNetwork);
}
