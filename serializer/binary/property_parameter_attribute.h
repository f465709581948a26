#pragma once
// Property marks that parameterise the serializer of one property.
#include "engine/types/type.h"

namespace Kestrune::Serializer {

// Base of the marks that a property's serializer reads when the property is bound.
class PropertyParameterAttribute : public vorta::Attribute {
 protected:
  PropertyParameterAttribute() = default;
};

}  // namespace Kestrune::Serializer

namespace Kestrune::Serializer::Binary {

// Texts read for the property are replaced by the shared instance of an equal text.
class InternAttribute : public PropertyParameterAttribute {
 public:
  InternAttribute() = default;
};

}  // namespace Kestrune::Serializer::Binary
