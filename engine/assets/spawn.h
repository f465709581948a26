#pragma once
// Copies of object templates, scene objects and assets.
//
// A copied scene object takes the original's name + "(Clone)" (its children keep their names),
// its active state, layer, local scale, and a copy of every component with its fields. It does
// not remember where it came from. A copied asset is a new store-owned asset of the same data,
// named like the original + "(Clone)".
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector.h"

namespace vorta {

class Object;
class SceneObject;

// Without a parent the copy is a root of the active scene at the original's world pose. Under
// a parent: keep_world places it at the original's world pose, otherwise the original's local
// pose becomes the copy's pose relative to the parent.
SceneObject* Spawn(SceneObject* original, SceneObject* parent = nullptr, bool keep_world = false);
// The copy at a world position and rotation, under `parent` when given.
SceneObject* Spawn(SceneObject* original, Vector3 position, Quaternion rotation,
                   SceneObject* parent = nullptr);
// Any engine object: scene objects as above, assets as a copy. Null (and logged) for a
// destroyed or null original and for objects that cannot be copied.
Object* Spawn(Object* original);

template <class T>
T* SpawnAs(T* original) {
  return dynamic_cast<T*>(Spawn(static_cast<Object*>(original)));
}

}  // namespace vorta
