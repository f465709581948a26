/*
 * Implements the object tree: who owns each node, which behaviours get their callbacks when, and
 * how objects leave the tree. Each node is owned by its parent's child list or, for a root, by its
 * scene, and moves between the two as a unique_ptr. Active state flows from parent to child and
 * drives OnCreate, OnEnabled and OnDisabled. Destruction runs callbacks first, then marks and
 * detaches, and hands the memory to the current player.
 */
#include "engine/core/scene_object.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/callback_guard.h"
#include "engine/core/component_registry.h"
#include "engine/core/player.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"

namespace vorta {
namespace {

template <class V, class T>
std::unique_ptr<T> ReleaseFrom(V& list, T* item) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == item) {
      std::unique_ptr<T> out = std::move(*it);
      list.erase(it);
      return out;
    }
  }
  return nullptr;
}

}  // namespace

// The transform is put in the list directly, not through Attach, so it comes first and transform_
// is set before other code sees the object.
SceneObject::SceneObject(std::string name) : Object(std::move(name)) {
  auto t = std::make_unique<Transform>();
  t->owner_ = this;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

// Popping from the back destroys the components in reverse order, so a transform still at the
// front goes last.
SceneObject::~SceneObject() {
  // Components go first (behaviours unregister themselves), then children.
  while (!components_.empty()) components_.pop_back();
  children_.clear();
}

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
  if (parent) return parent->CreateChild(std::move(name));
  Player* p = Player::Current();
  if (!p) throw std::logic_error("SceneObject::Create needs a player");
  return p->ActiveScene()->CreateObject(std::move(name));
}

SceneObject* SceneObject::CreateChild(std::string name) {
  std::unique_ptr<SceneObject> child(new SceneObject(std::move(name)));
  child->parent_ = this;
  // active_self_ starts out true, so the child's state in the hierarchy is simply its parent's.
  child->active_in_hierarchy_ = active_in_hierarchy_;
  child->layer_ = layer_;
  SceneObject* raw = child.get();
  children_.push_back(std::move(child));
  return raw;
}

SceneObject* SceneObject::FindByName(std::string_view name, bool include_inactive) {
  SceneObject* found = nullptr;
  for (SceneObject* root : AllRootObjects()) {
    root->Walk([&](SceneObject& o) {
      // Walk cannot stop early, so the !found test keeps the first match while the rest of this
      // root's tree is still visited.
      if (!found && o.Name() == name && (include_inactive || o.active_in_hierarchy_) &&
          !o.IsDestroyed())
        found = &o;
    });
    if (found) break;
  }
  return found;
}

std::vector<SceneObject*> SceneObject::AllRootObjects() {
  std::vector<SceneObject*> out;
  Player* p = Player::Current();
  if (!p) return out;
  for (Scene* s : p->LoadedScenes()) {
    auto roots = s->RootObjects();
    out.insert(out.end(), roots.begin(), roots.end());
  }
  return out;
}

Scene* SceneObject::GetScene() const {
  const SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o->scene_;
}

