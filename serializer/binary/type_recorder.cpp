/*
 * Numbers the types met in a stream, and writes or reads the table that ties those numbers to type
 * names. When writing, SetRecorded hands out ids and WriteRecordedTypeInfo emits the entries,
 * leaving class entries to the class serializers. When reading, ReadRecordedTypeInfo resolves the
 * names and fills the same containers with the ids from the stream. A list keeps the recording
 * order, and two maps find entries by type and by id. Class entries need the serializer factory to
 * be set first.
 */
#include "serializer/binary/type_recorder.h"

#include <stdexcept>

#include "engine/types/errors.h"
#include "serializer/binary/serializer_makers.h"
#include "serializer/util/type_util.h"

namespace Kestrune::Serializer::Binary {

using Utilities::TypeUtil;

StringToTypeFunc TypeNames::StringToType = &TypeUtil::StringToTypeWithoutAssembly;
TypeToStringFunc TypeNames::TypeToString = &TypeUtil::TypeToStringWithoutAssembly;

namespace {

// The fewest bytes of a counted text in any stream form.
constexpr int32_t kMinTextSize = 1;

void AppendLine(std::string* log, const std::string& line) {
  if (log) log->append(line).push_back('\n');
}

}  // namespace

int32_t ClassSerializerHelper::CheckedCount(IReader& reader, int32_t count, int32_t minItemSize,
                                            const char* what) {
  if (count < 0) throw vorta::InvalidDataError(std::string("negative ") + what);
  // Without seeking, the remaining length is not consulted and only the sign is checked.
  if (reader.CanSeek() && minItemSize > 0) {
    const int64_t left = reader.Length() - reader.Position();
    // The product is taken in 64 bits, as a large count would overflow 32. With 14 bytes left, 3
    // items of 5 bytes need 15 and are refused.
    if (int64_t(count) * minItemSize > left) {
      throw vorta::InvalidDataError(std::string(what) + " " + std::to_string(count) +
                                    " exceeds the bytes left");
    }
  }
  return count;
}

// Must start at the entry's id, and ends at the next entry.
void ClassSerializerHelper::SkipTypeInfo(IReader& typeReader) {
  typeReader.ReadInt32();
  typeReader.ReadString();
  // A property is two texts of at least one byte each, so with 9 bytes left a count of 4 passes
  // and 5 is refused.
  const int32_t n =
      CheckedCount(typeReader, typeReader.ReadInt32(), 2 * kMinTextSize, "property count");
  for (int32_t i = 0; i < n; ++i) {
    typeReader.ReadString();
    typeReader.ReadString();
  }
}

// Fills the two name functions, which have no initializer and would throw if called while empty.
TypeRecorder::TypeRecorder() { SetTypeNameVersion(eTypeNameVersion::WithoutAssembly); }

std::string TypeRecorder::TypeToStringFullName(const vorta::Type* type) {
  return TypeUtil::typeToString(type, true, true);
}

// An unknown value throws before any member changes. The functions chosen here are those the
// accessors return; the type table uses TypeNames instead.
void TypeRecorder::SetTypeNameVersion(eTypeNameVersion value) {
  switch (value) {
    case eTypeNameVersion::FullTypeName:
      mTypeToString = &TypeToStringFullName;
      mStringToType = &TypeUtil::StringToType;
      break;
    case eTypeNameVersion::WithAssembly:
      mTypeToString = &TypeUtil::TypeToString;
      mStringToType = &TypeUtil::StringToType;
      break;
    case eTypeNameVersion::WithoutAssembly:
      mTypeToString = &TypeUtil::TypeToStringWithoutAssembly;
      mStringToType = &TypeUtil::StringToTypeWithoutAssembly;
      break;
    default:
      throw vorta::NotSupportedError("Not supported TypeNameVersion:" +
                                     std::to_string(int32_t(value)));
  }
  mTypeNameVersion = value;
}

// The next new type gets id 1 again. The factory, the log and the other settings stay.
void TypeRecorder::Clear() {
  mIDCounter = 0;
  mRecorded.clear();
  mRecordedIndex.clear();
  mRecordedUnmap.clear();
}

int32_t TypeRecorder::GetRecordedID(const vorta::Type* type) const {
  auto it = mRecordedIndex.find(type);
  return it == mRecordedIndex.end() ? 0 : mRecorded[it->second].second;
}

const vorta::Type* TypeRecorder::GetRecordedTypeByID(int32_t id) const {
  auto it = mRecordedUnmap.find(id);
  return it == mRecordedUnmap.end() ? nullptr : it->second;
}

// A repeated type throws before the counter moves, so no id is used up.
int32_t TypeRecorder::SetRecorded(const vorta::Type* type) {
  if (mRecordedIndex.count(type)) throw vorta::InvalidOperationError("type already recorded");
  SetRecorded(type, ++mIDCounter);
  return mIDCounter;
}

void TypeRecorder::SetRecorded(const vorta::Type* type, int32_t id) {
  if (auto it = mRecordedIndex.find(type); it != mRecordedIndex.end()) {
    // The entry keeps its place in the list, so the positions held in mRecordedIndex stay valid.
    mRecorded[it->second].second = id;
  } else {
    // The size before the append is the new entry's position, so this must precede emplace_back.
    mRecordedIndex.emplace(type, mRecorded.size());
    mRecorded.emplace_back(type, id);
  }
  mRecordedUnmap[id] = type;
}

void TypeRecorder::WriteRecordedTypeInfo(IWriter& typeWriter) {
  typeWriter.Write(int32_t(mRecorded.size()));
  for (const auto& [type, id] : mRecorded) {
    Serializer<>* serializer =
        mSerializerFactory ? mSerializerFactory->FindSerializer(type) : nullptr;
    // The cast gives null for a missing serializer as well as for one of another kind. A non-null
    // result implies that the factory is set.
    if (auto* cls = dynamic_cast<IClassSerializer*>(serializer)) {
      cls->WriteTypeInfo(id, *mSerializerFactory, typeWriter);
    } else {
      typeWriter.Write(id);
      typeWriter.Write(TypeNames::TypeToString(type));
    }
  }
}

void TypeRecorder::ReadRecordedTypeInfo(IReader& typeReader) {
  // An entry is at least a 4-byte id and a 1-byte name, so 12 bytes left allow a count of 2 at
  // most.
  const int32_t count = ClassSerializerHelper::CheckedCount(typeReader, typeReader.ReadInt32(),
                                                            4 + kMinTextSize, "type table count");
  for (int32_t i = 0; i < count; ++i) {
    // Kept because a class serializer reads its whole entry itself, including the id and name read
    // here to find it.
    const int64_t at = typeReader.Position();
    const int32_t id = typeReader.ReadInt32();
    const std::string name = typeReader.ReadString();
    if (name.empty()) throw vorta::InvalidDataError("empty type name in the type table");
    const vorta::Type* type = TypeNames::StringToType(name);
    // These kinds have no more than an id and a name, both already consumed, so they need no seek.
    if (type && (type->IsEnum() || type->IsValueType() || type->IsArray() ||
                 artifact::serializer::IsClosedList(type))) {
      SetRecorded(type, id);
      continue;
    }
    if (!typeReader.CanSeek()) throw std::runtime_error("Reader can't seek.");
    typeReader.Seek(at, SeekFlag::Begin);
    Serializer<>* serializer =
        type && mSerializerFactory ? mSerializerFactory->FindSerializer(type) : nullptr;
    if (auto* cls = dynamic_cast<IClassSerializer*>(serializer)) {
      // Recorded before the rest of the entry is read, so a lookup of this type during
      // ReadTypeInfo already finds its id.
      SetRecorded(type, id);
      cls->ReadTypeInfo(*mSerializerFactory, typeReader);
    } else if (serializer) {
      // Reads the id and name again, only to move past them after the seek back.
      typeReader.ReadInt32();
      typeReader.ReadString();
      SetRecorded(type, id);
    } else {
      // Unknown, or not registered as serializable: nothing of it is ever made.
      ClassSerializerHelper::SkipTypeInfo(typeReader);
      // This entry records nothing for its id, and the loop goes on with the next one.
      AppendLine(mErrorLog, "Read type info failed. Type:" + name + " ID:" + std::to_string(id));
    }
  }
}

}  // namespace Kestrune::Serializer::Binary
