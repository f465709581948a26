#pragma once
// Lua binding of KRResource's asset requests by name and of KRResourceLoadCallback.
namespace vorta::lua {
class BindingRegistry;
}  // namespace vorta::lua

namespace artifact::resources {

void RegisterKRResourceLoadBindings(vorta::lua::BindingRegistry& registry);

}  // namespace artifact::resources
