/*
 * Reads and writes the engine's vectors component by component, with no header or padding of its
 * own. Each Read mirrors its Write in order and component width, so the two must change together,
 * along with the MinimumWireSize that the class declares.
 */
#include "serializer/binary/vector_serializers.h"

namespace Kestrune::Serializer::Binary {

// Each component is read in its own statement: the order of reads is the wire order.

vorta::Vector2 Vector2Serializer::Read(IReader& reader) {
  // Calls placed directly in the constructor's argument list could run in either order and swap x
  // and y.
  const float x = reader.ReadSingle();
  const float y = reader.ReadSingle();
  return vorta::Vector2(x, y);
}

void Vector2Serializer::Write(IWriter& writer, const vorta::Vector2& value) {
  writer.Write(value.x);
  writer.Write(value.y);
}

vorta::Vector3 Vector3Serializer::Read(IReader& reader) {
  const float x = reader.ReadSingle();
  const float y = reader.ReadSingle();
  const float z = reader.ReadSingle();
  return vorta::Vector3(x, y, z);
}

void Vector3Serializer::Write(IWriter& writer, const vorta::Vector3& value) {
  writer.Write(value.x);
  writer.Write(value.y);
  writer.Write(value.z);
}

vorta::Vector2Int Vector2IntSerializer::Read(IReader& reader) {
  const int32_t x = reader.ReadInt32();
  const int32_t y = reader.ReadInt32();
  return vorta::Vector2Int(x, y);
}

void Vector2IntSerializer::Write(IWriter& writer, const vorta::Vector2Int& value) {
  writer.Write(value.x);
  writer.Write(value.y);
}

}  // namespace Kestrune::Serializer::Binary
