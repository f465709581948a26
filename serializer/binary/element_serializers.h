#pragma once
// The built-in element serializers of the primitive types, date-time and enumerations. Each
// writes its value with the one IWriter call of its type and reads it with the matching IReader
// call, so the bytes are the stream's own form of that type (serializer/streams/seeker.h).
//
//   date-time   the OLE Automation date as a double: days since 1899-12-30 00:00, the fraction
//               the time of day, kept to the millisecond; the kind is not stored. Dates outside
//               0100-01-01 .. 9999-12-31 (and NaN or an infinity read back) are an ArgumentError.
//               The tick-0 date is written as 0.0, which reads back as 1899-12-30.
//   enumeration its int32 value; numbers that name no member are kept.
//
// Every serializer here is stateless and may be shared by any number of properties.
#include <cstdint>
#include <type_traits>

#include "engine/text/date_time.h"
#include "serializer/binary/serializer.h"

namespace artifact::serializer {

// The serializer of one primitive type: IReader's `ReadOne` and IWriter's Write(T).
template <class T, T (Kestrune::Serializer::IReader::*ReadOne)()>
class PrimitiveSerializer : public Kestrune::Serializer::Binary::Serializer<T> {
 public:
  T Read(Kestrune::Serializer::IReader& reader) override { return (reader.*ReadOne)(); }
  void Write(Kestrune::Serializer::IWriter& writer, const T& value) override {
    writer.Write(value);
  }
  int32_t MinimumWireSize() const override { return int32_t(sizeof(T)); }
};

}  // namespace artifact::serializer

namespace Kestrune::Serializer::Binary {

using artifact::serializer::PrimitiveSerializer;

class BooleanSerializer final : public PrimitiveSerializer<bool, &IReader::ReadBoolean> {};
class ByteSerializer final : public PrimitiveSerializer<uint8_t, &IReader::ReadUInt8> {};
class SByteSerializer final : public PrimitiveSerializer<int8_t, &IReader::ReadInt8> {};
class Int16Serializer final : public PrimitiveSerializer<int16_t, &IReader::ReadInt16> {};
class UInt16Serializer final : public PrimitiveSerializer<uint16_t, &IReader::ReadUInt16> {};
class Int32Serializer final : public PrimitiveSerializer<int32_t, &IReader::ReadInt32> {};
class UInt32Serializer final : public PrimitiveSerializer<uint32_t, &IReader::ReadUInt32> {};
class Int64Serializer final : public PrimitiveSerializer<int64_t, &IReader::ReadInt64> {};
class UInt64Serializer final : public PrimitiveSerializer<uint64_t, &IReader::ReadUInt64> {};
class SingleSerializer final : public PrimitiveSerializer<float, &IReader::ReadSingle> {};
class DoubleSerializer final : public PrimitiveSerializer<double, &IReader::ReadDouble> {};

class DateTimeSerializer final : public Serializer<vorta::DateTime> {
 public:
  // ArgumentError for a double that is no OLE Automation date (out of range, NaN, infinite).
  vorta::DateTime Read(IReader& reader) override;
  // ArgumentError for a date-time before 0100-01-01 (other than the tick-0 date).
  void Write(IWriter& writer, const vorta::DateTime& value) override;
  int32_t MinimumWireSize() const override { return 8; }
};

// A scoped enumeration over int32: its underlying type is fixed, so every int32 is a value.
template <class TEnum>
class EnumSerializer : public Serializer<TEnum> {
  static_assert(std::is_enum_v<TEnum> && !std::is_convertible_v<TEnum, int32_t> &&
                    std::is_same_v<std::underlying_type_t<TEnum>, int32_t>,
                "EnumSerializer needs a scoped enumeration over int32_t");

 public:
  TEnum Read(IReader& reader) override { return static_cast<TEnum>(reader.ReadInt32()); }
  void Write(IWriter& writer, const TEnum& value) override {
    writer.Write(static_cast<int32_t>(value));
  }
  int32_t MinimumWireSize() const override { return 4; }
};

}  // namespace Kestrune::Serializer::Binary
