#pragma once
// MonoSingleton<T>: a behaviour component T on a scene object named after T's full name.
//
// Inst finds the remembered scene object, or one by that name, or creates it and marks it
// persistent across scene loads (only an object it created is marked); it then takes the
// object's T component or adds one, and runs Init on it. An instance whose object the engine
// destroyed counts as absent, so the next Inst makes a new one. Main thread only.
#include <string>

#include "app/singletons/singleton_lookup.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

template <class T>
class MonoSingleton : public vorta::Behaviour {
 public:
  static T& Inst() {
    if (T* live = mInst.GetOrNull()) return *live;
    vorta::SceneObject& obj = LookupObject();
    T& inst = LookupComponent(obj);
    static_cast<MonoSingleton&>(inst).Init();
    return inst;
  }

  static bool IsExist() { return static_cast<bool>(mInst); }

  // Destroys the instance's scene object (completed at the end of the frame), then calls
  // OnDestroyInst. The remembered object is kept; once its destruction has completed the next
  // Inst looks the name up again.
  static void DestroyInst() {
    T* live = mInst.GetOrNull();
    if (!live) return;
    vorta::Destroy(&live->Owner());
    static_cast<MonoSingleton*>(live)->OnDestroyInst();
    mInst.Reset();
  }

  // First step of Inst: the remembered scene object, else one named after T, else a new
  // persistent one.
  static vorta::SceneObject& LookupObject() {
    return artifact::LookupSingletonObject<T>(scene_object_, true);
  }

  // Second step of Inst: the instance, else obj's T component, else a T added to obj.
  static T& LookupComponent(vorta::SceneObject& obj) {
    return artifact::LookupSingletonComponent<T>(mInst, obj);
  }

  virtual void Init() {}
  virtual std::string ResName() const { return artifact::SingletonObjectName<T>(); }
  virtual void OnDestroyInst() {}

 protected:
  inline static vorta::Ref<T> mInst;
  inline static vorta::Ref<vorta::SceneObject> scene_object_;
};
