/*
 * Copies live objects by rebuilding them: a new SceneObject tree is created inactive, each
 * registered component is recreated by type name, and its fields travel through JSON. The two
 * scene-object overloads check the placement, build the tree with CopyTree, set the pose, and only
 * then restore the active state. The Object overload dispatches on the dynamic type and sends
 * assets to Clone and the AssetStore. Failures are logged; a bad component costs only itself,
 * while a bad original or parent yields null.
 */
#include "engine/assets/spawn.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <exception>

#include "engine/assets/asset.h"
#include "engine/assets/object_template.h"
#include "engine/core/component_registry.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/log/engine_log.h"

namespace vorta {

namespace {

// The transform is skipped because the new object already has its own; its values are set by the
// callers. Destroyed components are left out.
void CopyComponents(const SceneObject& from, SceneObject& to) {
  for (const auto& c : from.Components()) {
    if (c->IsDestroyed() || c.get() == &from.GetTransform()) continue;
    Component* copy = ComponentRegistry::Global().Contains(c->TypeName())
                          ? to.CreateComponentByName(c->TypeName())
                          : nullptr;
    if (copy == nullptr) {
      EngineLog::Error(fmt::format("Spawn: component type '{}' of '{}' is not registered",
                                   c->TypeName(), from.Name()));
      continue;
    }
    // A throw while fields are written or read leaves the new component in place with whatever it
    // had taken so far, and the loop goes on with the next one.
    try {
      nlohmann::json fields = nlohmann::json::object();
      c->WriteFields(fields);
      copy->ReadFields(fields);
    } catch (const std::exception& e) {
      EngineLog::Error(fmt::format("Spawn: fields of '{}' on '{}' do not copy: {}", c->TypeName(),
                                   from.Name(), e.what()));
    }
  }
}

// `root` is the copy being built: when it sits inside the original it is not copied itself.
void CopyChildren(const SceneObject& from, SceneObject& to, const SceneObject* root) {
  CopyComponents(from, to);
  for (const auto& child : from.Children()) {
    if (child->IsDestroyed() || child.get() == root) continue;
    SceneObject* c = to.CreateChild(child->Name());
    Transform& src = child->GetTransform();
    Transform& dst = c->GetTransform();
    dst.SetLocalPosition(src.LocalPosition());
    dst.SetLocalRotation(src.LocalRotation());
    dst.SetLocalScale(src.LocalScale());
    c->SetLayer(child->Layer());
    // Setting a child active here does not make it active in the hierarchy, since the root of the
    // copy stays inactive until Spawn has finished.
    c->SetActiveSelf(child->IsActiveSelf());
    CopyChildren(*child, *c, root);
  }
}

// The copied tree, built inactive so that components have their fields before any callback.
SceneObject* CopyTree(SceneObject& original, SceneObject* parent) {
  SceneObject* copy = SceneObject::Create(original.Name() + "(Clone)", parent);
  copy->SetActiveSelf(false);
  // Only the scale is set here. Position and rotation depend on the overload, so each Spawn sets
  // them afterwards.
  copy->GetTransform().SetLocalScale(original.GetTransform().LocalScale());
  copy->SetLayer(original.Layer());
  CopyChildren(original, *copy, copy);
  return copy;
}

bool Usable(const Object* original) {
  if (original != nullptr && !original->IsDestroyed()) return true;
  EngineLog::Error("Spawn: the object to copy is null or destroyed");
  return false;
}

// A scene-object copy needs a scene to land in: the parent's, or the player's active one.
bool CanPlace(const SceneObject* original, const SceneObject* parent) {
  if (!Usable(original)) return false;
  if (parent != nullptr && parent->IsDestroyed()) {
    EngineLog::Error("Spawn: the parent is destroyed");
    return false;
  }
  if (parent == nullptr && Player::Current() == nullptr) {
    EngineLog::Error("Spawn: no player, so no active scene to place the copy in");
    return false;
  }
  return true;
}

}  // namespace

SceneObject* Spawn(SceneObject* original, SceneObject* parent, bool keep_world) {
  if (!CanPlace(original, parent)) return nullptr;
  SceneObject* copy = CopyTree(*original, parent);
  Transform& src = original->GetTransform();
  Transform& dst = copy->GetTransform();
  // With a parent at (10, 0, 0), unrotated and unscaled, and a root original at (1, 0, 0),
  // keep_world puts the copy at world (1, 0, 0); without it the copy lands at world (11, 0, 0).
  if (parent == nullptr || keep_world) {
    dst.SetPosition(src.Position());
    dst.SetRotation(src.Rotation());
  } else {
    dst.SetLocalPosition(src.LocalPosition());
    dst.SetLocalRotation(src.LocalRotation());
  }
  // Activation comes last, so whatever it triggers sees the final pose and the complete tree.
  copy->SetActiveSelf(DeclaredActive(original));
  return copy;
}

SceneObject* Spawn(SceneObject* original, Vector3 position, Quaternion rotation,
                   SceneObject* parent) {
  if (!CanPlace(original, parent)) return nullptr;
  SceneObject* copy = CopyTree(*original, parent);
  // The pose is in world space even under a parent, unlike the default of the other overload.
  copy->GetTransform().SetPosition(position);
  copy->GetTransform().SetRotation(rotation);
  copy->SetActiveSelf(DeclaredActive(original));
  return copy;
}

Object* Spawn(Object* original) {
  if (!Usable(original)) return nullptr;
  // The static type is now SceneObject*, so this picks the first overload with its defaults and
  // does not call itself again.
  if (auto* object = dynamic_cast<SceneObject*>(original)) return Spawn(object);
  if (auto* asset = dynamic_cast<Asset*>(original)) {
    std::unique_ptr<Asset> copy = asset->Clone();
    copy->SetName(asset->Name() + "(Clone)");
    // The store takes ownership; the caller gets a plain pointer that it must not delete.
    return AssetStore::Add(std::move(copy));
  }
  EngineLog::Error(fmt::format("Spawn: objects of type {} cannot be copied", original->TypeName()));
  return nullptr;
}

}  // namespace vorta
