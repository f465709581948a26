/*
 * Builds slash-joined names by following parent links upward, and searches by depth-first
 * recursion downward. The two searches differ: one leaves out the starting object and ignores
 * activity, the other tests the starting object first and skips inactive subtrees.
 */
#include "app/scene_utils/game_object_util.h"

#include <vector>

namespace {

constexpr std::string_view kBoxName = "BOX";

vorta::SceneObject* FindActiveNamed(vorta::SceneObject& obj, std::string_view name) {
  // An inactive object's whole subtree is inactive in the hierarchy.
  if (!obj.IsActiveInHierarchy()) return nullptr;
  if (obj.Name() == name) return &obj;
  for (const auto& child : obj.Children()) {
    if (auto* found = FindActiveNamed(*child, name)) return found;
  }
  return nullptr;
}

}  // namespace

std::string GameObjectUtil::GetPathName(const vorta::SceneObject& obj) {
  if (obj.Parent() == nullptr) return obj.Name();
  return obj.Parent()->Name() + "/" + obj.Name();
}

std::string GameObjectUtil::GetFullPathName(const vorta::SceneObject& obj) {
  std::vector<const vorta::SceneObject*> chain;
  for (const vorta::SceneObject* o = &obj; o != nullptr; o = o->Parent()) chain.push_back(o);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // The iterator test adds the slash after a root with an empty name, when path is still empty:
    // "" and "A" give "/A".
    if (!path.empty() || it != chain.rbegin()) path += '/';
    path += (*it)->Name();
  }
  return path;
}

vorta::SceneObject* GameObjectUtil::FindChildGameObjectByName(const vorta::SceneObject* obj,
                                                              std::string_view name) {
  if (obj == nullptr) return nullptr;
  for (const auto& child : obj->Children()) {
    if (child->Name() == name) return child.get();
  }
  // A second pass, so that a direct child wins over a deeper match below an earlier sibling.
  for (const auto& child : obj->Children()) {
    if (auto* found = FindChildGameObjectByName(child.get(), name)) return found;
  }
  return nullptr;
}

vorta::SceneObject* GameObjectUtil::FindBoxInChildGameObjectByName(vorta::SceneObject* parent) {
  return parent == nullptr ? nullptr : FindActiveNamed(*parent, kBoxName);
}
