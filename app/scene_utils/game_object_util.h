#pragma once
// Path names of scene objects and searches below one.
#include <string>
#include <string_view>

#include "engine/core/scene_object.h"

class GameObjectUtil {
 public:
  // The object's name for a root; else its parent's name + "/" + its name.
  static std::string GetPathName(const vorta::SceneObject& obj);
  // The names from the root down to the object, joined by "/".
  static std::string GetFullPathName(const vorta::SceneObject& obj);
  // The descendant named `name`, active or not: a direct child first (in sibling order), then
  // the subtrees of the children in sibling order. Null when none (or obj is null).
  static vorta::SceneObject* FindChildGameObjectByName(const vorta::SceneObject* obj,
                                                       std::string_view name);
  // The first object active in the hierarchy, parent included, in hierarchy order, named
  // "BOX"; null when none.
  static vorta::SceneObject* FindBoxInChildGameObjectByName(vorta::SceneObject* parent);
};
