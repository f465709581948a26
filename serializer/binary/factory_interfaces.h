#pragma once
// What the serializer factory offers, and what the serializers it makes on demand implement so
// that it can hand them the factory (collections) or the stream's type recorder (classes) and
// then build them.
#include "engine/types/type.h"
#include "serializer/binary/serializer.h"

namespace Kestrune::Serializer::Binary {

// The stream's type recorder (type_recorder.h).
class ITypeRecorder;

class ISerializerFactory {
 public:
  virtual ~ISerializerFactory() = default;
  // The recorder handed to every class serializer made afterwards.
  virtual void SetTypeRecorder(ITypeRecorder* value) = 0;
  // The serializer of `type`, made on first request where the factory can; null otherwise.
  virtual Serializer<>* FindSerializer(const vorta::Type* type) = 0;
};

// A serializer that finds other serializers through the factory when it is built: the array
// and list serializers.
class IUseSerializerFactory {
 public:
  virtual ~IUseSerializerFactory() = default;
  virtual ISerializerFactory* SerializerFactory() const = 0;
  virtual void SetSerializerFactory(ISerializerFactory* value) = 0;
  virtual void Build() = 0;
};

// The class serializer, as the factory and the type recorder see it: the recorder, Build, and
// the class's entry of the stream's type table (class_serializer.h).
class IClassSerializer {
 public:
  virtual ~IClassSerializer() = default;
  virtual ITypeRecorder* TypeRecorder() const = 0;
  virtual void SetTypeRecorder(ITypeRecorder* value) = 0;
  virtual void Build() = 0;
  // Reads the class's table entry and prepares the mapping of the stored properties; returns
  // the entry's type id.
  virtual int32_t ReadTypeInfo(ISerializerFactory& factory, IReader& reader) = 0;
  // Writes the class's table entry under `id`.
  virtual void WriteTypeInfo(int32_t id, ISerializerFactory& factory, IWriter& writer) = 0;
};

}  // namespace Kestrune::Serializer::Binary
