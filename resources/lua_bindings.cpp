#include "resources/lua_bindings.h"

#include "engine/lua/binding_registry.h"
#include "resources/lua_bind_kr_resource_files.h"

namespace artifact::resources {

void RegisterResourcesBindings(vorta::lua::BindingRegistry& registry) {
  RegisterKRResourceFilesBindings(registry);
}

}  // namespace artifact::resources
