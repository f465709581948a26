#pragma once
// The serializer front: one object graph to a stream and back, over a type recorder, a
// serializer factory, a property delegate factory and a memory pool factory of its own.
//
// Serializer stream with type info (SaveTypeInfo on); numbers in the writer's byte order,
// strings in its string form, positions absolute from the start of the stream:
//   0    int32   type table position (written as 0, patched once the body is written)
//   4    int32   DELEGATE_BINARY_SERIALIZER_VERSION (100; read back into mFileVersion, not checked)
//   8    int32   type-name version (eTypeNameVersion; 2 by default)
//   12   string  type name string (TypeUtil) of the root object's own class
//   ...  body    the root object as its serializer writes it (class_serializer.h)
//   at the table position: the type table (type_recorder.h)
// Without type info the stream is the body of T alone, from the writer's current position.
//
// Serialize with type info always seeks to 0 but never truncates: a caller reusing a longer
// stream keeps its old bytes after the table unless it truncates the stream.
//
// Registration: the constructor registers the built-in element types (built_in_types.h), then
// calls each function of an ordered list of register events with the front. There is no
// scanning for register containers: the list is RegisterEventList::Global() unless another is
// given, and each folder adds its events to it through an exported function (the serializer's
// own VortaRegister::RegisterEvent is always first).
//
// Errors: the error log (Error()) is emptied at the start of every Serialize and Deserialize.
// A failure inside either adds the error's message as one line and a trace line naming the
// call, clears the recorder and raises the error again. A root type name that is empty,
// unknown or not T (nor derived from it) is logged and gives a missing object, raising
// nothing. A type table position outside the stream raises vorta::InvalidDataError before
// anything is made.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/types/type_registry.h"
#include "serializer/binary/class_serializer.h"
#include "serializer/binary/element_serializers.h"
#include "serializer/binary/property_delegate_factory.h"
#include "serializer/binary/serializer_factory.h"
#include "serializer/binary/type_recorder.h"
#include "serializer/pool/memory_pool.h"
#include "serializer/streams/seeker.h"

namespace Kestrune::Serializer {

// The front's contract. Serialize<T> and Deserialize<T> are templates over the untyped forms
// below (T's C++ form as the type registry gives it).
class IMainSerializer {
 public:
  virtual ~IMainSerializer() = default;
  // A T (the declared type `type`) read from `reader`; null for a missing object.
  virtual vorta::Boxed DeserializeObject(IReader* reader, const vorta::Type* type) = 0;
  // `theClass` written as a `type`.
  virtual void SerializeObject(IWriter* writer, const vorta::Type* type,
                               const vorta::Boxed& theClass) = 0;
  virtual IMemoryPoolFactory* MemoryPoolFactory() const = 0;
};

}  // namespace Kestrune::Serializer

namespace Kestrune::Serializer::Binary {

class DelegateBinarySerializer;

}  // namespace Kestrune::Serializer::Binary

namespace artifact::serializer {

using RegisterEventFunc =
    std::function<void(Kestrune::Serializer::Binary::DelegateBinarySerializer&)>;

// The ordered register events that a front calls at construction, after its built-ins.
class RegisterEventList {
 public:
  // VortaRegister::RegisterEvent alone.
  RegisterEventList();

  // The list every front uses unless given another; filled by client::InstallServices and
  // the test executables (RegisterBundlesSerializerEvents, ...). Main thread only.
  static RegisterEventList& Global();

  // Appends `event` under `name`; a name already in the list is not added again.
  void Add(std::string name, RegisterEventFunc event);
  void Run(Kestrune::Serializer::Binary::DelegateBinarySerializer& front) const;

 private:
  std::vector<std::pair<std::string, RegisterEventFunc>> events_;
};

}  // namespace artifact::serializer

namespace Kestrune::Serializer::Binary {

class DelegateBinarySerializer : public IMainSerializer {
 public:
  static constexpr int32_t DELEGATE_BINARY_SERIALIZER_VERSION = 100;

  // Resolve every type name read from a stream and name every type written, for every front
  // (the recorder's TypeNames; by default the name string without modules and its parser).
  static StringToTypeFunc& StringToType;
  static TypeToStringFunc& TypeToString;

