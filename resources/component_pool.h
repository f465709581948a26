#pragma once
// Pools of behaviour components on copies of one template scene object, for the main thread.
//
// Idle components sit deactivated under the pool's transform, their objects renamed to the
// template's name + "_" + their place (1 for the first idle one). ComponentPool reuses the most
// recently pooled component first, ComponentPoolQ the oldest first. Copies are made at the
// default position and rotation and kept across scene loads; only Clear() destroys them, and
// only the idle ones.
#include <deque>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/assets/spawn.h"
#include "engine/core/component.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/log/engine_log.h"

namespace ResourceManagement {

// A pooled component: DoReset runs when it is handed out, DoClear when it is pooled.
class IRecycled {
 public:
  virtual ~IRecycled() = default;
  virtual void DoReset() = 0;
  virtual void DoClear() = 0;
};

}  // namespace ResourceManagement

namespace artifact::resources {

// The two component pools; they differ only in which idle component they reuse first.
template <class T, bool kOldestFirst>
class ComponentPoolCore {
  static_assert(std::is_base_of_v<vorta::Component, T> &&
                    std::is_base_of_v<ResourceManagement::IRecycled, T>,
                "T is a component that implements IRecycled");

 public:
  ComponentPoolCore(vorta::Transform* poolTransform, int poolSize,
                    vorta::SceneObject* defaultObject, vorta::Vector3 defaultPosition,
                    vorta::Quaternion defaultRotation)
      : defaultObject(defaultObject),
        defaultPosition(defaultPosition),
        defaultRotation(defaultRotation),
        poolTransform(poolTransform) {
    AllocCapacity(poolSize);
  }

  ComponentPoolCore(const ComponentPoolCore&) = delete;
  ComponentPoolCore& operator=(const ComponentPoolCore&) = delete;

  // Pools new copies until `size` components are idle. Stops, logging, when the template is
  // gone or has no T component.
  void AllocCapacity(int size) {
    while (static_cast<int>(idle_.size()) < size) {
      T* component = MakeCopy();
      if (!component) return;
      PoolObject(component);
    }
  }

  // An idle component, or one on a new copy under the pool's transform; activated, then
  // DoReset. Null only when no copy can be made.
  T* GetObject() {
    T* component = TakeIdle();
    if (!component) {
      component = MakeCopy();
      if (!component) return nullptr;
      component->Owner().GetTransform().SetParent(poolTransform.GetOrNull(), false);
    }
    component->Owner().SetActiveSelf(true);
    component->DoReset();
    return component;
  }

  // DoClear, then parks the component's object under the pool's transform, renamed and
  // inactive. A null or destroyed component is ignored.
  void PoolObject(T* component) {
    if (!component || component->IsDestroyed()) return;
    component->DoClear();
    vorta::SceneObject& object = component->Owner();
    object.GetTransform().SetParent(poolTransform.GetOrNull(), false);
    std::string name = defaultObject ? defaultObject->Name() : std::string();
    object.SetName(name + "_" + std::to_string(idle_.size() + 1));
    object.SetActiveSelf(false);
    idle_.emplace_back(component);
  }

  // Destroys the objects of the idle components; handed-out ones are left alone.
  void Clear() {
    for (auto& ref : idle_) {
      if (T* component = ref.GetOrNull()) vorta::Destroy(&component->Owner());
    }
    idle_.clear();
  }

  // Idle components.
  int Count() const { return static_cast<int>(idle_.size()); }

  vorta::Ref<vorta::SceneObject> defaultObject;
  vorta::Vector3 defaultPosition;
  vorta::Quaternion defaultRotation;
  vorta::Ref<vorta::Transform> poolTransform;

 private:
  // Skips components whose objects something else destroyed.
  T* TakeIdle() {
    while (!idle_.empty()) {
      vorta::Ref<T> ref;
      if constexpr (kOldestFirst) {
        ref = std::move(idle_.front());
        idle_.pop_front();
      } else {
        ref = std::move(idle_.back());
        idle_.pop_back();
      }
      if (T* component = ref.GetOrNull()) return component;
    }
    return nullptr;
  }

  T* MakeCopy() {
    vorta::SceneObject* copy =
        defaultObject ? vorta::Spawn(defaultObject.Get(), defaultPosition, defaultRotation)
                      : nullptr;
    if (!copy) {
      vorta::EngineLog::Error("ComponentPool: the template object is missing");
      return nullptr;
    }
    copy->SetPersistent(true);
    T* component = copy->FindComponent<T>();
    if (!component) {
      vorta::EngineLog::Error("ComponentPool: the template has no " +
                              std::string(T::StaticTypeName()) + " component");
      vorta::DestroyNow(copy);
    }
    return component;
  }

  std::deque<vorta::Ref<T>> idle_;
};

}  // namespace artifact::resources

namespace ResourceManagement {

template <class T>
class ComponentPool : public artifact::resources::ComponentPoolCore<T, false> {
 public:
  using artifact::resources::ComponentPoolCore<T, false>::ComponentPoolCore;
};

template <class T>
class ComponentPoolQ : public artifact::resources::ComponentPoolCore<T, true> {
 public:
  using artifact::resources::ComponentPoolCore<T, true>::ComponentPoolCore;
};

}  // namespace ResourceManagement
