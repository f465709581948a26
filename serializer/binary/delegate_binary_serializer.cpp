/*
 * Writes and reads one whole object through the serializer registered for its type. Construction
 * wires the recorder and the factories together and runs the registrations, which must be done
 * before a serializer can be found. With type info on, the stream holds a header (table position,
 * format version, type name version, root type name), then the object's body, then the type table.
 * Without it, the body alone goes through the stream from its current position. Each call starts
 * with an empty mError and collects its messages there.
 */
#include "serializer/binary/delegate_binary_serializer.h"

#include <limits>
#include <utility>

#include "engine/types/errors.h"
#include "serializer/binary/built_in_types.h"
#include "serializer/binary/vector_serializers.h"
#include "serializer/util/log_util.h"

namespace artifact::serializer {

// The built-in event is added here, so it runs ahead of events added later.
RegisterEventList::RegisterEventList() {
  Add("VortaRegister", [](Kestrune::Serializer::Binary::DelegateBinarySerializer& front) {
    Kestrune::Serializer::Binary::VortaRegister::RegisterEvent(front);
  });
}

// Built on first use, so code that runs during static initialisation can already add to it.
RegisterEventList& RegisterEventList::Global() {
  static RegisterEventList list;
  return list;
}

// The first event under a name wins; adding the same name again is silently ignored, so a
// registration can be repeated without running twice.
void RegisterEventList::Add(std::string name, RegisterEventFunc event) {
  for (const auto& [known, _] : events_) {
    if (known == name) return;
  }
  events_.emplace_back(std::move(name), std::move(event));
}

void RegisterEventList::Run(Kestrune::Serializer::Binary::DelegateBinarySerializer& front) const {
  for (const auto& [_, event] : events_) event(front);
}

}  // namespace artifact::serializer

