#pragma once
// A pool of copies of one template scene object, for the main thread. Copies are made at the
// stored position and rotation and kept across scene loads; stored objects wait inactive.
#include <vector>

#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace ResourceManagement {

class SceneObjectPool {
 public:
  SceneObjectPool(vorta::SceneObject* templateObject, vorta::Vector3 position,
                  vorta::Quaternion rotation);
  SceneObjectPool(const SceneObjectPool&) = delete;
  SceneObjectPool& operator=(const SceneObjectPool&) = delete;

  // The last stored object, unchanged and still inactive (the caller activates it), or a new
  // copy. Null only when the template is gone.
  vorta::SceneObject* New();
  // Deactivates the object and keeps it. A null or destroyed object is ignored.
  void Store(vorta::SceneObject* obj);
  // Destroys every stored object.
  void Clear();

  int Count() const { return static_cast<int>(idle_.size()); }

 private:
  vorta::Ref<vorta::SceneObject> template_;
  vorta::Vector3 position_;
  vorta::Quaternion rotation_;
  std::vector<vorta::Ref<vorta::SceneObject>> idle_;
};

}  // namespace ResourceManagement
