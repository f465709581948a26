#pragma once
// What the scripts see of PowerSave.
#include "engine/lua/binding_registry.h"

void RegisterPowerSaveBindings(vorta::lua::BindingRegistry& registry);
