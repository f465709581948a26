#pragma once
// What the scripts see of the Lua event bridges: LuaEventListener,
// Kestrune.VQN.Runtime.LuaStateBehaviour and the animation event they take (vorta.AnimationEvent).
#include "engine/lua/binding_registry.h"

void RegisterLuaEventsBindings(vorta::lua::BindingRegistry& registry);
