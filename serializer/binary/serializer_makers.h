#pragma once
// The table of run-time serializer makers: for a type known only by its descriptor, how to make
// the array and list serializers whose elements are of that type, and the class serializer of
// that type. Keys are descriptors of vorta::TypeRegistry::Global(). serializer_factory.h says
// who fills it and when. Main thread only, like the registry.
#include <functional>
#include <memory>
#include <unordered_map>

#include "engine/types/type.h"
#include "serializer/binary/serializer.h"

namespace artifact::serializer {

// Makes a new serializer with its parameterless constructor.
using SerializerMaker =
    std::function<std::unique_ptr<Kestrune::Serializer::Binary::Serializer<>>()>;

class SerializerMakers {
 public:
  // The process-wide table that every SerializerFactory uses unless given another.
  static SerializerMakers& Shared();

  // Each replaces an earlier maker of the same kind and type.
  void SetArrayMaker(const vorta::Type* element, SerializerMaker maker);
  void SetListMaker(const vorta::Type* element, SerializerMaker maker);
  void SetClassMaker(const vorta::Type* type, SerializerMaker maker);

  // The maker, or null when none was recorded.
  const SerializerMaker* ArrayMaker(const vorta::Type* element) const;
  const SerializerMaker* ListMaker(const vorta::Type* element) const;
  const SerializerMaker* ClassMaker(const vorta::Type* type) const;

 private:
  struct Entry {
    SerializerMaker array, list, cls;
  };
  const SerializerMaker* Get(const vorta::Type* type, SerializerMaker Entry::*kind) const;

  std::unordered_map<const vorta::Type*, Entry> entries_;
};

}  // namespace artifact::serializer
