#pragma once
// What Lua sees of the type registry: a registered type crosses as a type object whose name is
// its qualified name (tostring(t), t.Name), and vorta.GetType("Ns.Item") finds a named type.
#include "engine/lua/value.h"
#include "engine/types/type_registry.h"

namespace vorta {

// Installs the Lua layer's process-wide type hook over `registry`, which must outlive every
// Lua state that uses it. Main thread, before scripts run.
void RegisterTypesLuaHook(TypeRegistry& registry);

inline lua::Value ToLuaValue(const Type* type) {
  return type ? lua::Value::Type(type) : lua::Value();
}
// The type a Lua value holds, or null for anything else.
inline const Type* TypeFromLuaValue(const lua::Value& value) {
  return static_cast<const Type*>(value.AsType());
}

}  // namespace vorta
