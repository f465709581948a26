#pragma once
// What the scripts see of the entry object: Artifact and Artifact.EState.
#include "engine/lua/binding_registry.h"

void RegisterEntryBindings(vorta::lua::BindingRegistry& registry);
