/*
 * Registers the Packet bindings, then those of KRNetwork, whose SendPacket takes a Packet.
 */
#include "net/lua_bindings.h"

#include "engine/lua/binding_registry.h"
#include "net/lua_bind_network.h"
#include "net/lua_bind_packet.h"

void RegisterNetBindings(vorta::lua::BindingRegistry& registry) {
  RegisterPacketBindings(registry);
  RegisterNetworkBindings(registry);
}
