#pragma once
// The built-in element types of a serializer front, registered in the front's order: bool,
// byte, DateTime, double, short, int, long, sbyte, float, string, ushort, uint, ulong, each
// with a new built-in serializer. The register containers (VortaRegister and the others) run
// after these.
#include <memory>
#include <string>

#include "serializer/binary/element_serializers.h"
#include "serializer/binary/string_serializer.h"

namespace artifact::serializer {

// `front` is anything with the front's Register<T>(std::unique_ptr<Serializer<>>).
template <class TFront>
void RegisterBuiltInTypes(TFront& front) {
  namespace binary = Kestrune::Serializer::Binary;
  front.template Register<bool>(std::make_unique<binary::BooleanSerializer>());
  front.template Register<uint8_t>(std::make_unique<binary::ByteSerializer>());
  front.template Register<vorta::DateTime>(std::make_unique<binary::DateTimeSerializer>());
  front.template Register<double>(std::make_unique<binary::DoubleSerializer>());
  front.template Register<int16_t>(std::make_unique<binary::Int16Serializer>());
  front.template Register<int32_t>(std::make_unique<binary::Int32Serializer>());
  front.template Register<int64_t>(std::make_unique<binary::Int64Serializer>());
  front.template Register<int8_t>(std::make_unique<binary::SByteSerializer>());
  front.template Register<float>(std::make_unique<binary::SingleSerializer>());
  front.template Register<std::string>(std::make_unique<binary::StringSerializer>());
  front.template Register<uint16_t>(std::make_unique<binary::UInt16Serializer>());
  front.template Register<uint32_t>(std::make_unique<binary::UInt32Serializer>());
  front.template Register<uint64_t>(std::make_unique<binary::UInt64Serializer>());
}

}  // namespace artifact::serializer
