#include "app/lua_bindings.h"

#include "app/entry/lua_bind_entry.h"
#include "app/file_logs/lua_bind_logs.h"
#include "engine/lua/binding_registry.h"

void RegisterAppBindings(vorta::lua::BindingRegistry& registry) {
  RegisterEntryBindings(registry);
  RegisterLogsBindings(registry);
}
