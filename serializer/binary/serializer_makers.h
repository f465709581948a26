#pragma once
// The table of run-time makers: for a type known only by its descriptor, how to make the array
// and list serializers whose elements are of that type, the class serializer of that type, and
// the property delegates for a property of that type or of an array or list of it. Keys are
// descriptors of vorta::TypeRegistry::Global(). serializer_factory.h says who fills it and when
// (record_makers.h records every maker of one C++ type). Main thread only, like the registry.
#include <functional>
#include <memory>
#include <unordered_map>

#include "engine/types/type_registry.h"
#include "serializer/binary/property_delegate.h"
#include "serializer/binary/serializer.h"

namespace artifact::serializer {

// Makes a new serializer with its parameterless constructor.
using SerializerMaker =
    std::function<std::unique_ptr<Kestrune::Serializer::Binary::Serializer<>>()>;
// Makes a new, unbuilt property delegate of one kind and type. There is one per kind and type
// (NewDelegate<D>), so two registrations of the same kind and type store the same maker.
using DelegateMaker = std::unique_ptr<Kestrune::Serializer::Binary::PropertyDelegate<>> (*)();

template <class D>
std::unique_ptr<Kestrune::Serializer::Binary::PropertyDelegate<>> NewDelegate() {
  return std::make_unique<D>();
}

// A constructed List<E> (not the open definition).
inline bool IsClosedList(const vorta::Type* type) {
  return type->IsGenericType() && !type->IsGenericTypeDefinition() &&
         type->GenericTypeDefinition() ==
             type->Registry().BuiltInType(vorta::BuiltIn::ListDefinition);
}

class SerializerMakers {
 public:
  // The process-wide table that every factory uses unless given another.
  static SerializerMakers& Shared();

  // Each replaces an earlier maker of the same kind and type.
  void SetArrayMaker(const vorta::Type* element, SerializerMaker maker);
  void SetListMaker(const vorta::Type* element, SerializerMaker maker);
  void SetClassMaker(const vorta::Type* type, SerializerMaker maker);
  // Delegates for a property of `type`, of an array of `element`, of a list of `element`.
  void SetDelegateMaker(const vorta::Type* type, DelegateMaker maker);
  void SetArrayDelegateMaker(const vorta::Type* element, DelegateMaker maker);
  void SetListDelegateMaker(const vorta::Type* element, DelegateMaker maker);

  // The maker, or null when none was recorded.
  const SerializerMaker* ArrayMaker(const vorta::Type* element) const;
  const SerializerMaker* ListMaker(const vorta::Type* element) const;
  const SerializerMaker* ClassMaker(const vorta::Type* type) const;
  DelegateMaker FindDelegateMaker(const vorta::Type* type) const;
  DelegateMaker ArrayDelegateMaker(const vorta::Type* element) const;
  DelegateMaker ListDelegateMaker(const vorta::Type* element) const;

 private:
  struct Entry {
    SerializerMaker array, list, cls;
    DelegateMaker single = nullptr, arrayDelegate = nullptr, listDelegate = nullptr;
  };
  const SerializerMaker* Get(const vorta::Type* type, SerializerMaker Entry::*kind) const;
  DelegateMaker Get(const vorta::Type* type, DelegateMaker Entry::*kind) const;

  std::unordered_map<const vorta::Type*, Entry> entries_;
};

}  // namespace artifact::serializer
