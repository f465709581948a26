/*
 * Reuses stored scene objects, last in first out, and spawns a persistent copy of the template
 * when none is left; Store deactivates what it keeps, and New hands it back still inactive.
 */
#include "resources/scene_object_pool.h"

#include <utility>

#include "engine/assets/spawn.h"

namespace ResourceManagement {

SceneObjectPool::SceneObjectPool(vorta::SceneObject* templateObject, vorta::Vector3 position,
                                 vorta::Quaternion rotation)
    : template_(templateObject), position_(position), rotation_(rotation) {}

vorta::SceneObject* SceneObjectPool::New() {
  while (!idle_.empty()) {
    vorta::Ref<vorta::SceneObject> ref = std::move(idle_.back());
    idle_.pop_back();
    // An object destroyed while idle gives null here, so its entry is dropped and the next one
    // tried.
    if (vorta::SceneObject* obj = ref.GetOrNull()) return obj;
  }
  if (!template_) return nullptr;
  vorta::SceneObject* copy = vorta::Spawn(template_.Get(), position_, rotation_);
  if (copy) copy->SetPersistent(true);
  return copy;
}

void SceneObjectPool::Store(vorta::SceneObject* obj) {
  if (!obj || obj->IsDestroyed()) return;
  obj->SetActiveSelf(false);
  idle_.emplace_back(obj);
}

void SceneObjectPool::Clear() {
  for (auto& ref : idle_) {
    if (vorta::SceneObject* obj = ref.GetOrNull()) vorta::Destroy(obj);
  }
  idle_.clear();
}

}  // namespace ResourceManagement
