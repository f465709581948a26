#pragma once
// The single persistent scene object "ManagerObject" that process-wide manager components
// live on. It is created on first use and survives scene loads; when something destroys it,
// the next AddManager creates it again.
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace ResourceManagement {

class ManagerObject {
 public:
  static constexpr const char* kName = "ManagerObject";

  // Adds a new T component to the manager object and returns it.
  template <class T>
  static T* AddManager() {
    return Object()->CreateComponent<T>();
  }

  // The live manager object, created and marked persistent when absent.
  static vorta::SceneObject* Object();
};

}  // namespace ResourceManagement
