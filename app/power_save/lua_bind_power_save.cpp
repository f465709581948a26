/*
 * Publishes PowerSave to Lua: registration files a bind function under the class name, and that
 * function describes the class to each state it is run on.
 */
#include "app/power_save/lua_bind_power_save.h"

#include "app/power_save/power_save.h"
#include "engine/lua/binder.h"

namespace {

void BindPowerSave(vorta::lua::LuaState& state) {
  // Scripts reach just the names listed here; the dimming calls and the public brightness fields
  // stay C++ only. Both properties have a getter alone, so assigning to them raises.
  vorta::lua::ClassBinder<PowerSave>(state, "PowerSave")
      .Method("DoGetBrightness", &PowerSave::DoGetBrightness)
      .Method("SetBrightness", &PowerSave::SetBrightness)
      .Method("DoSetBrighness", &PowerSave::DoSetBrighness)
      .Method("ReductionLocalSetting", &PowerSave::ReductionLocalSetting)
      .Method("OnPowerSavingON", &PowerSave::OnPowerSavingON)
      .Method("OnPowerSavingOFF", &PowerSave::OnPowerSavingOFF)
      .Method("Reset", &PowerSave::Reset)
      .Property("IsPowerSavingOn", &PowerSave::IsPowerSavingOn)
      .Property("IsScreenDimmed", &PowerSave::IsScreenDimmed);
}

}  // namespace

void RegisterPowerSaveBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("PowerSave", &BindPowerSave);
}