namespace Kestrune::Serializer::Binary {

// These are references, not copies: assigning through them replaces the function held in TypeNames
// itself.
StringToTypeFunc& DelegateBinarySerializer::StringToType = TypeNames::StringToType;
TypeToStringFunc& DelegateBinarySerializer::TypeToString = TypeNames::TypeToString;

namespace {

std::string NameOf(const vorta::Type* type) { return type ? type->QualifiedName() : "null"; }

}  // namespace

DelegateBinarySerializer::DelegateBinarySerializer(bool saveTypeInfo, bool saveTypeID,
                                                   bool useMemoryPool)
    : events_(&artifact::serializer::RegisterEventList::Global()) {
  Construct(saveTypeInfo, saveTypeID, useMemoryPool);
}

DelegateBinarySerializer::DelegateBinarySerializer(
    bool saveTypeInfo, bool saveTypeID, bool useMemoryPool,
    const artifact::serializer::RegisterEventList& events)
    : events_(&events) {
  Construct(saveTypeInfo, saveTypeID, useMemoryPool);
}

// `events_` must be set before this runs, because OnRegister reads it. Registration happens with
// type info and type IDs both on; the caller's choices are applied only afterwards.
void DelegateBinarySerializer::Construct(bool saveTypeInfo, bool saveTypeID, bool useMemoryPool) {
  mSaveTypeInfo = true;
  mTypeRecorder = std::make_unique<Binary::TypeRecorder>();
  mPropertyDelegateFactory = std::make_unique<PropertyDelegateFactory>();
  mSerializerFactory = std::make_unique<SerializerFactory>();
  mMemoryPoolFactory = std::make_unique<MemoryPool::MemoryPoolFactory>();
  mSerializerFactory->SetTypeRecorder(mTypeRecorder.get());
  mTypeRecorder->SetSerializerFactory(mSerializerFactory.get());
  mTypeRecorder->SetDelegateFactory(mPropertyDelegateFactory.get());
  mTypeRecorder->SetMemoryPoolFactory(mMemoryPoolFactory.get());
  mTypeRecorder->SetErrorLog(&mError);
  SetSaveTypeID(true);
  OnRegister(*mPropertyDelegateFactory, *mSerializerFactory);
  // The list is needed only during registration, so one passed by the caller need not outlive the
  // constructor.
  events_ = nullptr;
  // Type info has to be set before type IDs, because SetSaveTypeID ignores false while type info
  // is on. With false for both, the reverse order would leave the IDs on.
  SetSaveTypeInfo(saveTypeInfo);
  SetSaveTypeID(saveTypeID);
  SetUseMemoryPool(useMemoryPool);
}

void DelegateBinarySerializer::OnRegister(PropertyDelegateFactory& delfac,
                                          SerializerFactory& serfac) {
  (void)delfac;
  (void)serfac;
  artifact::serializer::RegisterBuiltInTypes(*this);
  if (events_) events_->Run(*this);
}

// Turning type info on forces type IDs on; turning it off leaves the IDs as they were.
void DelegateBinarySerializer::SetSaveTypeInfo(bool value) {
  mSaveTypeInfo = value;
  if (value) SetSaveTypeID(true);
}

void DelegateBinarySerializer::SetSaveTypeID(bool value) {
  if (mSaveTypeInfo && !value) return;
  mTypeRecorder->SetSaveTypeID(value);
}

void DelegateBinarySerializer::DumpError() {
  Kestrune::Utilities::LogUtil::CrossPlatformLogError(mError);
}

void DelegateBinarySerializer::AppendLine(const std::string& line) {
  mError.append(line).push_back('\n');
}

// Called from the catch blocks, which then rethrow. Clearing the recorder keeps types gathered by
// a failed run out of the next one; the message stays in mError until the next call clears it.
void DelegateBinarySerializer::Failed(const std::exception& error, const char* operation,
                                      const vorta::Type* type) {
  AppendLine(error.what());
  AppendLine(std::string("   at Kestrune.Serializer.Binary.DelegateBinarySerializer.") + operation +
             "<" + NameOf(type) + ">()");
  if (mSaveTypeInfo) mTypeRecorder->Clear();
}

// Throws instead of returning null, so callers can use the result directly.
Serializer<>* DelegateBinarySerializer::SerializerOf(const vorta::Type* type) {
  Serializer<>* serializer = mSerializerFactory->FindSerializer(type);
  if (!serializer)
    throw vorta::InvalidOperationError("No serializer for type " + NameOf(type) + ".");
  return serializer;
}

void DelegateBinarySerializer::SerializeObject(IWriter* writer, const vorta::Type* type,
                                               const vorta::Boxed& theClass) {
  mError.clear();
  if (!writer) {
    AppendLine("Argument writer is null.");
    throw vorta::ArgumentError("Argument writer is null.", "writer");
  }
  if (theClass.IsNull()) {
    AppendLine("Argument theClass is null.");
    throw vorta::ArgumentError("Argument theClass is null.", "theClass");
  }
  try {
    if (mSaveTypeInfo) {
      if (!writer->CanSeek()) throw vorta::InvalidOperationError("Reader can't seek.");
      // A typed stream starts at position 0, since the table position in its header is absolute;
      // whatever the writer held there is overwritten.
      if (writer->Position() != 0) writer->Seek(0, SeekFlag::Begin);
      // The object's own type is named and used, not `type`, so a derived object passed as its
      // base keeps its full form.
      const vorta::Type* own = theClass.GetType();
      // Placeholder for the table position, which is known only once the body is written; it is
      // filled in below.
      writer->Write(int32_t{0});
      writer->Write(DELEGATE_BINARY_SERIALIZER_VERSION);
      writer->Write(static_cast<int32_t>(mTypeRecorder->TypeNameVersion()));
      writer->Write(std::string_view(TypeToString(own)));
      SerializerOf(own)->WriteAsObject(*writer, theClass);
      const int64_t tablePosition = writer->Position();
      // The header has only 32 bits for this position, so a longer body is refused instead of
      // being stored with a wrapped value.
      if (tablePosition > std::numeric_limits<int32_t>::max()) {
        throw vorta::OverflowError("The stream is too long for its type table position.");
      }
      writer->Seek(0, SeekFlag::Begin);
      writer->Write(static_cast<int32_t>(tablePosition));
      // Back to the end of the body; otherwise the table would overwrite the header from byte 4
      // on.
      writer->Seek(tablePosition, SeekFlag::Begin);
      mTypeRecorder->WriteRecordedTypeInfo(*writer);
      mTypeRecorder->Clear();
    } else {
      // Nothing in the stream names the type here, so the reader must ask for the same `type`.
      SerializerOf(type)->WriteAsObject(*writer, theClass);
    }
    DumpError();
  } catch (const std::exception& e) {
    Failed(e, "Serialize", type);
    throw;
  }
}

vorta::Boxed DelegateBinarySerializer::DeserializeObject(IReader* reader, const vorta::Type* type) {
  mError.clear();
  if (!reader) {
    AppendLine("Argument reader is null.");
    throw vorta::ArgumentError("Argument reader is null.", "reader");
  }
  try {
    if (!mSaveTypeInfo) {
      vorta::Boxed read = SerializerOf(type)->ReadAsObject(*reader);
      DumpError();
      return read;
    }
    if (!reader->CanSeek()) throw vorta::InvalidOperationError("Reader can't seek.");
    if (reader->Position() != 0) reader->Seek(0, SeekFlag::Begin);
    const int32_t tablePosition = reader->ReadInt32();
    mFileVersion = reader->ReadInt32();
    mTypeRecorder->SetTypeNameVersion(static_cast<eTypeNameVersion>(reader->ReadInt32()));
    const std::string rootName = reader->ReadString();
    // Remembered because the table, which lies behind the body, is read first.
    const int64_t bodyPosition = reader->Position();
    // A root name that is empty, unknown or of an unsuitable type gives an empty result with the
    // reason in mError, not an exception.
    if (rootName.empty()) {
      AppendLine("Root type name of file is empty.");
      return {};
    }
    const vorta::Type* root = StringToType(rootName);
    if (!root) {
      AppendLine("Root type (" + rootName + ") of file not found.");
      return {};
    }
    // A root derived from `type` is accepted, so a caller may ask for a base type and receive the
    // derived object.
    if (root != type && !type->IsAssignableFrom(root)) {
      AppendLine("Root type of file is not " + NameOf(type) + ".");
      return {};
    }
    // The table lies after the header; one that cannot hold its own count is not in the stream.
    if (tablePosition < bodyPosition || tablePosition > reader->Length() - 4) {
      // In a 100-byte stream whose body starts at 30, positions 30 to 96 are accepted.
      throw vorta::InvalidDataError("Type table position " + std::to_string(tablePosition) +
                                    " is outside the stream.");
    }
    reader->Seek(tablePosition, SeekFlag::Begin);
    mTypeRecorder->ReadRecordedTypeInfo(*reader);
    Serializer<>* serializer = SerializerOf(root);
    // The recorder now holds the stream's types, so the body can be read. The reader ends up where
    // the body's reading stops, not behind the table.
    reader->Seek(bodyPosition, SeekFlag::Begin);
    vorta::Boxed read = serializer->ReadAsObject(*reader);
    mTypeRecorder->Clear();
    DumpError();
    return read;
  } catch (const std::exception& e) {
    Failed(e, "Deserialize", type);
    throw;
  }
}

}  // namespace Kestrune::Serializer::Binary
