#pragma once
// What the scripts see of LuaHelper's scene, bone, rendering, animation and timeline services
// (joined to the global table LuaHelper), with Vorta.AnimationCurve and Vorta.TimelineOutput.
#include "engine/lua/binding_registry.h"

void RegisterLuaHelperSceneBindings(vorta::lua::BindingRegistry& registry);
