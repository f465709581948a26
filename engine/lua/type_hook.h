// Hook through which the engine's type registry (engine/types) gives host types to Lua.
//
// A host type crosses as a Value of kind Type holding the registry's opaque TypeHandle; in Lua
// it is a type userdata with `tostring(t)` and `t.Name` (both from the hook's `name`), and `==`
// between two type userdata of the same handle. `vorta.GetType("Full.Name")` in Lua asks the
// hook's `find`. Without a hook, names read "Type" and GetType returns nil.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorta::lua {

using TypeHandle = const void*;

struct TypeHook {
  std::function<std::string(TypeHandle)> name;
  std::function<TypeHandle(std::string_view)> find;
};

// Installs the process-wide hook (replacing any earlier one). Main thread, before scripts run.
void SetTypeHook(TypeHook hook);
const TypeHook& GetTypeHook();

}  // namespace vorta::lua
