/*
 * Binds four C++ value types to names, testing for an existing binding by C++ type and not by
 * name, so a type bound earlier under another name keeps that one.
 */
#include "engine/types/engine_types.h"

#include <string_view>

#include "engine/core/math/vector.h"
#include "engine/text/date_time.h"

namespace vorta {

namespace {

template <class T>
void RegisterValue(TypeRegistry& registry, std::string_view name) {
  if (!registry.Find(typeid(T))) registry.Struct<T>(name, TypeRegistry::kCoreModule);
}

}  // namespace

void RegisterEngineTypes(TypeRegistry& registry) {
  RegisterValue<DateTime>(registry, "Vorta.DateTime");
  RegisterValue<Vector2>(registry, "Vorta.Vector2");
  RegisterValue<Vector3>(registry, "Vorta.Vector3");
  RegisterValue<Vector2Int>(registry, "Vorta.Vector2Int");
}

}  // namespace vorta
