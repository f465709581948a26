#pragma once
// What the scripts see of LuaHelper: the global table LuaHelper with its functions, the three
// scratch lists and the four platform flags (read-only).
#include "engine/lua/binding_registry.h"

void RegisterLuaHelperBindings(vorta::lua::BindingRegistry& registry);
