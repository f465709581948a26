/*
 * Converts objects of one class to and from a binary stream, one property at a time through
 * delegates built by BuildInfo. SetTypeRecorder has to come before Build, which takes its
 * factories from the recorder. ReadTypeInfo or WriteTypeInfo then fixes the type id, and the
 * former also maps stored properties to current ones. ReadBody and WriteBody handle an object of
 * the serializer's own class themselves and, with type ids on, hand one of another class to the
 * serializer found for it, which may come back into this code.
 */
#include "serializer/binary/class_serializer.h"

#include <algorithm>
#include <stdexcept>

#include "engine/text/culture.h"
#include "engine/types/errors.h"
#include "serializer/binary/value_conversion.h"

namespace Kestrune::Serializer::Binary {

namespace {

// Per thread rather than per serializer, because nested objects pass through different serializer
// instances; reads and writes share the count.
thread_local int32_t tNesting = 0;

// One level of object nesting for the life of the guard.
class NestingGuard {
 public:
  NestingGuard() {
    // Tested before counting: when the constructor throws, the destructor does not run, so the
    // count must be unchanged. The 257th level throws. An object handed on to a derived class's
    // serializer enters two bodies and uses two levels.
    if (tNesting >= kMaxNestingDepth) {
      throw vorta::InvalidOperationError("objects nested deeper than " +
                                         std::to_string(kMaxNestingDepth) + " levels");
    }
    ++tNesting;
  }
  ~NestingGuard() { --tNesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

[[noreturn]] void SerializerNotFound(const vorta::Type* type) {
  throw std::runtime_error("Serializer of type " + TypeRecorder::TypeToStringFullName(type) +
                           " not found.");
}

void AppendLine(std::string* log, const std::string& line) {
  if (log) log->append(line).push_back('\n');
}

}  // namespace

PropertyList BuildInfo(const vorta::Type* type, ISerializerFactory& serializerFactory,
                       IPropertyDelegateFactory& delegateFactory, bool sortOrder,
                       std::string* errorLog) {
  PropertyList out;
  for (const vorta::PropertyInfo* prop : type->Properties()) {
    if (prop->Has<vorta::IgnoreDataMemberAttribute>() ||
        prop->Has<vorta::NonSerializedAttribute>() || !prop->CanRead() || !prop->CanWrite()) {
      continue;
    }
    const vorta::Type* propType = prop->PropertyType();
    std::unique_ptr<PropertyDelegate<>> d = delegateFactory.Create(propType);
    if (!d) {
      AppendLine(errorLog,
                 "ClassSerializer.BuildInfo(): IPropertyDelegateFactory.Create(propType=" +
                     propType->Name() + ") failed");
      continue;
    }
    if (!d->Build(type, serializerFactory, prop)) {
      AppendLine(errorLog, "ClassSerializer.BuildInfo(): PropertyDelegate<" + propType->Name() +
                               ">.Build<" + type->Name() + ">() failed");
      continue;
    }
    d->Order = vorta::DataMemberOrder(*prop);
    out.push_back(std::move(d));
  }
  if (sortOrder) {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      // Order 2 "B", order 1 "Z" and order 1 "A" become A, Z, B. Without type ids the body holds
      // no names, so writer and reader must arrive at the same order.
      if (a->Order != b->Order) return a->Order < b->Order;
      return vorta::text::CultureCompare(a->PropertyName(), b->PropertyName()) < 0;
    });
  }
  return out;
}

void ClassSerializerCore::SetTypeRecorder(ITypeRecorder* value) {
  mTypeRecorder = value;
  // A null recorder turns both flags off and drops the container. The flags are copies, so a later
  // change in the recorder needs another call.
  mUseMemoryPool = value && value->UseMemoryPool();
  mSaveTypeID = value && value->SaveTypeID();
  FindMemoryPool(mUseMemoryPool ? value->MemoryPoolFactory() : nullptr);
}

void ClassSerializerCore::Build() {
  // Destroys the delegates that mOrderedProperties and mSkipReader point to, so type info has to
  // be read again after a rebuild.
  mProperties.clear();
  if (!mTypeRecorder || !mTypeRecorder->SerializerFactory() || !mTypeRecorder->DelegateFactory()) {
    return;
  }
  mProperties =
      BuildInfo(mType, *mTypeRecorder->SerializerFactory(), *mTypeRecorder->DelegateFactory(),
                mTypeRecorder->SortPropertyOrder(), mTypeRecorder->ErrorLog());
}

void ClassSerializerCore::WriteTypeInfo(int32_t id, ISerializerFactory&, IWriter& writer) {
  mTypeID = id;
  // Bodies of the layout written here follow mProperties, so an earlier stream's mapping must no
  // longer apply.
  mMapped = false;
  writer.Write(id);
  writer.Write(TypeNames::TypeToString(mType));
  writer.Write(int32_t(mProperties.size()));
  for (const auto& d : mProperties) {
    writer.Write(d->PropertyName());
    writer.Write(TypeNames::TypeToString(d->PropertyType()));
  }
}

int32_t ClassSerializerCore::ReadTypeInfo(ISerializerFactory& factory, IReader& reader) {
  const int32_t id = reader.ReadInt32();
  const std::string name = reader.ReadString();
  if (name != TypeNames::TypeToString(mType) && TypeNames::StringToType(name) != mType) {
    throw std::runtime_error("Invalid type name on read type info");
  }
  mTypeID = id;
  // Stays off until the tables are complete, so an exception midway does not leave a partial
  // mapping in use.
  mMapped = false;
  const int32_t n =
      ClassSerializerHelper::CheckedCount(reader, reader.ReadInt32(), 2, "property count");
  // Both tables are indexed by the property's place in the stream; each entry ends with either a
  // direct delegate or a skip serializer.
  mOrderedProperties.assign(size_t(n), nullptr);
  mSkipReader.assign(size_t(n), SkipReader{});
  for (int32_t i = 0; i < n; ++i) {
    const std::string propName = reader.ReadString();
    const std::string typeName = reader.ReadString();
    const vorta::Type* stored = typeName.empty() ? nullptr : TypeNames::StringToType(typeName);
    PropertyDelegate<>* current = nullptr;
    for (const auto& d : mProperties) {
      if (d->PropertyName() == propName) {
        current = d.get();
        break;
      }
    }
    if (current && (TypeNames::TypeToString(current->PropertyType()) == typeName ||
                    current->PropertyType() == stored)) {
      mOrderedProperties[size_t(i)] = current;
      continue;
    }
    Serializer<>* serializer = stored ? factory.FindSerializer(stored) : nullptr;
    // Even an unwanted value must be read to reach the next one, so a type without a serializer
    // ends the read.
    if (!serializer) throw std::runtime_error("Type[" + typeName + "] of reader not found!");
    mSkipReader[size_t(i)].Serializer = serializer;
    if (current && artifact::serializer::IsConvertible(current->PropertyType())) {
      mSkipReader[size_t(i)].Property = current;
    }
  }
  mMapped = true;
  return id;
}

void ClassSerializerCore::ReadMapped(void* object, IReader& reader) {
  for (size_t j = 0; j < mOrderedProperties.size(); ++j) {
    if (PropertyDelegate<>* d = mOrderedProperties[j]) {
      d->Read(object, reader);
      continue;
    }
    const SkipReader& skip = mSkipReader[j];
    vorta::Boxed value = skip.Serializer->ReadAsObject(reader);
    if (skip.Property && value && artifact::serializer::IsConvertible(value.GetType())) {
      skip.Property->SetValue(
          object, artifact::serializer::ConvertValue(value, skip.Property->PropertyType()));
    }
  }
}

vorta::Boxed ClassSerializerCore::ReadBody(IReader& reader) {
  NestingGuard guard;
  if (!mSaveTypeID) {
    vorta::Boxed object = NewObject();
    for (const auto& d : mProperties) d->Read(object.Address(), reader);
    return object;
  }
  const int64_t at = reader.Position();
  const int32_t id = reader.ReadInt32();
  if (id == 0) return {};
  if (id == mTypeID) {
    vorta::Boxed object = NewObject();
    if (mMapped) {
      ReadMapped(object.Address(), reader);
    } else {
      for (const auto& d : mProperties) d->Read(object.Address(), reader);
    }
    return object;
  }
  const vorta::Type* recorded = mTypeRecorder->GetRecordedTypeByID(id);
  if (!recorded) throw std::runtime_error("Type id " + std::to_string(id) + " not found.");
  // An object of mType itself under an id other than mTypeID is refused too; handing it on would
  // lead back to this class.
  if (recorded == mType || !mType->IsAssignableFrom(recorded)) {
    throw vorta::InvalidCastError("Recorded type " + TypeRecorder::TypeToStringFullName(recorded) +
                                  " of id " + std::to_string(id) + " is not derived from " +
                                  TypeRecorder::TypeToStringFullName(mType));
  }
  ISerializerFactory* factory = mTypeRecorder->SerializerFactory();
  Serializer<>* serializer = factory ? factory->FindSerializer(recorded) : nullptr;
  if (!serializer) SerializerNotFound(recorded);
  // A class serializer reads the id itself, so the reader returns to the position before it; other
  // serializers get the reader at the value. WriteBody splits the work the same way.
  if (dynamic_cast<IClassSerializer*>(serializer)) {
    if (!reader.CanSeek()) throw std::runtime_error("Reader can't seek.");
    reader.Seek(at, SeekFlag::Begin);
  }
  return serializer->ReadAsObject(reader);
}

void ClassSerializerCore::WriteBody(IWriter& writer, const vorta::Boxed& value) {
  NestingGuard guard;
  if (!mSaveTypeID) {
    if (!value) {
      throw vorta::InvalidOperationError("a missing object cannot be written without type ids");
    }
    // Delegates expect an address of mType, which for a derived object can differ from its own.
    // Without ids just the mType properties are written.
    void* object = value.GetType()->CastTo(value.Address(), mType);
    if (!object) throw vorta::InvalidCastError("cannot cast " + value.GetType()->QualifiedName());
    for (const auto& d : mProperties) d->Write(object, writer);
    return;
  }
  // A null value counts as mType, which avoids the hand-over and reaches the 0 below.
  const vorta::Type* runtime = value ? value.GetType() : mType;
  int32_t id = mTypeRecorder->GetRecordedID(runtime);
  if (id == 0) id = mTypeRecorder->SetRecorded(runtime);
  if (runtime != mType) {
    ISerializerFactory* factory = mTypeRecorder->SerializerFactory();
    Serializer<>* serializer = factory ? factory->FindSerializer(runtime) : nullptr;
    if (!serializer) SerializerNotFound(runtime);
    // Class serializers write their own id; writing it here as well would put it in the stream
    // twice.
    if (!dynamic_cast<IClassSerializer*>(serializer)) writer.Write(id);
    serializer->WriteAsObject(writer, value);
    return;
  }
  if (!value) {
    writer.Write(int32_t(0));
    return;
  }
  writer.Write(id);
  for (const auto& d : mProperties) d->Write(value.Address(), writer);
}

}  // namespace Kestrune::Serializer::Binary
