#include "app/app_components.h"

#include "app/lua_events/lua_event_listener.h"
#include "app/lua_events/lua_state_behaviour.h"
#include "engine/core/component_registry.h"

void RegisterAppComponents(vorta::ComponentRegistry& registry) {
  registry.Register<LuaEventListener>();
  registry.Register<Kestrune::VQN::Runtime::LuaStateBehaviour>();
}
