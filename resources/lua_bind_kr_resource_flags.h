#pragma once
// What the scripts see of the error flags (RMS) and of KRResource's predicates, download-size
// fields and error events.
#include "engine/lua/binding_registry.h"

namespace artifact::resources {

void RegisterKRResourceFlagsBindings(vorta::lua::BindingRegistry& registry);

}  // namespace artifact::resources
