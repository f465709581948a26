#pragma once
// What the scripts see of LuaHelper's notification, store and partner calls: functions added
// to the global table LuaHelper.
#include "engine/lua/binding_registry.h"

void RegisterLuaHelperServiceBindings(vorta::lua::BindingRegistry& registry);
