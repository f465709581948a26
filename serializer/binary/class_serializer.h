#pragma once
// The class serializer: one object of a class with public read-write properties, each through
// its property delegate, in a fixed order (BuildInfo).
//
// Class body, with type ids on (the recorder's SaveTypeID): int32 type id (0 for a missing
// object, which ends the body), then the property values in the order of Properties(). An
// object whose own class is not the serializer's is written as that class's body, or, for a
// type whose serializer is not a class serializer (text under an object-typed property), as
// its int32 id and then its value. With type ids off the body is the bare property values,
// and a missing object cannot be written (InvalidOperationError).
//
// Class entry of the type table: int32 id, the class's name, int32 n, then n x (property
// name, property type name). Reading it maps the stored properties onto the current ones by
// name and type: a stored property without a match is read with its stored type's serializer
// and dropped, or converted (value_conversion.h) into a same-named current property of a
// convertible type. Current properties the stream does not hold keep the values the instance
// was made with; an instance reused from a pool keeps its earlier values there unless its
// container's OnReset or the class's Initialize mark resets them.
//
// Objects nest at most kMaxNestingDepth deep on write and on read (a cycle in an object graph
// or a hostile stream raises InvalidOperationError, never a stack overflow). Only types
// registered as serializable (RecordSerializable) are ever made from a stream.
//
// C++ forms: ClassSerializer<C> serializes std::shared_ptr<C>; ClassSerializer<vorta::Boxed>
// serializes the root object type, whose values may be of any type.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/types/type_registry.h"
#include "serializer/binary/factory_interfaces.h"
#include "serializer/binary/property_delegate.h"
#include "serializer/binary/property_delegate_factory.h"
#include "serializer/binary/record_makers.h"
#include "serializer/binary/serializer.h"
#include "serializer/binary/serializer_makers.h"
#include "serializer/binary/type_recorder.h"
#include "serializer/pool/memory_pool.h"

namespace Kestrune::Serializer::Binary {

// Deepest nesting of objects inside objects written or read.
inline constexpr int32_t kMaxNestingDepth = 256;

using PropertyList = std::vector<std::unique_ptr<PropertyDelegate<>>>;

// The built delegates of the class `type`'s serializable properties (public read-write
// properties, inherited ones first, without IgnoreDataMember or NonSerialized), with their
// data-member order, sorted by order then name when `sortOrder` is set. A property without a
// delegate or whose delegate does not build is left out and logged to `errorLog` (when given).
PropertyList BuildInfo(const vorta::Type* type, ISerializerFactory& serializerFactory,
                       IPropertyDelegateFactory& delegateFactory, bool sortOrder,
                       std::string* errorLog);
template <class TClass>
PropertyList BuildInfo(ISerializerFactory& serializerFactory,
                       IPropertyDelegateFactory& delegateFactory, bool sortOrder,
                       std::string* errorLog) {
  return BuildInfo(vorta::TypeRegistry::Global().Of<TClass>(), serializerFactory, delegateFactory,
                   sortOrder, errorLog);
}

// The untyped body of every class serializer.
class ClassSerializerCore : public IClassSerializer {
 public:
  struct SkipReader {
    Binary::Serializer<>* Serializer = nullptr;  // of the stored type
    PropertyDelegate<>* Property = nullptr;      // a same-named convertible property, or null
  };

  ITypeRecorder* TypeRecorder() const override { return mTypeRecorder; }
  // Copies the recorder's UseMemoryPool and SaveTypeID and, with pools, finds the class's
  // container.
  void SetTypeRecorder(ITypeRecorder* value) override;
  void Build() override;
  int32_t ReadTypeInfo(ISerializerFactory& factory, IReader& reader) override;
  void WriteTypeInfo(int32_t id, ISerializerFactory& factory, IWriter& writer) override;

  const vorta::Type* ClassType() const { return mType; }
  const PropertyList& Properties() const { return mProperties; }
  int32_t TypeID() const { return mTypeID; }
  bool SavesTypeID() const { return mSaveTypeID; }

