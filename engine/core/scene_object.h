#pragma once
// A scene object: a named node of a scene with a transform, components and children in sibling
// order. Root objects belong to a scene; a child belongs to its parent. Create them through
// SceneObject::Create (into the active scene), Scene::CreateObject or CreateChild; the engine
// owns them and frees them when they are destroyed.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace vorta {

class Scene;
class Transform;

class SceneObject : public Object {
 public:
  VORTA_OBJECT_TYPE("Vorta.SceneObject")
  ~SceneObject() override;

  // A new active root object in the current player's active scene, or a child of `parent`.
  static SceneObject* Create(std::string name, SceneObject* parent = nullptr);
  SceneObject* CreateChild(std::string name);

  // First active object with this name in any loaded scene (persistent ones included), or
  // null. With include_inactive, inactive objects count too.
  static SceneObject* FindByName(std::string_view name, bool include_inactive = false);
  // Every component of type T in all loaded scenes, in hierarchy order.
  template <class T>
  static std::vector<T*> FindAllOfType(bool include_inactive = false);
  template <class T>
  static T* FindFirstOfType(bool include_inactive = false) {
    auto all = FindAllOfType<T>(include_inactive);
    return all.empty() ? nullptr : all.front();
  }
  // Every root object of every loaded scene, persistent scene last.
  static std::vector<SceneObject*> AllRootObjects();

  Transform& GetTransform() const { return *transform_; }
  Scene* GetScene() const;

  // Active state. Deactivating an object disables the behaviours of it and its children.
  bool IsActiveSelf() const { return active_self_; }
  bool IsActiveInHierarchy() const { return active_in_hierarchy_; }
  void SetActiveSelf(bool active);

  // Layer 0..31; out-of-range values are clamped.
  int Layer() const { return layer_; }
  void SetLayer(int layer);

  // Marks the object's root (and so the whole tree) to survive single scene loads; it moves to
  // the player's persistent scene.
  void SetPersistent(bool persistent = true);
  bool IsPersistent() const;

  // Hierarchy.
  SceneObject* Parent() const { return parent_; }
  SceneObject* Root();
  // Re-parents, keeping the world pose when keep_world; null makes it a root of its scene.
  // Moving an object under one of its own descendants is refused (returns false).
  bool SetParent(SceneObject* parent, bool keep_world = true);
  const std::vector<std::unique_ptr<SceneObject>>& Children() const { return children_; }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  SceneObject* Child(int index) const;
  SceneObject* FindChild(std::string_view name) const;  // direct children
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  bool IsChildOf(const SceneObject* ancestor) const;

  // Components, the transform first.
  template <class T, class... A>
  T* CreateComponent(A&&... args) {
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  // Through the component registry; null (and logged) when the type name is unknown.
  Component* CreateComponentByName(std::string_view type_name);
  template <class T>
  T* FindComponent() const {
    for (auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindComponents() const {
    std::vector<T*> out;
    for (auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) out.push_back(t);
    }
    return out;
  }
  template <class T>
  T* FindComponentInTree(bool include_inactive = false) const;
  template <class T>
  std::vector<T*> FindComponentsInTree(bool include_inactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, include_inactive);
    return out;
  }
  Component* FindComponentByName(std::string_view type_name) const;
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // Visits this object and its descendants, parents before children.
  template <class F>
  void Walk(F&& f) {
    f(*this);
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->Walk(f);
  }

 protected:
  void EngineDestroy() override;

 private:
  friend class Scene;
  friend class Player;
  friend class Component;
  friend class Transform;
  explicit SceneObject(std::string name);
  void Attach(std::unique_ptr<Component> component);
  void RemoveComponent(Component* component);
  void UpdateActiveInHierarchy(bool parent_active);
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool include_inactive) const {
    if (!include_inactive && !active_in_hierarchy_) return;
    for (auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) out.push_back(t);
    }
    for (auto& child : children_) child->CollectInChildren(out, include_inactive);
  }

  Scene* scene_ = nullptr;  // set on roots; children ask their root
  SceneObject* parent_ = nullptr;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Transform* transform_ = nullptr;
  bool active_self_ = true;
  bool active_in_hierarchy_ = true;
  int layer_ = 0;
};

template <class T>
T* SceneObject::FindComponentInTree(bool include_inactive) const {
  auto all = FindComponentsInTree<T>(include_inactive);
  return all.empty() ? nullptr : all.front();
}

template <class T>
std::vector<T*> SceneObject::FindAllOfType(bool include_inactive) {
  std::vector<T*> out;
  for (SceneObject* root : AllRootObjects()) root->CollectInChildren(out, include_inactive);
  return out;
}

}  // namespace vorta
