#pragma once
// What the scripts see of the Lua script update: UpdateLuaScripts (the task as an opaque value),
// luaProgress (read-only), cCheckDownLoadTime and cCheckReDownLoadCount.
#include "engine/lua/binding_registry.h"

namespace artifact::resources {

void RegisterKRResourceScriptsBindings(vorta::lua::BindingRegistry& registry);

}  // namespace artifact::resources