 protected:
  explicit ClassSerializerCore(const vorta::Type* type) : mType(type) {}

  // An instance of or derived from the class, or null for a missing object.
  vorta::Boxed ReadBody(IReader& reader);
  void WriteBody(IWriter& writer, const vorta::Boxed& value);
  // A new (or pooled) instance of exactly the class.
  virtual vorta::Boxed NewObject() = 0;
  virtual void FindMemoryPool(IMemoryPoolFactory* factory) = 0;

  bool mUseMemoryPool = false;

 private:
  void ReadMapped(void* object, IReader& reader);

  const vorta::Type* mType;
  PropertyList mProperties;
  std::vector<PropertyDelegate<>*> mOrderedProperties;
  std::vector<SkipReader> mSkipReader;
  bool mMapped = false;  // mOrderedProperties describe the stream being read
  int32_t mTypeID = 0;
  ITypeRecorder* mTypeRecorder = nullptr;
  bool mSaveTypeID = false;
};

template <class C>
struct ClassForm {
  using type = std::shared_ptr<C>;
};
template <>
struct ClassForm<vorta::Boxed> {
  using type = vorta::Boxed;
};

template <class TClass>
class ClassSerializer final : public Serializer<typename ClassForm<TClass>::type>,
                              public ClassSerializerCore {
  using Form = typename ClassForm<TClass>::type;

 public:
  ClassSerializer() : ClassSerializerCore(vorta::TypeRegistry::Global().Of<Form>()) {}

  Form Read(IReader& reader) override { return ReadBody(reader).template As<Form>(); }
  void Write(IWriter& writer, const Form& value) override {
    WriteBody(writer, vorta::TypeRegistry::Global().Box(value));
  }
  vorta::Boxed ReadAsObject(IReader& reader) override { return ReadBody(reader); }
  void WriteAsObject(IWriter& writer, const vorta::Boxed& value) override {
    WriteBody(writer, value);
  }
  // The id alone (a missing object); nothing is known without type ids.
  int32_t MinimumWireSize() const override { return SavesTypeID() ? 4 : 0; }

  IMemoryPoolContainer<Form>* MemoryPool() const { return mMemoryPool; }

 private:
  vorta::Boxed NewObject() override {
    if constexpr (std::is_same_v<TClass, vorta::Boxed>) {
      return ClassType()->Create();
    } else {
      std::shared_ptr<TClass> made =
          mMemoryPool ? mMemoryPool->NewInstance() : std::make_shared<TClass>();
      return vorta::Boxed(ClassType(), std::shared_ptr<void>(made, made.get()));
    }
  }
  void FindMemoryPool(IMemoryPoolFactory* factory) override {
    mMemoryPool = nullptr;
    if constexpr (!std::is_same_v<TClass, vorta::Boxed>) {
      if (factory) mMemoryPool = FindMemoryPoolContainer<Form>(*factory);
    }
  }

  IMemoryPoolContainer<Form>* mMemoryPool = nullptr;
};

}  // namespace Kestrune::Serializer::Binary

namespace artifact::serializer {

// Registers the class C as serializable in `makers`: its class serializer, the makers of C's
// arrays, lists and delegates, and those of each listed property type P (needed for property
// types that nest collections, such as int[][] or List<int[]>). Only classes recorded so are
// made from a stream. C = vorta::Boxed registers the root object type.
template <class C, class... P>
void RecordSerializable(SerializerMakers& makers = SerializerMakers::Shared()) {
  namespace binary = Kestrune::Serializer::Binary;
  using Form = typename binary::ClassForm<C>::type;
  makers.SetClassMaker(vorta::TypeRegistry::Global().Of<Form>(),
                       [] { return std::make_unique<binary::ClassSerializer<C>>(); });
  RecordMakers<Form>(makers);
  (RecordMakers<P>(makers), ...);
}

}  // namespace artifact::serializer
