#pragma once
// What the scripts see of the scene utilities: TextureCutOut and JumpParament.
#include "engine/lua/binding_registry.h"

void RegisterSceneUtilsBindings(vorta::lua::BindingRegistry& registry);
