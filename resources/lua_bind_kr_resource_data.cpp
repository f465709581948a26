// LoadData's arguments after the function become one host array, or none when there are none;
// the function receives a Vorta.BinaryReader or a Packet, the asset name and its argument array.
#include "resources/lua_bind_kr_resource_data.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lua/binder.h"
#include "engine/lua/binding_registry.h"
#include "resources/kr_resource.h"

namespace artifact::resources {

void RegisterKRResourceDataBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("KRResource data", [](vorta::lua::LuaState& state) {
    using vorta::lua::LuaFunction;
    vorta::lua::ClassBinder<KRResource>(state, "KRResource")
        .Static("LoadData",
                [](const std::string& assetName, LuaFunction f, vorta::lua::Rest rest) {
                  KRResource::LoadArgs args;
                  if (!rest.values.empty()) {
                    args = std::make_shared<std::vector<vorta::lua::Value>>(std::move(rest.values));
                  }
                  KRResource::LoadData(assetName, std::move(f), std::move(args));
                })
        .Static("ResourcesLoadData", [](std::string_view path, LuaFunction f) {
          KRResource::ResourcesLoadData(path, std::move(f));
        });
  });
}

}  // namespace artifact::resources
