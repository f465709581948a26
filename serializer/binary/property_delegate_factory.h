#pragma once
// The property delegate factory: maps a property's declared type to the maker of its delegate
// (property_delegate.h, collection_property_delegates.h) and hands out a new, unbuilt delegate
// per request. Types registered with RegisterAll<T> have their makers from the start; any
// other class, array or list type takes its maker from the maker table (serializer_makers.h,
// record_makers.h) on its first request.
//
// Create(type) tries, in order:
//   1. a maker in the table of this factory;
//   2. a closed List<E>: the list delegate maker of E;
//   3. an array: the array delegate maker of its element type, stored under the
//      one-dimensional array (so an array of rank 2 or more still has none);
//   4. a class (text and generic classes other than the list included, interfaces not): the
//      delegate maker of that type;
//   5. otherwise (an enumeration or structure not registered, an interface): null.
// After 2 to 4 the type is looked up once more: its maker, or null.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/types/type_registry.h"
#include "serializer/binary/collection_property_delegates.h"
#include "serializer/binary/property_delegate.h"
#include "serializer/binary/record_makers.h"
#include "serializer/binary/serializer_makers.h"

namespace Kestrune::Serializer::Binary {

class IPropertyDelegateFactory {
 public:
  virtual ~IPropertyDelegateFactory() = default;
  // A new delegate for a property of `propType`, or null when no maker applies.
  virtual std::unique_ptr<PropertyDelegate<>> Create(const vorta::Type* propType) = 0;
};

class PropertyDelegateFactory : public IPropertyDelegateFactory {
 public:
  // The member selection (instance, public and non-public) under which the generic
  // registrations are found by name where they are looked up at run time; here the maker
  // table stands in for that lookup.
  static constexpr int32_t REGISTER_METHOD_FLAG = 52;

  // An empty table over the shared maker table.
  PropertyDelegateFactory();
  // An empty table over `makers`, which must outlive the factory.
  explicit PropertyDelegateFactory(artifact::serializer::SerializerMakers& makers);
  PropertyDelegateFactory(const PropertyDelegateFactory&) = delete;
  PropertyDelegateFactory& operator=(const PropertyDelegateFactory&) = delete;

  std::unique_ptr<PropertyDelegate<>> Create(const vorta::Type* propType) override;

  // Register<T>, RegisterArray<T>, RegisterList<T>, in this order (recording T's makers in the
  // maker table first where none are recorded).
  template <class T>
  void RegisterAll() {
    artifact::serializer::RecordMakers<T>(*makers_);
    Register<T>();
    RegisterArray<T>();
    RegisterList<T>();
  }

 protected:
  // Each stores a maker under its type, replacing an earlier one; nothing is removed.
  template <class T>
  void Register() {
    mConstructors[Of<T>()] = &artifact::serializer::NewDelegate<PropertyDelegate<T>>;
  }
  template <class TElement>
  void RegisterArray() {
    mConstructors[Of<std::vector<TElement>>()] =
        &artifact::serializer::NewDelegate<ArrayPropertyDelegate<TElement>>;
  }
  template <class TElement>
  void RegisterList() {
    mConstructors[Of<vorta::List<TElement>>()] =
        &artifact::serializer::NewDelegate<ListPropertyDelegate<TElement>>;
  }
  // The same for a type known only at run time, with the maker from the maker table (nothing
  // is stored when the table has none).
  void Register(const vorta::Type* type);
  void RegisterArray(const vorta::Type* elementType);
  void RegisterList(const vorta::Type* elementType);

  std::unordered_map<const vorta::Type*, artifact::serializer::DelegateMaker> mConstructors;

 private:
  template <class V>
  static const vorta::Type* Of() {
    return vorta::TypeRegistry::Global().Of<V>();
  }
  void Store(const vorta::Type* type, artifact::serializer::DelegateMaker maker);
  std::unique_ptr<PropertyDelegate<>> Make(const vorta::Type* type) const;

  artifact::serializer::SerializerMakers* makers_;
};

}  // namespace Kestrune::Serializer::Binary
