#pragma once
// What the scripts see of LuaHelper's UI, tween and path services: functions added to the
// global table LuaHelper, and the tween handle (Vorta.Tween) and path result (Vorta.Path).
#include "engine/lua/binding_registry.h"

void RegisterLuaHelperUiBindings(vorta::lua::BindingRegistry& registry);
