#pragma once
// SystemSingleton<T>: a behaviour component T on a scene object named after T's full name,
// persistent across scene loads only when T's DoDontDestroyOnLoad says so.
//
// Inst finds the remembered scene object, or one by that name, or creates it (not marked);
// takes or adds the T component, runs Init, and marks the object persistent when
// DoDontDestroyOnLoad is true. DestroyInst forgets both the instance and its object. Main
// thread only.
#include <string>

#include "app/singletons/singleton_lookup.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

template <class T>
class SystemSingleton : public vorta::Behaviour {
 public:
  static T& Inst() {
    if (T* live = mInst.GetOrNull()) return *live;
    vorta::SceneObject& obj = LookupObject();
    T& inst = LookupComponent(obj);
    auto& base = static_cast<SystemSingleton&>(inst);
    base.Init();
    if (base.DoDontDestroyOnLoad()) obj.SetPersistent(true);
    return inst;
  }

  // The remembered scene object, or null.
  static vorta::SceneObject* InstObj() { return scene_object_.GetOrNull(); }

  static bool IsExist() { return static_cast<bool>(mInst); }

  // Forgets the instance and its object, calls OnDestroyInst, and destroys the object: at
  // once when `immediate`, else at the end of the frame. OnDestroyInst runs before the
  // destruction so that an immediate one never frees the instance under it.
  static void DestroyInst(bool immediate) {
    T* live = mInst.GetOrNull();
    if (!live) return;
    vorta::SceneObject* obj = &live->Owner();
    mInst.Reset();
    scene_object_.Reset();
    static_cast<SystemSingleton*>(live)->OnDestroyInst();
    if (immediate) {
      vorta::DestroyNow(obj);
    } else {
      vorta::Destroy(obj);
    }
  }

  // The two steps of Inst, as for MonoSingleton, except that a created object is not marked.
  static vorta::SceneObject& LookupObject() {
    return artifact::LookupSingletonObject<T>(scene_object_, false);
  }
  static T& LookupComponent(vorta::SceneObject& obj) {
    return artifact::LookupSingletonComponent<T>(mInst, obj);
  }

  virtual void Init() {}
  virtual bool DoDontDestroyOnLoad() const { return false; }
  virtual void OnDestroyInst() {}

 protected:
  inline static vorta::Ref<T> mInst;
  inline static vorta::Ref<vorta::SceneObject> scene_object_;
};
