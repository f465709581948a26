#pragma once
// Records in a maker table (serializer_makers.h) every run-time maker that one C++ type needs:
// the array and list serializers of T, and the property delegates of T, T[] and List<T>. When T
// is itself an array or a list, the makers of its element type are recorded too, so recording
// the type of a property such as List<int[]> is enough for that property and the collections
// inside it. A maker already recorded is kept.
//
// SerializerFactory::Register<T> and PropertyDelegateFactory::RegisterAll<T> record T's
// makers. A model class whose properties nest collections (int[][], List<int[]>) records each
// such property type when it is registered as serializable.
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/types/type_registry.h"
#include "serializer/binary/collection_property_delegates.h"
#include "serializer/binary/collection_serializers.h"
#include "serializer/binary/property_delegate.h"
#include "serializer/binary/serializer_makers.h"

namespace artifact::serializer {

template <class C>
struct IsCollection : std::false_type {};
template <class E>
struct IsCollection<std::vector<E>> : std::true_type {};
template <class E>
struct IsCollection<vorta::List<E>> : std::true_type {};

template <class T>
void RecordMakers(SerializerMakers& makers) {
  namespace binary = Kestrune::Serializer::Binary;
  const vorta::Type* type = vorta::TypeRegistry::Global().Of<T>();
  if (!makers.ArrayMaker(type)) {
    makers.SetArrayMaker(type, [] { return std::make_unique<binary::ArraySerializer<T>>(); });
  }
  if (!makers.ListMaker(type)) {
    makers.SetListMaker(type, [] { return std::make_unique<binary::ListSerializer<T>>(); });
  }
  if (!makers.FindDelegateMaker(type)) {
    makers.SetDelegateMaker(type, &NewDelegate<binary::PropertyDelegate<T>>);
  }
  if (!makers.ArrayDelegateMaker(type)) {
    makers.SetArrayDelegateMaker(type, &NewDelegate<binary::ArrayPropertyDelegate<T>>);
  }
  if (!makers.ListDelegateMaker(type)) {
    makers.SetListDelegateMaker(type, &NewDelegate<binary::ListPropertyDelegate<T>>);
  }
  if constexpr (IsCollection<T>::value) RecordMakers<typename T::value_type>(makers);
}

}  // namespace artifact::serializer
