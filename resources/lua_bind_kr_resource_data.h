#pragma once
// Lua binding of KRResource's data assets: LoadData(assetName, f, ...) and
// ResourcesLoadData(path, f).
namespace vorta::lua {
class BindingRegistry;
}  // namespace vorta::lua

namespace artifact::resources {

void RegisterKRResourceDataBindings(vorta::lua::BindingRegistry& registry);

}  // namespace artifact::resources
