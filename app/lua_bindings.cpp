/*
 * Collects the app's bindings behind one call. RegisterAppBindings passes the same registry to the
 * register function of each feature in a fixed sequence, and those add their own entries. A new
 * feature's bindings become visible to scripts once its register function is called from here too.
 */
#include "app/lua_bindings.h"

#include "app/config/lua_bind_project_setting.h"
#include "app/entry/lua_bind_entry.h"
#include "app/file_logs/lua_bind_logs.h"
#include "app/lua_bind_engine_values.h"
#include "app/lua_events/lua_bind_lua_events.h"
#include "app/lua_helper/lua_bind_lua_helper.h"
#include "app/lua_helper/lua_bind_lua_helper_scene.h"
#include "app/lua_helper/lua_bind_lua_helper_services.h"
#include "app/lua_helper/lua_bind_lua_helper_ui.h"
#include "app/power_save/lua_bind_power_save.h"
#include "app/scene_utils/lua_bind_scene_utils.h"
#include "engine/lua/binding_registry.h"

void RegisterAppBindings(vorta::lua::BindingRegistry& registry) {
  RegisterEntryBindings(registry);
  RegisterLogsBindings(registry);
  RegisterLuaEventsBindings(registry);
  RegisterProjectSettingBindings(registry);
  RegisterEngineValueBindings(registry);
  RegisterLuaHelperBindings(registry);
  RegisterSceneUtilsBindings(registry);
  RegisterPowerSaveBindings(registry);
  RegisterLuaHelperServiceBindings(registry);
  RegisterLuaHelperSceneBindings(registry);
  RegisterLuaHelperUiBindings(registry);
}
