#pragma once
// The host bindings of app/ for the Lua state.
namespace vorta::lua {
class BindingRegistry;
}  // namespace vorta::lua

// Adds every binding of app/ to the registry.
void RegisterAppBindings(vorta::lua::BindingRegistry& registry);