SceneObject* SceneObject::Root() {
  SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

void SceneObject::SetActiveSelf(bool active) {
  if (active_self_ == active) return;
  active_self_ = active;
  // A root counts as having an active parent.
  UpdateActiveInHierarchy(parent_ ? parent_->active_in_hierarchy_ : true);
}

void SceneObject::UpdateActiveInHierarchy(bool parent_active) {
  bool now = parent_active && active_self_;
  // An unchanged state ends the descent here: the children's states depend on this one, so theirs
  // would not change either.
  if (now == active_in_hierarchy_) return;
  active_in_hierarchy_ = now;
  Player* p = Player::Current();
  // Snapshot: callbacks may add components.
  std::vector<Component*> comps;
  for (auto& c : components_) comps.push_back(c.get());
  for (Component* c : comps) {
    auto* b = dynamic_cast<Behaviour*>(c);
    if (!b || b->IsDestroyed() || b->engine_destroying_) continue;
    if (now) {
      // OnCreate runs once, on the first activation. This is where a behaviour attached to an
      // inactive object gets it; the flag is set first so that a nested activation does not repeat
      // the call.
      if (!b->created_) {
        b->created_ = true;
        if (p && b->slot_ < 0) p->RegisterBehaviour(b);
        detail::Guarded([b] { b->OnCreate(); });
      }
      // The conditions are read after OnCreate, which may have disabled the behaviour or
      // deactivated the object.
      if (b->enabled_ && !b->enabled_called_ && active_in_hierarchy_) {
        b->enabled_called_ = true;
        detail::Guarded([b] { b->OnEnabled(); });
      }
    } else if (b->enabled_called_) {
      b->enabled_called_ = false;
      detail::Guarded([b] { b->OnDisabled(); });
    }
  }
  // The size is read again on each pass because callbacks may add children, and the member is
  // passed instead of `now` because a callback may have changed it.
  for (std::size_t i = 0; i < children_.size(); ++i)
    children_[i]->UpdateActiveInHierarchy(active_in_hierarchy_);
}

void SceneObject::SetLayer(int layer) { layer_ = std::clamp(layer, 0, 31); }

void SceneObject::SetPersistent(bool persistent) {
  SceneObject* root = Root();
  Player* p = Player::Current();
  if (!p || !root->scene_) return;
  Scene* target = persistent ? p->PersistentScene() : p->ActiveScene();
  // Without this return, a root already in the target scene would be released and appended again,
  // losing its place among the roots.
  if (root->scene_ == target) return;
  auto owned = root->scene_->ReleaseRoot(root);
  target->AdoptRoot(std::move(owned));
}

bool SceneObject::IsPersistent() const {
  Scene* s = GetScene();
  return s && s->IsPersistentScene();
}

bool SceneObject::SetParent(SceneObject* parent, bool keep_world) {
  if (parent == parent_) return true;
  // Either case would make a cycle, and the loops that climb parent_ would not end.
  if (parent == this || (parent && parent->IsChildOf(this))) return false;
  // The world pose is read while the old parent still applies, since the setters below work under
  // the new one.
  Vector3 pos = transform_->Position();
  Quaternion rot = transform_->Rotation();
  Vector3 scale = transform_->WorldScale();
  Scene* scene = GetScene();

  // `self` owns this object between the two lists; letting it go out of scope unmoved would delete
  // the object.
  std::unique_ptr<SceneObject> self =
      parent_ ? ReleaseFrom(parent_->children_, this) : scene->ReleaseRoot(this);
  if (parent) {
    parent_ = parent;
    // Only roots carry scene_, so a child clears it and GetScene climbs to the root instead.
    scene_ = nullptr;
    parent->children_.push_back(std::move(self));
  } else {
    parent_ = nullptr;
    // The scene was looked up before the detach, because a former child has no scene_ of its own.
    scene->AdoptRoot(std::move(self));
  }
  if (keep_world) {
    transform_->SetPosition(pos);
    transform_->SetRotation(rot);
    Vector3 ps = parent ? parent->transform_->WorldScale() : Vector3::One();
    // The local scale is the world scale divided by the parent's: 6 under a parent of 2 gives 3. A
    // zero parent axis gives 0 rather than infinity or NaN.
    auto div = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    transform_->SetLocalScale({div(scale.x, ps.x), div(scale.y, ps.y), div(scale.z, ps.z)});
  }
  // The new parent may differ in active state, so callbacks run here, after the tree and pose are
  // settled.
  UpdateActiveInHierarchy(parent ? parent->active_in_hierarchy_ : true);
  return true;
}

SceneObject* SceneObject::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[static_cast<std::size_t>(index)].get();
}

