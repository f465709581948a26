#pragma once
// What the serializer factory offers, and what the serializers it makes on demand implement so
// that it can hand them the factory (collections) or the stream's type recorder (classes) and
// then build them.
#include "engine/types/type.h"
#include "serializer/binary/serializer.h"

namespace Kestrune::Serializer::Binary {

// The stream's type recorder; the class serializer's header defines it.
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

// The class serializer, as the factory sees it: the recorder, then Build. (The type-table
// operations join it with the class serializer.)
class IClassSerializer {
 public:
  virtual ~IClassSerializer() = default;
  virtual ITypeRecorder* TypeRecorder() const = 0;
  virtual void SetTypeRecorder(ITypeRecorder* value) = 0;
  virtual void Build() = 0;
};

}  // namespace Kestrune::Serializer::Binary
