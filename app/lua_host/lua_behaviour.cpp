/*
 * Turns the life-cycle and click callbacks of a scene object into calls of Lua functions. The
 * callbacks check Lua::initialized themselves, then go through one of the two DoFunction
 * overloads, which derive the module name from the current object name at each call.
 */
#include "app/lua_host/lua_behaviour.h"

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Searching on after the inserted text keeps the result from being matched again: "UI__Bag"
    // becomes "UI_Bag" and stays so.
    at += to.size();
  }
}

Lua::Value ObjectValue(vorta::Object* object) {
  return Lua::Value(vorta::Ref<vorta::Object>(object));
}

}  // namespace

std::string LuaBehaviour::ModuleName(std::string_view objectName) {
  std::string name(objectName);
  ReplaceAll(name, "UI_", "UI");
  ReplaceAll(name, "(Clone)", "");
  return name;
}

void LuaBehaviour::OnCreate() {
  if (Lua::initialized) DoFunction("Awake", ObjectValue(&Owner()));
}

void LuaBehaviour::OnStart() {
  if (!Lua::initialized) return;
  if (Lua::luaState) {
    // Both values are set before Start is called, so the script can already read them there.
    Lua::luaState->Set(Name() + ".transform", ObjectValue(&GetTransform()));
    Lua::luaState->Set(Name() + ".gameObject", ObjectValue(&Owner()));
  }
  // Lua::Values() selects the array overload, so the script receives an empty array, not nil.
  DoFunction("Start", Lua::Values());
}

void LuaBehaviour::OnClick() {
  if (Lua::initialized) DoFunction("OnClick", Lua::Values());
}

void LuaBehaviour::OnClickEvent(vorta::SceneObject* sceneObject) {
  if (Lua::initialized) DoFunction("OnClick", ObjectValue(sceneObject));
}

void LuaBehaviour::DoFunction(std::string_view func, const Lua::Value& arg) {
  Lua::DoFunction_Return(ModuleName(), func, arg);
}

std::optional<Lua::Values> LuaBehaviour::DoFunction(std::string_view func,
                                                    const Lua::Values& args) {
  return Lua::DoFunction_Return_Array(ModuleName(), func, args);
}
