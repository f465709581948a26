/*
 * Converts date-times to and from a double counting days, raising an error in both directions when
 * the conversion gives no value.
 */
#include "serializer/binary/element_serializers.h"

#include <string>

#include "engine/types/errors.h"

namespace Kestrune::Serializer::Binary {

vorta::DateTime DateTimeSerializer::Read(IReader& reader) {
  const double days = reader.ReadDouble();
  // For example, 1.5 reads as 1899-12-31 12:00.
  const auto value = vorta::DateTime::FromOADate(days);
  if (!value) {
    throw vorta::ArgumentError("not an OLE Automation date: " + std::to_string(days), "value");
  }
  return *value;
}

void DateTimeSerializer::Write(IWriter& writer, const vorta::DateTime& value) {
  const auto days = value.ToOADate();
  // Tested before the write, so a refused date adds no bytes.
  if (!days) {
    throw vorta::ArgumentError("date-time outside the OLE Automation range: " + value.ToIso8601(),
                               "value");
  }
  writer.Write(*days);
}

}  // namespace Kestrune::Serializer::Binary
