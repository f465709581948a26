#pragma once
// What the load pipeline needs to know of a request's asset type T, so that the pipeline
// itself is no template.
#include <string_view>
#include <type_traits>

#include "engine/assets/bundle.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace artifact::bundles {

class RequestType {
 public:
  template <class T>
  static RequestType Of() {
    static_assert(std::is_base_of_v<vorta::Object, T>, "T must be an engine object type");
    return RequestType(vorta::LoadType::Of<T>(), &As<T>, std::is_base_of_v<vorta::Component, T>,
                       std::is_same_v<T, vorta::Bundle>, std::is_same_v<T, vorta::Object>);
  }

  // The type as the engine loads it.
  const vorta::LoadType& Load() const { return load_; }
  // The object itself when it is a T, else null.
  vorta::Object* As(vorta::Object* object) const { return object ? as_(object) : nullptr; }
  // The template root's component of type T; null for anything else.
  vorta::Object* ComponentOf(vorta::Object* object) const {
    return dynamic_cast<vorta::SceneObject*>(object) ? load_.Cast(object) : nullptr;
  }
  bool IsComponent() const { return component_; }
  bool IsBundle() const { return bundle_; }
  bool IsBaseObject() const { return base_object_; }
  // The full type name ("Vorta.Bundle").
  std::string_view FullName() const { return load_.Name(); }

 private:
  using AsFn = vorta::Object* (*)(vorta::Object*);
  RequestType(vorta::LoadType load, AsFn as, bool component, bool bundle, bool base_object)
      : load_(load), as_(as), component_(component), bundle_(bundle), base_object_(base_object) {}
  template <class T>
  static vorta::Object* As(vorta::Object* object) {
    return dynamic_cast<T*>(object);
  }

  vorta::LoadType load_;
  AsFn as_;
  bool component_;
  bool bundle_;
  bool base_object_;
};

}  // namespace artifact::bundles
