#pragma once
// The host bindings of resources/ for the Lua state.
namespace vorta::lua {
class BindingRegistry;
}  // namespace vorta::lua

namespace artifact::resources {

// Adds every binding of resources/ to the registry.
void RegisterResourcesBindings(vorta::lua::BindingRegistry& registry);

}  // namespace artifact::resources
