/*
 * Gathers the separate Lua binding groups of resources/ behind one call, passing the same registry
 * to each group in turn and keeping nothing itself.
 */
#include "resources/lua_bindings.h"

#include "engine/lua/binding_registry.h"
#include "resources/lua_bind_kr_pool.h"
#include "resources/lua_bind_kr_resource_data.h"
#include "resources/lua_bind_kr_resource_files.h"
#include "resources/lua_bind_kr_resource_flags.h"
#include "resources/lua_bind_kr_resource_load.h"
#include "resources/lua_bind_kr_resource_scripts.h"
#include "resources/lua_bind_kr_resource_startup.h"
#include "resources/lua_bind_kr_resource_update.h"

namespace artifact::resources {

// A new binding group needs its header included above and its call added here, or this entry point
// leaves it out.
void RegisterResourcesBindings(vorta::lua::BindingRegistry& registry) {
  RegisterKRResourceLoadBindings(registry);
  RegisterKRResourceFilesBindings(registry);
  RegisterKRResourceFlagsBindings(registry);
  RegisterKRResourceStartupBindings(registry);
  RegisterKRResourceScriptsBindings(registry);
  RegisterKRPoolBindings(registry);
  RegisterKRResourceDataBindings(registry);
  RegisterKRResourceUpdateBindings(registry);
}

}  // namespace artifact::resources
