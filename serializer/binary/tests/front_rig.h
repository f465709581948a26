#pragma once
// A serializer factory and a property delegate factory over a maker table of their own, with
// the built-in element types and the engine's vectors registered the way a serializer front
// registers them (delegates, then the serializer).
#include <memory>
#include <string_view>
#include <vector>

#include "serializer/binary/built_in_types.h"
#include "serializer/binary/property_delegate_factory.h"
#include "serializer/binary/serializer_factory.h"
#include "serializer/binary/vector_serializers.h"
#include "serializer/tests/support/fixture_types.h"

namespace serializer_tests {

class FrontRig {
 public:
  FrontRig() {
    fixture::Register();
    artifact::serializer::RegisterBuiltInTypes(*this);
    Kestrune::Serializer::Binary::VortaRegister::RegisterEvent(*this);
  }

  template <class T>
  void Register(std::unique_ptr<Kestrune::Serializer::Binary::Serializer<>> serializer) {
    registered.push_back(vorta::TypeRegistry::Global().Of<T>());
    delegates.RegisterAll<T>();
    serializers.Register<T>(std::move(serializer));
  }
  // The makers of a nested collection type, as a class registration records them.
  template <class T>
  void Record() {
    artifact::serializer::RecordMakers<T>(makers);
  }

  // A delegate for the property `name` of TModel, built; null when there is none or Build
  // fails.
  template <class TModel>
  std::unique_ptr<Kestrune::Serializer::Binary::PropertyDelegate<>> Bound(std::string_view name) {
    const vorta::PropertyInfo* prop =
        vorta::TypeRegistry::Global().Of<TModel>()->FindProperty(name);
    if (!prop) return nullptr;
    auto d = delegates.Create(prop->PropertyType());
    if (!d || !d->template Build<TModel>(serializers, prop)) return nullptr;
    return d;
  }

  std::vector<const vorta::Type*> registered;
  artifact::serializer::SerializerMakers makers;
  Kestrune::Serializer::Binary::SerializerFactory serializers{makers};
  Kestrune::Serializer::Binary::PropertyDelegateFactory delegates{makers};
};

}  // namespace serializer_tests
