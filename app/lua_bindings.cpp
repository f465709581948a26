#include "app/lua_bindings.h"

#include "app/file_logs/lua_bind_logs.h"
#include "engine/lua/binding_registry.h"

void RegisterAppBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("Artifact", &BindArtifact);
  RegisterLogsBindings(registry);
}
