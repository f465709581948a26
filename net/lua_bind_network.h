#pragma once
namespace vorta::lua {
class BindingRegistry;
}  // namespace vorta::lua

// KRNetwork, KRNetwork.EDecodeResult and KRNetwork.CommandHandler.
void RegisterNetworkBindings(vorta::lua::BindingRegistry& registry);
