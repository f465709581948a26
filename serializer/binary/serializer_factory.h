#pragma once
// The serializer factory: maps a type to its serializer, and makes the array, list and class
// serializers of a type on its first request.
//
// Run-time makers. FindSerializer meets most types only as a descriptor (a property's declared
// type, a type read from a stream's type table), but making ArraySerializer<E>,
// ListSerializer<E> or ClassSerializer<T> needs the C++ type. So every such maker is recorded
// while the C++ type is still known, in artifact::serializer::SerializerMakers
// (serializer_makers.h), a table on the serializer's side keyed by `const vorta::Type*`:
//   - the array and list makers under the element type E, which may itself be an array or a
//     list (List<int[]>: the list maker under int[]). Register<T> records those of T before it
//     makes them (record_makers.h, which also records the property delegates' makers), and so
//     does the registration of a serializable class for its own arrays and lists and for the
//     nested collection types of its properties;
//   - the class maker under the class, recorded when a class is registered as serializable
//     (with the class serializer).
// A type without a maker is not made: FindSerializer gives null for it, as for an unregistered
// enumeration. The registry's TypeBuilder is not the place: the engine below cannot name the
// serializer's types.
//
// FindSerializer(type) tries, in order:
//   1. the map;
//   2. a closed List<E>: the list maker of E;
//   3. a one-dimensional array E[]: the array maker of E (no serializer for rank 2 or more);
//   4. a class (a reference type that is not an interface, array or list): its class maker;
//   5. otherwise (a value type or enumeration not registered, an interface): null.
// A made serializer enters the map before it is built (in between, a collection is given this
// factory, a class the recorder), so a type that reaches itself through its elements or
// properties finds its own, not yet built, serializer instead of recursing. The
// factory keeps every serializer it was given or made for its whole life, also one whose map
// entry a later Register<T> replaced, since built serializers may point at it.
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/types/type_registry.h"
#include "serializer/binary/factory_interfaces.h"
#include "serializer/binary/record_makers.h"
#include "serializer/binary/serializer_makers.h"

namespace Kestrune::Serializer::Binary {

class SerializerFactory : public ISerializerFactory {
 public:
  // An empty map over the shared maker table.
  SerializerFactory();
  // An empty map over `makers`, which must outlive the factory.
  explicit SerializerFactory(artifact::serializer::SerializerMakers& makers);
  SerializerFactory(const SerializerFactory&) = delete;
  SerializerFactory& operator=(const SerializerFactory&) = delete;

  // The parameter list of the constructor the makers use (none).
  static const std::vector<const vorta::Type*> EMPTY_TYPES;

  void SetTypeRecorder(ITypeRecorder* value) override { mTypeRecorder = value; }
  Serializer<>* FindSerializer(const vorta::Type* type) override;

  // Maps T to `serializer`, T[] and List<T> to new array and list serializers of T (recording
  // T's makers first where none are recorded), each replacing an earlier entry, then builds
  // the array serializer and the list serializer. T, T[] and List<T> must be registered types
  // (InvalidOperationError otherwise); a null serializer is an ArgumentError.
  template <class T>
  void Register(std::unique_ptr<Serializer<>> serializer) {
    artifact::serializer::RecordMakers<T>(*makers_);
    auto& registry = vorta::TypeRegistry::Global();
    const vorta::Type* type = registry.Of<T>();
    RegisterTyped(type, registry.Of<std::vector<T>>(), registry.Of<vorta::List<T>>(),
                  std::move(serializer));
  }

 private:
  void RegisterTyped(const vorta::Type* type, const vorta::Type* array, const vorta::Type* list,
                     std::unique_ptr<Serializer<>> serializer);
  Serializer<>* Keep(std::unique_ptr<Serializer<>> serializer);
  // Makes with `maker` (when there is one) and gives the result this factory.
  Serializer<>* MakeCollection(const artifact::serializer::SerializerMaker* maker);
  Serializer<>* MakeMapped(const vorta::Type* type,
                           const artifact::serializer::SerializerMaker* maker, bool isClass);

  std::unordered_map<const vorta::Type*, Serializer<>*> mSerializers;
  ITypeRecorder* mTypeRecorder = nullptr;
  artifact::serializer::SerializerMakers* makers_;
  std::vector<std::unique_ptr<Serializer<>>> owned_;
};

}  // namespace Kestrune::Serializer::Binary
