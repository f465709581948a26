/*
 * Reads and writes text in the counted or the fixed form, as the settings that CreateWithParameter
 * made on a private copy demand.
 */
#include "serializer/binary/string_serializer.h"

#include "engine/text/intern_pool.h"

namespace Kestrune::Serializer::Binary {

Serializer<>* StringSerializer::CreateWithParameter(const PropertyParameterAttribute& attribute) {
  const auto* fixed = dynamic_cast<const FixedSizeAttribute*>(&attribute);
  if (!fixed && !dynamic_cast<const InternAttribute*>(&attribute)) return this;
  StringSerializer* target = this;
  // With FixedSizeAttribute(4) and then InternAttribute, the first call returns a new copy; the
  // second must be made on that copy, which then holds both settings. Made on the shared
  // serializer, it would give a second copy that only interns.
  if (!mCustom) {
    copies_.push_back(std::make_unique<StringSerializer>(true));
    target = copies_.back().get();
  }
  if (fixed) {
    target->mFixedSize = fixed->FixedSize;
  } else {
    target->mInterned = true;
  }
  return target;
}

std::string StringSerializer::Read(IReader& reader) {
  std::string text = mFixedSize >= 1 ? reader.ReadString(mFixedSize) : reader.ReadString();
  if (mInterned) return std::string(vorta::text::InternPool::Shared().Intern(text));
  return text;
}

void StringSerializer::Write(IWriter& writer, const std::string& value) {
  if (mFixedSize >= 1) {
    writer.Write(std::string_view(value), mFixedSize);
  } else {
    writer.Write(std::string_view(value));
  }
}

}  // namespace Kestrune::Serializer::Binary
