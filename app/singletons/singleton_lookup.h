#pragma once
// The two lookup steps shared by the behaviour-component singleton bases. The scene object of
// a singleton is named after the full type name its class declares with VORTA_OBJECT_TYPE
// ("Namespace.Class", or "Class" without a namespace).
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace artifact {

template <class T>
std::string SingletonObjectName() {
  static_assert(T::StaticTypeName() != vorta::Behaviour::StaticTypeName(),
                "a singleton component declares its full name with VORTA_OBJECT_TYPE");
  return std::string(T::StaticTypeName());
}

// The remembered scene object when live, else the first one named after T, else a new one
// (marked persistent when markCreated); remembers the result.
template <class T>
vorta::SceneObject& LookupSingletonObject(vorta::Ref<vorta::SceneObject>& remembered,
                                          bool markCreated) {
  if (vorta::SceneObject* live = remembered.GetOrNull()) return *live;
  const std::string name = SingletonObjectName<T>();
  vorta::SceneObject* obj = vorta::SceneObject::FindByName(name);
  if (!obj) {
    obj = vorta::SceneObject::Create(name);
    if (markCreated) obj->SetPersistent(true);
  }
  remembered = obj;
  return *obj;
}

// The instance when live, else obj's T component, else a T added to obj; stored in inst.
template <class T>
T& LookupSingletonComponent(vorta::Ref<T>& inst, vorta::SceneObject& obj) {
  if (T* live = inst.GetOrNull()) return *live;
  T* found = obj.FindComponent<T>();
  if (!found) found = obj.CreateComponent<T>();
  inst = found;
  return *found;
}

}  // namespace artifact
