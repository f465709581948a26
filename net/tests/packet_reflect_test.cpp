// The reflective Write(value) / Read(value) / Read<T> over records of the type registry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/support/test_support.h"
#include "engine/text/date_time.h"
#include "engine/types/engine_types.h"
#include "engine/types/errors.h"
#include "engine/types/type_registry.h"
#include "net/packet.h"

namespace {

using app_test::Hex;
using Bytes = std::vector<uint8_t>;

// The underlying type sets the size in the packet: one byte, 01 or 07.
enum class Mood : uint8_t { Calm = 1, Angry = 7 };

struct Point {
  int16_t x = 0;
  int16_t y = 0;
};

struct Item {
  uint16_t id = 0;
};

// One field for each kind of value the reflective calls handle. Only what RegisterFixtureTypes
// registers can be seen by them, and the expected bytes follow the order of its Property calls, so
// a field added or moved there changes the hex in the tests.
struct Record {
  bool flag = false;
  char16_t letter = 0;
  int8_t sbyte = 0;
  uint8_t byte = 0;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  vorta::DateTime when;
  std::string name;
  Mood mood = Mood::Calm;
  std::vector<int32_t> values;    // marked ArrayAttribute(3)
  std::vector<uint8_t> unmarked;  // no mark
  Point at;
  // Starts out non-null because a record with a null item is refused by Write.
  std::shared_ptr<Item> item = std::make_shared<Item>();
};

void RegisterFixtureTypes() {
  vorta::TypeRegistry& r = vorta::TypeRegistry::Global();
  vorta::RegisterEngineTypes(r);
  // The registry is global and outlasts the suite, so a repeated call must stop here and not
  // register the fixture types twice.
  if (r.FindByName("NetTest.Record")) return;
  r.Enum<Mood>("NetTest.Mood", "net_tests");
  r.Struct<Point>("NetTest.Point", "net_tests").Property("x", &Point::x).Property("y", &Point::y);
  r.Class<Item>("NetTest.Item", "net_tests").Property("id", &Item::id);
  // The mark given by With belongs to the property named just before it, so ArrayAttribute(3) has
  // to stay directly after "values". Derived has a getter only; were it written, four extra bytes
  // would show up between name and mood.
  r.Class<Record>("NetTest.Record", "net_tests")
      .Property("flag", &Record::flag)
      .Property("letter", &Record::letter)
      .Property("sbyte", &Record::sbyte)
      .Property("byte", &Record::byte)
      .Property("i16", &Record::i16)
      .Property("u16", &Record::u16)
      .Property("i32", &Record::i32)
      .Property("u32", &Record::u32)
      .Property("i64", &Record::i64)
      .Property("u64", &Record::u64)
      .Property("f", &Record::f)
      .Property("d", &Record::d)
      .Property("when", &Record::when)
      .Property("name", &Record::name)
      .Property<int32_t>(
          "Derived", [](const Record& rec) { return rec.i32 * 2; }, nullptr)  // no setter: skipped
      .Property("mood", &Record::mood)
      .Property("values", &Record::values)
      .With(ArrayAttribute(3))
      .Property("unmarked", &Record::unmarked)
      .Property("at", &Record::at)
      .Property("item", &Record::item);
}

// OLE dates count days from midnight on 30 December 1899, so noon on the 31st is 1.5, or
// 000000000000f83f as a double.
vorta::DateTime HalfPastNoonDay1() { return *vorta::DateTime::FromParts(1899, 12, 31, 12); }

// Cuts the buffer at writeIndex, since it may be longer than what was written. Bytes already read
// are still included.
Bytes Written(const Packet& p) { return Bytes(p.data.begin(), p.data.begin() + p.writeIndex); }

class PacketReflectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterFixtureTypes(); }
  vorta::TypeRegistry& r = vorta::TypeRegistry::Global();
};

