#pragma once
// LuaBehaviour: forwards creation, start and clicks of its scene object to the Lua module
// named after that object: the object's name with every "UI_" turned into "UI" and every
// "(Clone)" removed ("UI_Bag(Clone)" -> "UIBag"). Every forward happens only while the Lua
// host is initialized.
#include <optional>
#include <string>
#include <string_view>

#include "app/lua_host/lua.h"
#include "engine/core/component.h"

class LuaBehaviour : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("LuaBehaviour")

  // The module name for a scene object name.
  static std::string ModuleName(std::string_view objectName);
  std::string ModuleName() const { return ModuleName(Name()); }

  // Awake(scene object).
  void OnCreate() override;
  // Sets <object name>.transform and <object name>.gameObject in Lua, then Start(empty array).
  void OnStart() override;

  // OnClick(empty array) / OnClick(sceneObject).
  void OnClick();
  void OnClickEvent(vorta::SceneObject* sceneObject);

  // Calls func of the module with one argument; the result is dropped.
  void DoFunction(std::string_view func, const Lua::Value& arg);
  // Calls func of the module with the array as one value; its first result as an array.
  std::optional<Lua::Values> DoFunction(std::string_view func, const Lua::Values& args);
};
