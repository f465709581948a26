#pragma once
// Conversion of a stored value to the type of the current property that takes it, when the
// stored and current property types differ. Convertible types: bool, char (one UTF-16 unit),
// the integer types, float, double, decimal, DateTime, text and enumerations (as their
// underlying integers).
//
// Numbers convert when the value fits the target: floating values round to the nearest
// integer (ties to even) and must then be in range; an integer too large for the target, a
// NaN or an infinity, and text that does not parse are errors (OverflowError,
// InvalidCastError), never a wrapped value. Text parses as an integer, a number or
// "True"/"False"; numbers and bools format as text. DateTime converts only to itself.
#include "engine/types/type.h"

namespace artifact::serializer {

bool IsConvertible(const vorta::Type* type);
// `value` (present, of a convertible type) as a value of `target` (convertible).
vorta::Boxed ConvertValue(const vorta::Boxed& value, const vorta::Type* target);

}  // namespace artifact::serializer
