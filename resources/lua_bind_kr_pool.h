#pragma once
// Lua binding of KRPool and KRCache.
namespace vorta::lua {
class BindingRegistry;
}  // namespace vorta::lua

namespace artifact::resources {

void RegisterKRPoolBindings(vorta::lua::BindingRegistry& registry);

}  // namespace artifact::resources
