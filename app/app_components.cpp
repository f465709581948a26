/*
 * Registers the application's component types, and with them its timeline track and clip kinds, by
 * naming each type as a template argument. Nothing is discovered automatically, so a new type
 * needs a line of its own in one of the two lists.
 */
#include "app/app_components.h"

#include "app/lua_events/lua_event_listener.h"
#include "app/lua_events/lua_state_behaviour.h"
#include "app/power_save/power_save.h"
#include "app/scene_utils/jump_parament.h"
#include "app/scene_utils/markers.h"
#include "app/scene_utils/mono_behaviour_ex.h"
#include "app/scene_utils/on_enable.h"
#include "app/timeline_tracks/call_lua_function_track.h"
#include "app/timeline_tracks/preview_lua.h"
#include "app/timeline_tracks/time_machine_track.h"
#include "app/timeline_tracks/update_lua_function_track.h"
#include "engine/assets/timeline_asset.h"
#include "engine/core/component_registry.h"

void RegisterAppComponents(vorta::ComponentRegistry& registry) {
  registry.Register<LuaEventListener>();
  registry.Register<Kestrune::VQN::Runtime::LuaStateBehaviour>();
  registry.Register<PreviewDoLuaString>();
  registry.Register<OnEnable>();
  registry.Register<OnEnableCallBack>();
  registry.Register<MonoBehaviourEx>();
  registry.Register<JumpParament>();
  registry.Register<StageObject>();
  registry.Register<TerrainMaterial>();
  registry.Register<PowerSave>();
  // The kinds go to the process-wide registry whatever registry the caller passed, so a second
  // call with another component registry adds them there again.
  RegisterAppTimelineKinds(vorta::TimelineKindRegistry::Global());
}

void RegisterAppTimelineKinds(vorta::TimelineKindRegistry& registry) {
  registry.Register<CallLuaFunctionTrack>();
  registry.Register<CallLuaFunctionClip>();
  registry.Register<UpdateLuaFunctionTrack>();
  registry.Register<UpdateLuaFunctionClip>();
  registry.Register<TimeMachineTrack>();
  registry.Register<TimeMachineClip>();
}
