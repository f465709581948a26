/*
 * Checks the element serializers one value at a time: a value goes through Write into an in-memory
 * stream, the bytes are compared with a literal, and Read must give the value back and stop at the
 * last byte. ExpectRoundTrip carries that path for the typed calls, while the later tests use a
 * StreamRig directly for failures and for boxed values. Within one rig the writer and the reader
 * share the stream, so values must be read in the order they were written. The failure tests also
 * check that a refused write adds no bytes and that a failed read leaves the caller's variable as
 * it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/types/errors.h"
#include "serializer/binary/element_serializers.h"
#include "serializer/binary/serializer_factory.h"
#include "serializer/binary/string_serializer.h"
#include "serializer/binary/tests/stream_rig.h"
#include "serializer/binary/vector_serializers.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using serializer_tests::Bytes;
using serializer_tests::StreamRig;

// Copies the value's bytes in the order the machine holds them, so the result is little-endian on
// a little-endian host. For a double it gives the eight bytes a test would otherwise have to spell
// out by hand.
template <class T>
Bytes LittleEndian(T value) {
  const auto bits = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
  return Bytes(bits.begin(), bits.end());
}

// Writes `value`, expects `bytes`, reads it back.
template <class T>
void ExpectRoundTrip(Serializer<T>& s, const T& value, const Bytes& bytes) {
  // A new rig for each call keeps the bytes of an earlier value out of the comparison.
  StreamRig rig;
  s.Write(rig.writer, value);
  EXPECT_EQ(rig.Written(), bytes);
  IReader& r = rig.Reader();
  EXPECT_EQ(s.Read(r), value);
  // Equal values alone would not show a serializer that consumes too much or too little, which
  // would shift whatever follows it in a real stream.
  EXPECT_EQ(r.Position(), int64_t(bytes.size()));
}

// The result of FromParts is dereferenced without a test, so callers must pass a date that exists.
vorta::DateTime Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return *vorta::DateTime::FromParts(y, mo, d, h, mi, s, ms);
}

// Signed and unsigned types of one width meet on the same bytes here: -2 as int16_t and 0xFFFE as
// uint16_t are both FE FF.
TEST(ElementSerializerTest, PrimitivesWriteTheStreamFormOfTheirType) {
  BooleanSerializer b;
  ExpectRoundTrip<bool>(b, true, {0x01});
  ExpectRoundTrip<bool>(b, false, {0x00});
  ByteSerializer u8;
  ExpectRoundTrip<uint8_t>(u8, 0xFE, {0xFE});
  SByteSerializer i8;
  ExpectRoundTrip<int8_t>(i8, -2, {0xFE});
  Int16Serializer i16;
  ExpectRoundTrip<int16_t>(i16, -2, {0xFE, 0xFF});
  UInt16Serializer u16;
  ExpectRoundTrip<uint16_t>(u16, 0xFFFE, {0xFE, 0xFF});
  Int32Serializer i32;
  ExpectRoundTrip<int32_t>(i32, 0x01020304, {0x04, 0x03, 0x02, 0x01});
  UInt32Serializer u32;
  ExpectRoundTrip<uint32_t>(u32, 0xFFFFFFFE, {0xFE, 0xFF, 0xFF, 0xFF});
  Int64Serializer i64;
  ExpectRoundTrip<int64_t>(i64, std::numeric_limits<int64_t>::min(), LittleEndian(INT64_MIN));
  UInt64Serializer u64;
  ExpectRoundTrip<uint64_t>(u64, UINT64_MAX, Bytes(8, 0xFF));
  SingleSerializer f;
  // 1.5f has the bits 0x3FC00000, and the low byte goes first.
  ExpectRoundTrip<float>(f, 1.5f, {0x00, 0x00, 0xC0, 0x3F});
  DoubleSerializer d;
  ExpectRoundTrip<double>(d, -2.0, {0, 0, 0, 0, 0, 0, 0x00, 0xC0});
}

TEST(ElementSerializerTest, DateTimeIsAnOleAutomationDateKeptToTheMillisecond) {
  DateTimeSerializer s;
  // Day 36526 counted from 1899-12-30 is 2000-01-01, and the half day is noon.
  ExpectRoundTrip(s, Date(2000, 1, 1, 12), LittleEndian(36526.5));
  ExpectRoundTrip(s, Date(1899, 12, 30), LittleEndian(0.0));
  ExpectRoundTrip(s, Date(1601, 2, 3, 4, 5, 6, 7),
                  LittleEndian(*Date(1601, 2, 3, 4, 5, 6, 7).ToOADate()));
  ExpectRoundTrip(s, Date(9999, 12, 31, 23, 59, 59, 999),
                  LittleEndian(*Date(9999, 12, 31, 23, 59, 59, 999).ToOADate()));

  // Below the millisecond is dropped, and the kind is not stored.
  StreamRig rig;
  // These ticks stay under one millisecond, so the value must come back as noon exactly; rounding
  // up would give a millisecond past it.
  const auto fine = *Date(2000, 1, 1, 12).AddTicks(9'999);
  s.Write(rig.writer, fine.WithKind(vorta::DateTimeKind::Utc));
  const vorta::DateTime back = s.Read(rig.Reader());
  EXPECT_EQ(back, Date(2000, 1, 1, 12));
  EXPECT_EQ(back.Kind(), vorta::DateTimeKind::Unspecified);
}

// Equal bytes cannot tell the two dates apart, so the reader has to pick one of them, and this
// test pins which.
TEST(ElementSerializerTest, TheTickZeroDateWritesZeroAndDoesNotComeBack) {
  // Kept as the date form has it: 0.0 is also 1899-12-30, so the default date-time reads back
  // as that day, not as itself.
  DateTimeSerializer s;
  StreamRig rig;
  s.Write(rig.writer, vorta::DateTime());
  EXPECT_EQ(rig.Written(), Bytes(8, 0));
  const vorta::DateTime back = s.Read(rig.Reader());
  EXPECT_NE(back, vorta::DateTime());
  EXPECT_EQ(back, Date(1899, 12, 30));
}

TEST(ElementSerializerTest, DatesOutsideTheOleRangeAreArgumentErrors) {
  DateTimeSerializer s;
  {
    // Year 99 ends just before the first day that can be stored. The length check shows that the
    // date is converted before the first byte goes out.
    StreamRig rig;
    EXPECT_THROW(s.Write(rig.writer, Date(99, 12, 31, 23, 59, 59)), vorta::ArgumentError);
    EXPECT_EQ(rig.writer.Length(), 0);
  }
  // NaN compares false with both bounds, so a range check has to be phrased to refuse it too.
  // 2958466.0 is the day after 9999-12-31, and -657435.0 is one day below the lowest day read
  // further down.
  const double bad[] = {std::nan(""),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        2958466.0,
                        -657435.0,
                        1e300,
                        -1e300,
                        std::numeric_limits<double>::max()};
  for (double days : bad) {
    SCOPED_TRACE(days);
    StreamRig rig;
    const vorta::DateTime before = Date(2000, 1, 1);
    vorta::DateTime value = before;
    // The assignment runs only after Read returns, so the exception leaves the earlier date in
    // place.
    EXPECT_THROW(value = s.Read(rig.Over(LittleEndian(days))), vorta::ArgumentError);
    EXPECT_EQ(value, before);
  }
  // The ends of the range still read.
  StreamRig rig;
  EXPECT_EQ(s.Read(rig.Over(LittleEndian(2958465.99999))).Year(), 9999);
  EXPECT_EQ(s.Read(rig.Over(LittleEndian(-657434.0))).Year(), 100);
}

// Numbers are carried over without a look at the named members: -5 is written as 0xFFFFFFFB, low
// byte first, and comes back as the same unnamed value.
TEST(ElementSerializerTest, EnumsAreTheirInt32AndKeepNumbersWithoutMember) {
  using Color = fixture::Ns::Color;
  EnumSerializer<Color> s;
  ExpectRoundTrip(s, Color::Red, {0x01, 0, 0, 0});
  ExpectRoundTrip(s, static_cast<Color>(77), {77, 0, 0, 0});
  ExpectRoundTrip(s, static_cast<Color>(-5), {0xFB, 0xFF, 0xFF, 0xFF});
}

TEST(ElementSerializerTest, VectorsRegisteredByTheRegisterEventRoundTrip) {
  fixture::Register();
  SerializerFactory factory;
  VortaRegister::RegisterEvent(factory);
  auto& registry = vorta::TypeRegistry::Global();
  // The lookup gives an untyped serializer. The casts that follow yield null both for a missing
  // entry and for one of another value type, and the assertion stops the test before a null is
  // dereferenced.
  auto find = [&](const vorta::Type* type) { return factory.FindSerializer(type); };
  auto* v2 = dynamic_cast<Serializer<vorta::Vector2>*>(find(registry.Of<vorta::Vector2>()));
  auto* v3 = dynamic_cast<Serializer<vorta::Vector3>*>(find(registry.Of<vorta::Vector3>()));
  auto* vi = dynamic_cast<Serializer<vorta::Vector2Int>*>(find(registry.Of<vorta::Vector2Int>()));
  ASSERT_TRUE(v2 && v3 && vi);
  // Components follow one another in x, y order with no count or header, so two floats take eight
  // bytes.
  ExpectRoundTrip(*v2, vorta::Vector2(1.5f, -2.0f), {0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0});
  ExpectRoundTrip(*v3, vorta::Vector3(1.5f, -2.0f, 0.0f),
                  {0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0});
  ExpectRoundTrip(*vi, vorta::Vector2Int(7, -1), {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
}

TEST(ElementSerializerTest, AFailedReadLeavesTheCallersValue) {
  StreamRig rig;
  Vector3Serializer v3;
  vorta::Vector3 value(1, 2, 3);
  // Eight bytes are enough for x and y but not for z, so the failure comes in the middle of the
  // vector, and still no half-read vector reaches the caller.
  EXPECT_THROW(value = v3.Read(rig.Over(Bytes(8, 0))), vorta::OverflowError);
  EXPECT_EQ(value, vorta::Vector3(1, 2, 3));
  Int64Serializer i64;
  int64_t n = 42;
  EXPECT_THROW(n = i64.Read(rig.Over(Bytes(7, 0))), vorta::OverflowError);
  EXPECT_EQ(n, 42);
}

// Four boxed values of different types go into one stream and are read back in the same order,
// with refused writes in between that must not disturb it.
TEST(ElementSerializerTest, ObjectFormsBoxAndCheckTheValue) {
  StreamRig rig;
  auto& registry = vorta::TypeRegistry::Global();
  Int32Serializer i32;
  Vector2Serializer v2;
  DateTimeSerializer date;
  EnumSerializer<fixture::Ns::Color> color;
  i32.WriteAsObject(rig.writer, registry.Box(int32_t(-7)));
  v2.WriteAsObject(rig.writer, registry.Box(vorta::Vector2(1, 2)));
  date.WriteAsObject(rig.writer, registry.Box(Date(2000, 1, 1, 12)));
  color.WriteAsObject(rig.writer, registry.Box(fixture::Ns::Color::Red));
  const int64_t written = rig.writer.Length();

  // Another type, or a missing value type, writes nothing.
  EXPECT_THROW(i32.WriteAsObject(rig.writer, registry.Box(int64_t(1))), vorta::InvalidCastError);
  EXPECT_THROW(i32.WriteAsObject(rig.writer, registry.Box(std::string("1"))),
               vorta::InvalidCastError);
  EXPECT_THROW(i32.WriteAsObject(rig.writer, vorta::Boxed()), vorta::NullReferenceError);
  EXPECT_THROW(v2.WriteAsObject(rig.writer, vorta::Boxed()), vorta::NullReferenceError);
  // Had a refused write left even one byte, the length would differ from the one taken after the
  // four good writes.
  EXPECT_EQ(rig.writer.Length(), written);

  IReader& r = rig.Reader();
  const vorta::Boxed a = i32.ReadAsObject(r);
  EXPECT_EQ(a.GetType(), registry.Of<int32_t>());
  EXPECT_EQ(a.As<int32_t>(), -7);
  const vorta::Boxed b = v2.ReadAsObject(r);
  EXPECT_EQ(b.GetType(), registry.FindByName("Vorta.Vector2"));
  EXPECT_EQ(b.As<vorta::Vector2>(), vorta::Vector2(1, 2));
  EXPECT_EQ(date.ReadAsObject(r).As<vorta::DateTime>(), Date(2000, 1, 1, 12));
  // The box carries the enum type itself, not the int32 it is stored as.
  EXPECT_EQ(color.ReadAsObject(r).GetType(), fixture::Register().color);
}

}  // namespace
