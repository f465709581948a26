#pragma once
// Property marks that parameterise the serializer of one property, and the marks of the
// register containers that add serializers to a serializer front.
#include <cstdint>

#include "engine/types/type.h"

namespace Kestrune::Serializer {

// Base of the marks that a property's serializer reads when the property is bound.
class PropertyParameterAttribute : public vorta::Attribute {
 protected:
  PropertyParameterAttribute() = default;
};

// The text property is stored as exactly `FixedSize` UTF-16 units (1 or more; less means the
// counted form).
class FixedSizeAttribute : public PropertyParameterAttribute {
 public:
  explicit FixedSizeAttribute(int32_t fixedSize) : FixedSize(fixedSize) {}
  int32_t FixedSize;
};

// Width of the count prefix of an array or list.
enum class eCollectionCountType : int32_t { Int = 0, Byte = 1, Short = 2 };

// The array or list property's count prefix has the width `Type`.
class CollectionCountTypeAttribute : public PropertyParameterAttribute {
 public:
  explicit CollectionCountTypeAttribute(eCollectionCountType type = eCollectionCountType::Int)
      : Type(type) {}
  eCollectionCountType Type;
};

}  // namespace Kestrune::Serializer

namespace Kestrune::Serializer::Binary {

// Texts read for the property are replaced by the shared instance of an equal text.
class InternAttribute : public PropertyParameterAttribute {
 public:
  InternAttribute() = default;
};

// A class whose register events add serializers to a serializer front.
class RegisterContainerAttribute : public vorta::Attribute {
 public:
  RegisterContainerAttribute() = default;
};

// A static function of a register container that takes the front and registers serializers
// on it.
class RegisterEventAttribute : public vorta::Attribute {
 public:
  RegisterEventAttribute() = default;
};

}  // namespace Kestrune::Serializer::Binary
