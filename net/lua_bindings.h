#pragma once
// The host bindings of net/ for the Lua state.
namespace vorta::lua {
class BindingRegistry;
}  // namespace vorta::lua

// Adds every binding of net/ to the registry.
void RegisterNetBindings(vorta::lua::BindingRegistry& registry);
