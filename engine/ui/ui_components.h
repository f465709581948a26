#pragma once
// Registers the UI component types by name, so templates and scene data can carry them.
// Called once at start by whoever installs the engine's services (and by tests that need it).
#include "engine/core/component_registry.h"

namespace vorta {

void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace vorta
