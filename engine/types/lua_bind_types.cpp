/*
 * Gives the Lua layer two callbacks, from type to name and from name to type, that treat its
 * handles as const Type pointers.
 */
#include "engine/types/lua_bind_types.h"

#include "engine/lua/type_hook.h"

namespace vorta {

void RegisterTypesLuaHook(TypeRegistry& registry) {
  lua::TypeHook hook;
  hook.name = [](lua::TypeHandle t) {
    return t ? static_cast<const Type*>(t)->QualifiedName() : std::string();
  };
  hook.find = [&registry](std::string_view name) -> lua::TypeHandle {
    return registry.FindByName(name);
  };
  lua::SetTypeHook(std::move(hook));
}

}  // namespace vorta