TEST_F(PacketReflectTest, RecordIsWrittenFieldByFieldAndReadBack) {
  auto rec = std::make_shared<Record>();
  rec->flag = true;
  rec->letter = u'A';
  rec->sbyte = -1;
  rec->byte = 0x80;
  rec->i16 = -2;
  rec->u16 = 0x0102;
  rec->i32 = -2;
  rec->u32 = 0x01020304;
  rec->i64 = -2;
  rec->u64 = 0x0102030405060708;
  rec->f = 1.5f;
  rec->d = -2;
  rec->when = HalfPastNoonDay1();
  rec->name = "ab";
  rec->mood = Mood::Angry;
  rec->values = {5, 6, 7};
  rec->unmarked = {9};
  rec->at = {1, 2};
  rec->item->id = 0x0304;

  Packet p;
  p.Write(r.Box(rec));
  const Bytes expected =
      Hex("01"                        // flag
          "4100"                      // letter
          "ff"                        // sbyte
          "80"                        // byte
          "feff"                      // i16
          "0201"                      // u16
          "feffffff"                  // i32
          "04030201"                  // u32
          "feffffffffffffff"          // i64
          "0807060504030201"          // u64
          "0000c03f"                  // f
          "00000000000000c0"          // d
          "000000000000f83f"          // when: OLE date 1.5
          "020061006200"              // name
          "07"                        // mood, as its underlying byte
          "050000000600000007000000"  // values, no count
          "09"                        // unmarked
          "01000200"                  // at
          "0403");                    // item
  EXPECT_EQ(Written(p), expected);

  // Into a fresh record: the empty marked array gets its three elements; the unmarked one
  // must hold its element already.
  auto back = std::make_shared<Record>();
  back->unmarked = {0};
  vorta::Boxed boxed = r.Box(back);
  p.Read(boxed);
  // Arrays carry no count, so a wrong element count on the reading side would shift the fields
  // after them; ending exactly at writeIndex shows that both sides agree.
  EXPECT_EQ(p.readIndex, p.writeIndex);
  EXPECT_EQ(boxed.As<std::shared_ptr<Record>>(), back);  // read in place
  EXPECT_TRUE(back->flag);
  EXPECT_EQ(back->letter, u'A');
  EXPECT_EQ(back->sbyte, -1);
  EXPECT_EQ(back->byte, 0x80);
  EXPECT_EQ(back->i16, -2);
  EXPECT_EQ(back->u16, 0x0102);
  EXPECT_EQ(back->i32, -2);
  EXPECT_EQ(back->u32, 0x01020304u);
  EXPECT_EQ(back->i64, -2);
  EXPECT_EQ(back->u64, 0x0102030405060708u);
  EXPECT_EQ(back->f, 1.5f);
  EXPECT_EQ(back->d, -2);
  EXPECT_EQ(back->when, HalfPastNoonDay1());
  EXPECT_EQ(back->name, "ab");
  EXPECT_EQ(back->mood, Mood::Angry);
  EXPECT_EQ(back->values, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(back->unmarked, Bytes{9});
  EXPECT_EQ(back->at.x, 1);
  EXPECT_EQ(back->at.y, 2);
  EXPECT_EQ(back->item->id, 0x0304);
}

TEST_F(PacketReflectTest, AnEmptyUnmarkedArrayIsNeitherWrittenNorRead) {
  auto rec = std::make_shared<Record>();
  rec->values = {5, 6, 7};
  Packet p;
  // The other fields keep their defaults but still take their full size: 45 bytes for flag to d, 8
  // for the date, 2 for the count of an empty name, 1 for mood, 4 for at and 2 for item, 62
  // together.
  p.Write(r.Box(rec));
  // Every field but the unmarked array: 62 bytes of scalars, texts and records, 12 of values.
  EXPECT_EQ(p.writeIndex, 62 + 12);
  vorta::Boxed back = r.Box(std::make_shared<Record>());
  p.Read(back);
  EXPECT_EQ(p.Length(), 0);
  EXPECT_EQ(back.As<std::shared_ptr<Record>>()->values, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_TRUE(back.As<std::shared_ptr<Record>>()->unmarked.empty());
}

TEST_F(PacketReflectTest, SingleValuesByKind) {
  struct Case {
    const char* name;
    vorta::Boxed value;
    const char* hex;
  };
  // The last case is a bare vector: arrays are written as fields of a record, and on its own it
  // has no fields to visit, so it yields no bytes.
  const Case cases[] = {
      {"date-time", r.Box(HalfPastNoonDay1()), "000000000000f83f"},
      {"text", r.Box(std::string("ab")), "020061006200"},
      {"enumeration", r.Box(Mood::Calm), "01"},
      {"char", r.Box(char16_t(0x00E9)), "e900"},
      {"struct record", r.Box(Point{-1, 3}), "ffff0300"},
      {"array alone: no fields", r.Box(std::vector<int32_t>{1, 2}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packet p;
    p.Write(c.value);
    EXPECT_EQ(Written(p), Hex(c.hex));
    // Needs a value of the same type to read into: a newly created one where the type allows it,
    // otherwise the original box. Text gets a box holding "x" instead. Only the bytes consumed and
    // the resulting type are checked below, not the value.
    vorta::Boxed back = c.value.GetType()->CanCreate() ? c.value.GetType()->Create() : c.value;
    if (c.value.GetType() == r.Of<std::string>()) back = r.Box(std::string("x"));
    p.Read(back);
    EXPECT_EQ(p.readIndex, p.writeIndex);
    EXPECT_EQ(back.GetType(), c.value.GetType());
  }
}

// The argument of Read<T> picks the type and nothing else: with data present it is replaced, and
// the checks after the four values show that it isn't a fallback either.
TEST_F(PacketReflectTest, ReadOfTheDefaultsKind) {
  Packet p;
  p.WriteUInt16(0x0102);
  p.WriteByte(7);
  p.Write("ab");
  // Read back as a date: 1.5 days is the moment HalfPastNoonDay1 returns.
  p.WriteDouble(1.5);
  EXPECT_EQ(p.Read<uint16_t>(9), 0x0102);
  EXPECT_EQ(p.Read<Mood>(Mood::Calm), Mood::Angry);
  EXPECT_EQ(p.Read<std::string>(""), "ab");
  EXPECT_EQ(p.Read<vorta::DateTime>(vorta::DateTime()), HalfPastNoonDay1());
  // A short read gives 0, not the default.
  EXPECT_EQ(p.Read<uint8_t>(9), 0);
  EXPECT_EQ(p.Read<uint16_t>(9), 0);
  // The rule holds for the fields of a record too: x comes back as 0, not as the 4 passed in.
  EXPECT_EQ(p.Read<Point>(Point{4, 4}).x, 0);
}

TEST_F(PacketReflectTest, ValuesThatHoldNothingAndDatesOutOfRangeAreErrors) {
  Packet p;
  EXPECT_THROW(p.Write(vorta::Boxed()), vorta::ArgumentError);
  vorta::Boxed none;
  EXPECT_THROW(p.Read(none), vorta::ArgumentError);

  // A record refused part way leaves none of its fields in the packet.
  p.WriteByte(0xAA);
  auto rec = std::make_shared<Record>();
  // item is the last property, so all the other fields come before the one that is refused.
  rec->item = nullptr;
  EXPECT_THROW(p.Write(r.Box(rec)), vorta::ArgumentError);
  EXPECT_EQ(Written(p), Hex("aa"));
  rec = std::make_shared<Record>();
  // OLE dates begin with the year 100, so the year 50 can't be expressed.
  rec->when = *vorta::DateTime::FromParts(50, 1, 1);
  EXPECT_THROW(p.Write(r.Box(rec)), vorta::ArgumentError);
  EXPECT_EQ(Written(p), Hex("aa"));

  EXPECT_THROW(p.Write(r.Box(*vorta::DateTime::FromParts(50, 1, 1))), vorta::ArgumentError);
  // One value that isn't a number and one beyond each end: the range runs from -657434 (year 100)
  // to 2958465 (end of 9999), and 3000000 and -700000 lie outside it. WriteDouble takes them as
  // plain numbers, so the error must come from reading them as a date.
  for (double days : {std::nan(""), 3e6, -7e5}) {
    Packet q;
    q.WriteDouble(days);
    vorta::Boxed date = r.Box(vorta::DateTime());
    EXPECT_THROW(q.Read(date), vorta::ArgumentError) << days;
  }
}

}  // namespace
