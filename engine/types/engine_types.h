#pragma once
// The engine's own value types in the type registry, in the core module:
//   "Vorta.DateTime"    vorta::DateTime (engine/text/date_time.h)
//   "Vorta.Vector2"     vorta::Vector2 (engine/core/math/vector.h)
//   "Vorta.Vector3"     vorta::Vector3
//   "Vorta.Vector2Int"  vorta::Vector2Int
// Every executable calls RegisterEngineTypes before any folder registers its own types, whose
// properties may use these.
#include "engine/types/type_registry.h"

namespace vorta {

// Registers the types above as value types; those already bound to their C++ type are left as
// they are, so a second call does nothing.
void RegisterEngineTypes(TypeRegistry& registry);

}  // namespace vorta