SceneObject* SceneObject::FindChild(std::string_view name) const {
  for (auto& c : children_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

int SceneObject::SiblingIndex() const {
  if (parent_) {
    for (std::size_t i = 0; i < parent_->children_.size(); ++i)
      if (parent_->children_[i].get() == this) return static_cast<int>(i);
    return -1;
  }
  if (!scene_) return -1;
  auto roots = scene_->RootObjects();
  auto it = std::find(roots.begin(), roots.end(), this);
  return it == roots.end() ? -1 : static_cast<int>(it - roots.begin());
}

void SceneObject::SetSiblingIndex(int index) {
  Scene* scene = parent_ ? nullptr : scene_;
  if (!parent_ && !scene) return;
  auto owned = parent_ ? ReleaseFrom(parent_->children_, this) : scene->ReleaseRoot(this);
  if (parent_) {
    auto& list = parent_->children_;
    // The object is already out of the list, so the index is its final position: moving a to 1 in
    // [a, b, c] leaves [b, c] and then gives [b, a, c].
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, std::move(owned));
  } else {
    scene->AdoptRoot(std::move(owned), index);
  }
}

bool SceneObject::IsChildOf(const SceneObject* ancestor) const {
  // The climb starts at the parent, so an object is not its own child; SetParent tests for that
  // case separately.
  for (const SceneObject* o = parent_; o; o = o->parent_)
    if (o == ancestor) return true;
  return false;
}

Component* SceneObject::CreateComponentByName(std::string_view type_name) {
  auto c = ComponentRegistry::Global().Create(type_name);
  if (!c) {
    EngineLog::Error("Unknown component type: " + std::string(type_name));
    return nullptr;
  }
  Component* raw = c.get();
  Attach(std::move(c));
  return raw;
}

Component* SceneObject::FindComponentByName(std::string_view type_name) const {
  for (auto& c : components_)
    if (c->TypeName() == type_name && !c->IsDestroyed()) return c.get();
  return nullptr;
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
  if (IsDestroyed() || engine_destroying_)
    throw std::logic_error("component added to a destroyed scene object: " + Name());
  component->owner_ = this;
  Component* raw = component.get();
  // The component joins the list before its callbacks run, so OnCreate can already find it on the
  // object.
  components_.push_back(std::move(component));
  auto* b = dynamic_cast<Behaviour*>(raw);
  // On an inactive object the behaviour stays uncreated, and UpdateActiveInHierarchy creates it on
  // the first activation.
  if (!b || !active_in_hierarchy_) return;
  b->created_ = true;
  if (Player* p = Player::Current()) p->RegisterBehaviour(b);
  detail::Guarded([b] { b->OnCreate(); });
  // OnCreate may have disabled or destroyed the behaviour, deactivated the object, or led to
  // OnEnabled already, so all of that is checked again.
  if (b->enabled_ && !b->enabled_called_ && !b->IsDestroyed() && active_in_hierarchy_) {
    b->enabled_called_ = true;
    detail::Guarded([b] { b->OnEnabled(); });
  }
}

void SceneObject::RemoveComponent(Component* component) {
  // Set before the callbacks, so that a change of active state during them skips this component.
  component->engine_destroying_ = true;
  if (auto* b = dynamic_cast<Behaviour*>(component)) {
    b->RunDestroyCallbacks();
    b->StopAllTasks();
    if (Player* p = Player::Current(); p && b->slot_ >= 0) p->UnregisterBehaviour(b);
  }
  component->MarkDestroyed();
  std::unique_ptr<Component> released = ReleaseFrom(components_, component);
  // With no current player, `released` frees the component on return.
  if (Player* p = Player::Current()) p->Bury(std::move(released));
}

// Works in separate passes over a list of the whole tree, parents first: flag everything, run the
// destroy callbacks, then stop tasks, unregister and mark. The callbacks therefore run before this
// method marks any part of the tree as destroyed.
void SceneObject::EngineDestroy() {
  std::vector<SceneObject*> tree;
  Walk([&](SceneObject& o) { tree.push_back(&o); });
  for (SceneObject* o : tree) {
    // With the flag set throughout the tree, Attach throws on each of these objects, so a destroy
    // callback cannot add components to them.
    o->engine_destroying_ = true;
    for (auto& c : o->components_) c->engine_destroying_ = true;
  }
  for (SceneObject* o : tree) {
    std::vector<Component*> comps;
    for (auto& c : o->components_) comps.push_back(c.get());
    for (Component* c : comps)
      if (auto* b = dynamic_cast<Behaviour*>(c)) b->RunDestroyCallbacks();
  }
  Player* p = Player::Current();
  for (SceneObject* o : tree) {
    for (auto& c : o->components_) {
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
        b->StopAllTasks();
        if (p && b->slot_ >= 0) p->UnregisterBehaviour(b);
      }
      c->MarkDestroyed();
    }
    o->MarkDestroyed();
  }
  std::unique_ptr<SceneObject> self;
  // Only the top object is detached; its descendants go with it, still owned through children_.
  if (parent_) {
    self = ReleaseFrom(parent_->children_, this);
  } else if (scene_) {
    self = scene_->ReleaseRoot(this);
  }
  if (Player* current = Player::Current()) current->Bury(std::move(self));
}

}  // namespace vorta
