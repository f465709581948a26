/*
 * Describes two classes to the script binder: a static call of TextureCutOut and the data fields
 * of JumpParament. Registration hands the registry a named function for each class, which does the
 * binding when it is given a Lua state.
 */
#include "app/scene_utils/lua_bind_scene_utils.h"

#include "app/scene_utils/jump_parament.h"
#include "app/scene_utils/texture_util.h"
#include "engine/lua/binder.h"

namespace {

void BindTextureCutOut(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<TextureCutOut>(state, "TextureCutOut")
      .Static("ScaleTextureCutOut", &TextureCutOut::ScaleTextureCutOut);
}

void BindJumpParament(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<JumpParament> binder(state, "JumpParament");
  // Uses the same table as the JSON code, so scripts and content share field names.
  for (const JumpParament::FloatField& f : JumpParament::FloatFields()) {
    binder.Field(f.name, f.field);
  }
  binder.Field("bDebugDrawLine", &JumpParament::bDebugDrawLine)
      .Field("bUseLandingPos", &JumpParament::bUseLandingPos)
      .Field("landpos", &JumpParament::landpos);
}

}  // namespace

void RegisterSceneUtilsBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("TextureCutOut", &BindTextureCutOut);
  registry.Add("JumpParament", &BindJumpParament);
}
