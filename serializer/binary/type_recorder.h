#pragma once
// The type recorder: the per-stream numbering of types (type ids 1, 2, 3 ... in the order the
// types are first met; 0 marks a missing object) and the stream's type table.
//
// Type table: int32 count, then one entry per recorded type in id order. A type whose
// serializer is a class serializer has a class entry (class_serializer.h: int32 id, name,
// int32 n, n x (property name, property type name)); any other has int32 id and name. Names
// are written and resolved with TypeNames, the stream's replaceable name functions.
//
// Counts read from a stream are refused before anything is allocated when negative or larger
// than the bytes left could hold. Failures are std::runtime_error with the messages below,
// InvalidDataError for malformed counts and names.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/types/type.h"
#include "serializer/binary/factory_interfaces.h"
#include "serializer/streams/seeker.h"

namespace Kestrune::Serializer {
class IMemoryPoolFactory;
}

namespace Kestrune::Serializer::Binary {

class IPropertyDelegateFactory;

enum class eTypeNameVersion : int32_t { FullTypeName = 0, WithAssembly = 1, WithoutAssembly = 2 };

using StringToTypeFunc = std::function<const vorta::Type*(std::string_view)>;
using TypeToStringFunc = std::function<std::string(const vorta::Type*)>;

// The name functions every stream uses for the type table and its lookups: by default the
// name string without modules and its parser. Tests and fronts may replace them.
struct TypeNames {
  static StringToTypeFunc StringToType;
  static TypeToStringFunc TypeToString;
};

class ITypeRecorder {
 public:
  virtual ~ITypeRecorder() = default;
  virtual IPropertyDelegateFactory* DelegateFactory() const = 0;
  virtual void SetDelegateFactory(IPropertyDelegateFactory* value) = 0;
  // The front's error log, or null.
  virtual std::string* ErrorLog() const = 0;
  virtual void SetErrorLog(std::string* value) = 0;
  virtual bool SaveTypeID() const = 0;
  virtual void SetSaveTypeID(bool value) = 0;
  virtual bool SortPropertyOrder() const = 0;
  virtual void SetSortPropertyOrder(bool value) = 0;
  virtual ISerializerFactory* SerializerFactory() const = 0;
  virtual void SetSerializerFactory(ISerializerFactory* value) = 0;
  virtual void Clear() = 0;
  // 0 when the type is not recorded.
  virtual int32_t GetRecordedID(const vorta::Type* type) const = 0;
  // Null when no type has that id.
  virtual const vorta::Type* GetRecordedTypeByID(int32_t id) const = 0;
  virtual void ReadRecordedTypeInfo(IReader& typeReader) = 0;
  // Records a type not yet recorded under the next id; returns it.
  virtual int32_t SetRecorded(const vorta::Type* type) = 0;
  virtual void WriteRecordedTypeInfo(IWriter& typeWriter) = 0;
  virtual IMemoryPoolFactory* MemoryPoolFactory() const = 0;
  virtual void SetMemoryPoolFactory(IMemoryPoolFactory* value) = 0;
  virtual bool UseMemoryPool() const = 0;
  virtual void SetUseMemoryPool(bool value) = 0;
  virtual const StringToTypeFunc& StringToType() const = 0;
  virtual const TypeToStringFunc& TypeToString() const = 0;
  virtual eTypeNameVersion TypeNameVersion() const = 0;
  virtual void SetTypeNameVersion(eTypeNameVersion value) = 0;
};

class TypeRecorder : public ITypeRecorder {
 public:
  TypeRecorder();

  IPropertyDelegateFactory* DelegateFactory() const override { return mDelegateFactory; }
  void SetDelegateFactory(IPropertyDelegateFactory* value) override { mDelegateFactory = value; }
  std::string* ErrorLog() const override { return mErrorLog; }
  void SetErrorLog(std::string* value) override { mErrorLog = value; }
  bool SaveTypeID() const override { return mSaveTypeID; }
  void SetSaveTypeID(bool value) override { mSaveTypeID = value; }
  bool SortPropertyOrder() const override { return mSortPropertyOrder; }
  void SetSortPropertyOrder(bool value) override { mSortPropertyOrder = value; }
  ISerializerFactory* SerializerFactory() const override { return mSerializerFactory; }
  void SetSerializerFactory(ISerializerFactory* value) override { mSerializerFactory = value; }
  void Clear() override;
  int32_t GetRecordedID(const vorta::Type* type) const override;
  const vorta::Type* GetRecordedTypeByID(int32_t id) const override;
  // Unknown entries are skipped as class entries and logged as
  // "Read type info failed. Type:<name> ID:<id>"; an empty name fails the read.
  void ReadRecordedTypeInfo(IReader& typeReader) override;
  int32_t SetRecorded(const vorta::Type* type) override;
  // Records the pair, replacing an earlier entry of either.
  void SetRecorded(const vorta::Type* type, int32_t id);
  void WriteRecordedTypeInfo(IWriter& typeWriter) override;
  IMemoryPoolFactory* MemoryPoolFactory() const override { return mMemoryPoolFactory; }
  void SetMemoryPoolFactory(IMemoryPoolFactory* value) override { mMemoryPoolFactory = value; }
  bool UseMemoryPool() const override { return mUseMemoryPool; }
  void SetUseMemoryPool(bool value) override { mUseMemoryPool = value; }
  const StringToTypeFunc& StringToType() const override { return mStringToType; }
  const TypeToStringFunc& TypeToString() const override { return mTypeToString; }
  eTypeNameVersion TypeNameVersion() const override { return mTypeNameVersion; }
  // 0, 1 or 2; NotSupportedError "Not supported TypeNameVersion:<value>" otherwise.
  void SetTypeNameVersion(eTypeNameVersion value) override;

  // The module-qualified full name.
  static std::string TypeToStringFullName(const vorta::Type* type);

 private:
  int32_t mIDCounter = 0;
  std::vector<std::pair<const vorta::Type*, int32_t>> mRecorded;  // recording order
  std::unordered_map<const vorta::Type*, size_t> mRecordedIndex;
  std::unordered_map<int32_t, const vorta::Type*> mRecordedUnmap;
  eTypeNameVersion mTypeNameVersion = eTypeNameVersion::WithoutAssembly;
  StringToTypeFunc mStringToType;
  TypeToStringFunc mTypeToString;
  IPropertyDelegateFactory* mDelegateFactory = nullptr;
  std::string* mErrorLog = nullptr;
  ISerializerFactory* mSerializerFactory = nullptr;
  bool mSaveTypeID = true;
  bool mSortPropertyOrder = false;
  IMemoryPoolFactory* mMemoryPoolFactory = nullptr;
  bool mUseMemoryPool = false;
};

class ClassSerializerHelper {
 public:
  // Reads and drops one class entry: int32, name, int32 n, n pairs of texts.
  static void SkipTypeInfo(IReader& typeReader);
  // A count of items of at least `minItemSize` bytes each read from `reader`: refused with
  // InvalidDataError (`what` names it) when negative or when the bytes left cannot hold it.
  static int32_t CheckedCount(IReader& reader, int32_t count, int32_t minItemSize,
                              const char* what);
};

}  // namespace Kestrune::Serializer::Binary
