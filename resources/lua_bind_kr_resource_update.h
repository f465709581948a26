#pragma once
// Lua binding of the bundle update: KRResource's starters and status properties, and the RMS
// forwarders the scripts call.
namespace vorta::lua {
class BindingRegistry;
}  // namespace vorta::lua

namespace artifact::resources {

void RegisterKRResourceUpdateBindings(vorta::lua::BindingRegistry& registry);

}  // namespace artifact::resources
