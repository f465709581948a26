#pragma once
// The scene-object name of a behaviour-component singleton: the full type name its class
// declares with VORTA_OBJECT_TYPE ("Namespace.Class", or "Class" without a namespace).
#include <string>
#include <string_view>

#include "engine/core/component.h"

namespace artifact {

template <class T>
std::string SingletonObjectName() {
  static_assert(T::StaticTypeName() != vorta::Behaviour::StaticTypeName(),
                "a singleton component declares its full name with VORTA_OBJECT_TYPE");
  return std::string(T::StaticTypeName());
}

}  // namespace artifact
