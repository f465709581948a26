#pragma once
// The Lua face of Packet (net/packet.h).
namespace vorta::lua {
class BindingRegistry;
}  // namespace vorta::lua

void RegisterPacketBindings(vorta::lua::BindingRegistry& registry);
