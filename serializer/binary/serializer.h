#pragma once
// The element serializer contracts: one value of one type to an IWriter and back.
//
// Each untyped contract and its typed sibling share one name: the untyped one is the template's
// `void` form, so `Serializer<>` is the base of every serializer and `Serializer<T>` the one of
// type T (likewise `ISerializer<>` and `ISerializer<T>`).
//
// C++ forms of T are those of the type registry (engine/types/type_registry.h): the value itself
// for value types and text, std::shared_ptr<C> for a class, std::vector<E> for an array,
// vorta::List<E> for a list, vorta::Boxed for a value of any type. The object forms box through
// vorta::TypeRegistry::Global(), so T must be registered there.
//
// Ownership: a serializer lives as long as whatever made it (the factory keeps its own for its
// whole life); a private copy that CreateWithParameter hands out is kept by the serializer that
// made it, so plain pointers serve everywhere.
#include "engine/types/type_registry.h"
#include "serializer/binary/property_parameter_attribute.h"
#include "serializer/streams/seeker.h"

namespace Kestrune::Serializer {

template <class T = void>
class ISerializer {
 public:
  virtual ~ISerializer() = default;
  virtual T Read(IReader& reader) = 0;
  virtual void Write(IWriter& writer, const T& value) = 0;
};

template <>
class ISerializer<void> {
 public:
  virtual ~ISerializer() = default;
  virtual vorta::Boxed ReadAsObject(IReader& reader) = 0;
  virtual void WriteAsObject(IWriter& writer, const vorta::Boxed& value) = 0;
};

}  // namespace Kestrune::Serializer

namespace Kestrune::Serializer::Binary {

template <class T = void>
class Serializer;

template <>
class Serializer<void> : public ISerializer<> {
 public:
  // The serializer for a property that carries `attribute`; this one unless it takes the
  // attribute as a parameter.
  virtual Serializer<>* CreateWithParameter(const PropertyParameterAttribute& attribute) {
    (void)attribute;
    return this;
  }
  // The fewest bytes one value takes in any stream form; 0 when not known. Collection reads
  // refuse counts whose elements cannot fit in what is left of the stream.
  virtual int32_t MinimumWireSize() const { return 0; }
};

template <class T>
class Serializer : public Serializer<>, public ISerializer<T> {
 public:
  // Read's value, boxed under its registered type.
  vorta::Boxed ReadAsObject(IReader& reader) override {
    return vorta::TypeRegistry::Global().Box(this->Read(reader));
  }
  // Write of the value taken back as T: another type raises InvalidCastError, a missing value
  // raises NullReferenceError for a value type and is passed on as T's empty form otherwise
  // (null for a class, the empty text, an empty collection).
  void WriteAsObject(IWriter& writer, const vorta::Boxed& value) override {
    this->Write(writer, value.template As<T>());
  }
};

}  // namespace Kestrune::Serializer::Binary