  DelegateBinarySerializer() : DelegateBinarySerializer(true, true, false) {}
  DelegateBinarySerializer(bool saveTypeInfo, bool saveTypeID, bool useMemoryPool);
  // The same with `events` in place of the global list (kept only during construction).
  DelegateBinarySerializer(bool saveTypeInfo, bool saveTypeID, bool useMemoryPool,
                           const artifact::serializer::RegisterEventList& events);
  DelegateBinarySerializer(const DelegateBinarySerializer&) = delete;
  DelegateBinarySerializer& operator=(const DelegateBinarySerializer&) = delete;

  // ---- options (set them before the first stream: class serializers copy them when made)
  bool SaveTypeInfo() const { return mSaveTypeInfo; }
  // true also switches SaveTypeID on.
  void SetSaveTypeInfo(bool value);
  bool SaveTypeID() const { return mTypeRecorder->SaveTypeID(); }
  // false is ignored while SaveTypeInfo is on.
  void SetSaveTypeID(bool value);
  bool SortPropertyOrder() const { return mTypeRecorder->SortPropertyOrder(); }
  void SetSortPropertyOrder(bool value) { mTypeRecorder->SetSortPropertyOrder(value); }
  bool UseMemoryPool() const { return mTypeRecorder->UseMemoryPool(); }
  void SetUseMemoryPool(bool value) { mTypeRecorder->SetUseMemoryPool(value); }
  eTypeNameVersion TypeNameVersion() const { return mTypeRecorder->TypeNameVersion(); }
  void SetTypeNameVersion(eTypeNameVersion value) { mTypeRecorder->SetTypeNameVersion(value); }

  const std::string& Error() const { return mError; }
  ITypeRecorder& TypeRecorder() { return *mTypeRecorder; }
  IMemoryPoolFactory* MemoryPoolFactory() const override { return mMemoryPoolFactory.get(); }
  // The library version field of the last stream read.
  int32_t FileVersion() const { return mFileVersion; }

  // T, arrays of T and lists of T serializable with `serializer`.
  template <class T>
  void Register(std::unique_ptr<Serializer<>> serializer) {
    mPropertyDelegateFactory->RegisterAll<T>();
    mSerializerFactory->Register<T>(std::move(serializer));
    mMemoryPoolFactory->Register<T>();
  }
  // The enumeration T (with its arrays and lists) serializable as int32.
  template <class T>
  void RegisterEnum() {
    mPropertyDelegateFactory->RegisterAll<T>();
    mSerializerFactory->Register<T>(std::make_unique<EnumSerializer<T>>());
  }

  template <class T>
  void Serialize(IWriter* writer, const T& theClass) {
    auto& registry = vorta::TypeRegistry::Global();
    SerializeObject(writer, registry.Of<T>(), registry.Box(theClass));
  }
  template <class T>
  void Serialize(IWriter& writer, const T& theClass) {
    Serialize<T>(&writer, theClass);
  }
  // A missing object (T's empty form) for an empty, unknown or unrelated root type.
  template <class T>
  T Deserialize(IReader* reader) {
    vorta::Boxed read = DeserializeObject(reader, vorta::TypeRegistry::Global().Of<T>());
    if (read.IsNull()) return T{};
    return read.template As<T>();
  }
  template <class T>
  T Deserialize(IReader& reader) {
    return Deserialize<T>(&reader);
  }

  vorta::Boxed DeserializeObject(IReader* reader, const vorta::Type* type) override;
  void SerializeObject(IWriter* writer, const vorta::Type* type,
                       const vorta::Boxed& theClass) override;

  // Hands the error log to LogUtil.CrossPlatformLogError (which does nothing).
  void DumpError();

 protected:
  // The built-ins, then the register events; called once by the constructor.
  virtual void OnRegister(PropertyDelegateFactory& delfac, SerializerFactory& serfac);

 private:
  void Construct(bool saveTypeInfo, bool saveTypeID, bool useMemoryPool);
  Serializer<>* SerializerOf(const vorta::Type* type);
  void Failed(const std::exception& error, const char* operation, const vorta::Type* type);
  void AppendLine(const std::string& line);

  int32_t mFileVersion = 0;
  bool mSaveTypeInfo = true;
  std::string mError;
  std::unique_ptr<PropertyDelegateFactory> mPropertyDelegateFactory;
  std::unique_ptr<SerializerFactory> mSerializerFactory;
  std::unique_ptr<MemoryPool::MemoryPoolFactory> mMemoryPoolFactory;
  std::unique_ptr<Binary::TypeRecorder> mTypeRecorder;
  const artifact::serializer::RegisterEventList* events_;
};

}  // namespace Kestrune::Serializer::Binary
