/*
 * Drives DelegateBinarySerializer through whole streams and checks bytes, results, error log and
 * type recorder. With type info on, a stream holds three int32 values (table position, version,
 * type name version), the root type name, the body, and then the type table that the first value
 * points to. Many tests take the bytes of WorkedExample, patch one place and read them again. The
 * name hooks and the type registry are shared by the whole process, so changed hooks must be put
 * back, while the log and the recorder belong to one front and are reset between its calls.
 */
#include "serializer/binary/delegate_binary_serializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/core/math/vector.h"
#include "engine/io/stream.h"
#include "serializer/binary/class_serializer.h"
#include "serializer/streams/binary_adapters.h"
#include "serializer/tests/support/class_fixtures.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using Bytes = std::vector<uint8_t>;

namespace front_fx {
struct Item {
  int32_t Id = 0;
  std::string Name;
};
// Registered and serializable but not related to Item, so as a root it is found and then refused
// for its type.
struct Unrelated {
  int32_t X = 0;
};
}  // namespace front_fx

void RegisterFixtures() {
  // SetUp calls this before each test; the flag keeps the global registry from receiving the same
  // classes again.
  static bool done = false;
  if (done) return;
  done = true;
  fixture::cls::Register();
  auto& r = vorta::TypeRegistry::Global();
  r.Class<front_fx::Item>("FrontFx.Item", "FrontFx")
      .Property("Id", &front_fx::Item::Id)
      .Property("Name", &front_fx::Item::Name);
  r.Class<front_fx::Unrelated>("FrontFx.Unrelated", "FrontFx")
      .Property("X", &front_fx::Unrelated::X);
  artifact::serializer::RecordSerializable<front_fx::Item>();
  artifact::serializer::RecordSerializable<front_fx::Unrelated>();
  artifact::serializer::RecordSerializable<fixture::cls::Base>();
  artifact::serializer::RecordSerializable<fixture::cls::Derived>();
}

// The stream's names of the worked example: FrontFx.Item is written and read as "Ns.Item"
// (the fixture module holds that name already).
class ItemNamedNsItem {
 public:
  // The current hooks are saved before they are replaced. They are static, so while this object
  // lives the changed names apply to each front that is used, for writing and for reading.
  ItemNamedNsItem()
      : toType_(DelegateBinarySerializer::StringToType),
        toString_(DelegateBinarySerializer::TypeToString) {
    const vorta::Type* item = vorta::TypeRegistry::Global().Of<std::shared_ptr<front_fx::Item>>();
    // base is a copy of the earlier hook. Calling the static from inside the lambda would call the
    // lambda itself without end. Names other than "Ns.Item" go through unchanged.
    DelegateBinarySerializer::StringToType = [item, base = toType_](std::string_view name) {
      return name == "Ns.Item" ? item : base(name);
    };
    // The reverse mapping has to match the one above; otherwise a written root name could not be
    // found again on reading.
    DelegateBinarySerializer::TypeToString = [item, base = toString_](const vorta::Type* type) {
      return type == item ? std::string("Ns.Item") : base(type);
    };
  }
  // Puts the earlier hooks back even when a failed assertion leaves the test early. Overlapping
  // objects would have to end in reverse order of their creation, which scoping gives.
  ~ItemNamedNsItem() {
    DelegateBinarySerializer::StringToType = toType_;
    DelegateBinarySerializer::TypeToString = toString_;
  }

 private:
  StringToTypeFunc toType_;
  TypeToStringFunc toString_;
};

// A platform memory stream with the adapters over it.
struct Streams {
  Streams() = default;
  explicit Streams(const Bytes& bytes) : stream(bytes) {}
  Bytes Written() const { return Bytes(stream.Bytes().begin(), stream.Bytes().end()); }

  // The order of these members matters: the platform reader and writer are built on the stream,
  // and the adapters on them. All share one stream position, so reading what was just written
  // needs a Seek first.
  vorta::MemoryStream stream;
  vorta::BinaryWriter platformWriter{stream};
  vorta::BinaryReader platformReader{stream};
  IO::BinaryWriter writer{platformWriter};
  IO::BinaryReader reader{platformReader};
};

std::shared_ptr<front_fx::Item> Item(int32_t id, std::string name) {
  auto item = std::make_shared<front_fx::Item>();
  item->Id = id;
  item->Name = std::move(name);
  return item;
}

// The result depends on the name hooks in force at the call. The root name stands before the body,
// so its length moves the body and the table.
Bytes WorkedExample() {
  DelegateBinarySerializer front;
  Streams s;
  front.Serialize(s.writer, Item(7, "ab"));
  return s.Written();
}

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterFixtures(); }
};

TEST_F(FrontTest, WorkedExampleByteForByte) {
  // Has to stay alive for the write and for the read below, as both turn names into types or back.
  ItemNamedNsItem names;
  const Bytes bytes = WorkedExample();
  // The table position is the sum of what precedes it: 12 header bytes, 8 for the name with its
  // length, 4 for the type id, 4 for Id and 3 for Name, which makes 31. The single table entry
  // holds type id 1, the type name and the property count 2.
  const Bytes head = {
      0x1F, 0,   0,   0,   0x64, 0,   0,   0,   0x02, 0,   0,   0,  // table at 31, 100, 2
      0x07, 'N', 's', '.', 'I',  't', 'e', 'm',                     // root type name
      0x01, 0,   0,   0,   0x07, 0,   0,   0,   0x02, 'a', 'b',     // id 1, Id, Name
      0x01, 0,   0,   0,                                            // one table entry
      0x01, 0,   0,   0,   0x07, 'N', 's', '.', 'I',  't', 'e', 'm', 0x02, 0, 0, 0};
  // Stops the test before the slices below could run past the end of a short result.
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + head.size()), head);
  // Then each property's name and type name, in write order, and nothing after.
  Streams tail(Bytes(bytes.begin() + head.size(), bytes.end()));
  EXPECT_EQ(tail.reader.ReadString(), "Id");
  EXPECT_EQ(tail.reader.ReadString(),
            TypeNames::TypeToString(vorta::TypeRegistry::Global().Of<int32_t>()));
  EXPECT_EQ(tail.reader.ReadString(), "Name");
  EXPECT_EQ(tail.reader.ReadString(),
            TypeNames::TypeToString(vorta::TypeRegistry::Global().Of<std::string>()));
  EXPECT_EQ(tail.reader.Position(), tail.reader.Length());

  DelegateBinarySerializer front;
  Streams in(bytes);
  auto read = front.Deserialize<std::shared_ptr<front_fx::Item>>(in.reader);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Id, 7);
  EXPECT_EQ(read->Name, "ab");
  EXPECT_EQ(front.Error(), "");
  EXPECT_EQ(front.FileVersion(), 100);
  // The reader is left where the body ends, not at the end of the table, although the table is the
  // last part of the stream.
  EXPECT_EQ(in.reader.Position(), 31);  // the end of the body
  // Recorded ids belong to one call; left in place, id 1 could stand for a wrong type in the next
  // stream.
  EXPECT_EQ(front.TypeRecorder().GetRecordedTypeByID(1), nullptr);
}

TEST_F(FrontTest, OptionsFollowTheConstructorSequence) {
  // Type info needs type ids, so the false given for them has no effect while type info is on. The
  // byte comparison with a default front below confirms that the ids are really written.
  DelegateBinarySerializer typeIdsIgnored(true, false, false);
  EXPECT_TRUE(typeIdsIgnored.SaveTypeInfo());
  EXPECT_TRUE(typeIdsIgnored.SaveTypeID());
  Streams a, b;
  typeIdsIgnored.Serialize(a.writer, Item(7, "ab"));
  DelegateBinarySerializer defaults;
  defaults.Serialize(b.writer, Item(7, "ab"));
  EXPECT_EQ(a.Written(), b.Written());

  DelegateBinarySerializer bare(false, false, true);
  EXPECT_FALSE(bare.SaveTypeID());
  EXPECT_TRUE(bare.UseMemoryPool());
  bare.SetSaveTypeInfo(true);  // switches type ids back on
  EXPECT_TRUE(bare.SaveTypeID());
  // Ignored, because type info is on again. To drop the ids, type info has to be switched off
  // first.
  bare.SetSaveTypeID(false);
  EXPECT_TRUE(bare.SaveTypeID());
}

TEST_F(FrontTest, WithoutTypeInfoTheStreamIsTheBareBodyFromWhereTheWriterStands) {
  DelegateBinarySerializer front;
  // The order of these two calls counts: with type info still on, switching off type ids would be
  // ignored.
  front.SetSaveTypeInfo(false);
  front.SetSaveTypeID(false);
  Streams s;
  // The marker byte shows that a bare body is appended at the writer's position. After it come 5
  // as four bytes and then length 1 with 'x', without a header, type id or table.
  s.writer.Write(uint8_t{0xEE});
  front.Serialize(s.writer, Item(5, "x"));
  EXPECT_EQ(s.Written(), (Bytes{0xEE, 0x05, 0, 0, 0, 0x01, 'x'}));
  // A bare stream has no header to find the start by, so the caller has to place the reader on the
  // body, just past the marker.
  s.reader.Seek(1, SeekFlag::Begin);
  auto read = front.Deserialize<std::shared_ptr<front_fx::Item>>(s.reader);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Id, 5);
  EXPECT_EQ(read->Name, "x");
}

TEST_F(FrontTest, AWriterStandingFurtherOnStillStartsAtZeroAndTruncatesNothing) {
  const Bytes fresh = WorkedExample();
  Streams s;
  s.writer.WriteBytes(Bytes(100, 0xAA), 0, 100);
  // Neither the 40 bytes passed over nor the old content may matter: the header goes to position
  // 0, from which the table position is counted. The writer then ends just after the new data, and
  // the old 0xAA bytes follow it up to 100.
  s.writer.Seek(40, SeekFlag::Begin);
  DelegateBinarySerializer front;
  front.Serialize(s.writer, Item(7, "ab"));
  const Bytes bytes = s.Written();
  ASSERT_EQ(bytes.size(), 100u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + fresh.size()), fresh);
  EXPECT_EQ(s.writer.Position(), int64_t(fresh.size()));
  EXPECT_EQ(bytes.back(), 0xAA);  // the caller truncates a reused stream
}

TEST_F(FrontTest, DerivedRootIsReturnedAndBadRootsGiveAMissingObjectAndALine) {
  auto derived = std::make_shared<fixture::cls::Derived>();
  derived->Id = 3;
  derived->Extra = "more";
  DelegateBinarySerializer front;
  Streams s;
  // The explicit template argument makes Base the declared type while the object is a Derived. The
  // stream has to carry the actual type, or Extra would be lost on reading.
  front.Serialize<std::shared_ptr<fixture::cls::Base>>(s.writer, derived);
  s.reader.Seek(0, SeekFlag::Begin);
  auto read = front.Deserialize<std::shared_ptr<fixture::cls::Base>>(s.reader);
  auto asDerived = std::dynamic_pointer_cast<fixture::cls::Derived>(read);
  ASSERT_TRUE(asDerived);
  EXPECT_EQ(asDerived->Id, 3);
  EXPECT_EQ(asDerived->Extra, "more");

  // The header of a stream whose root type name is patched.
  const auto withRoot = [&](const std::string& name) {
    // Writes just the header values, the root name and a zero, with no body, so a case can turn on
    // the root name alone.
    Streams h;
    h.writer.Write(int32_t{0});
    h.writer.Write(int32_t{100});
    h.writer.Write(int32_t{2});
    h.writer.Write(std::string_view(name));
    h.writer.Write(int32_t{0});
    return h.Written();
  };
  const std::string item = "Root type of file is not FrontFx.Item.\n";
  struct Case {
    Bytes stream;
    std::string log;
  };
  // The four cases are an empty name, a name that is not found, and two types that are found but
  // cannot be returned as an Item.
  const std::vector<Case> cases = {
      {withRoot(""), "Root type name of file is empty.\n"},
      {withRoot("Nowhere.Thing"), "Root type (Nowhere.Thing) of file not found.\n"},
      {withRoot("FrontFx.Unrelated"), item},
      {withRoot("Fx.Derived"), item},
  };
  // One front reads all the cases, so comparing the whole log also shows that each call starts
  // with an empty one. A bad root gives null and a line, whereas a bad table throws.
  for (const Case& c : cases) {
    Streams in(c.stream);
    std::shared_ptr<front_fx::Item> got;
    EXPECT_NO_THROW(got = front.Deserialize<std::shared_ptr<front_fx::Item>>(in.reader));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(front.Error(), c.log);
  }
}

TEST_F(FrontTest, VersionOneStreamReadsAndSetsWithAssembly) {
  Bytes bytes = WorkedExample();
  // Offset 8 is the low byte of the third header value, the type name version, and changes from 2
  // to 1. This offset does not depend on the root name, so no name hooks are needed.
  bytes[8] = 1;
  DelegateBinarySerializer front;
  Streams in(bytes);
  auto read = front.Deserialize<std::shared_ptr<front_fx::Item>>(in.reader);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Name, "ab");
  EXPECT_EQ(front.TypeNameVersion(), eTypeNameVersion::WithAssembly);

  bytes[8] = 9;
  Streams bad(bytes);
  EXPECT_THROW(front.Deserialize<std::shared_ptr<front_fx::Item>>(bad.reader),
               vorta::NotSupportedError);
  // rfind with start 0 tests for a prefix: the unknown version must be the first line, whatever
  // lines follow it.
  EXPECT_EQ(front.Error().rfind("Not supported TypeNameVersion:9\n", 0), 0u);
}

// Counts the lines of the error log.
int Lines(const std::string& log) { return int(std::count(log.begin(), log.end(), '\n')); }

TEST_F(FrontTest, AnErrorInTheBodyLeavesTwoLinesAndAnEmptyRecorder) {
  ItemNamedNsItem names;  // so the body stands where the worked example has it
  Bytes bytes = WorkedExample();
  // Offset 28 is 12 header bytes + 8 for the root name + 4 for the type id + 4 for Id. The length
  // there changes from 2 to 127. Under a root name of another length this would hit a different
  // byte.
  bytes[28] = 0x7F;  // Name's length now runs past the stream
  DelegateBinarySerializer front;
  Streams in(bytes);
  // The error is logged and still reaches the caller. The recorder has to be emptied on this path
  // too, as checked below.
  EXPECT_ANY_THROW(front.Deserialize<std::shared_ptr<front_fx::Item>>(in.reader));
  EXPECT_EQ(Lines(front.Error()), 2);
  EXPECT_NE(front.Error().find("DelegateBinarySerializer.Deserialize<FrontFx.Item>()\n"),
            std::string::npos);
  EXPECT_EQ(front.TypeRecorder().GetRecordedTypeByID(1), nullptr);

  // The next call starts with an empty log.
  Streams ok(WorkedExample());
  EXPECT_TRUE(front.Deserialize<std::shared_ptr<front_fx::Item>>(ok.reader));
  EXPECT_EQ(front.Error(), "");
}

TEST_F(FrontTest, BadTablesFailBeforeAnythingIsMade) {
  const Bytes good = WorkedExample();
  // The patches in the table are placed by this value, because the root name has its ordinary
  // length here and the table does not start at 31.
  const size_t table = good[0];  // the table position, below 256 here
  // Works on a fresh copy of the good stream for each case: overwrites bytes from one offset on,
  // then drops the given number from the end.
  const auto patched = [&](size_t at, std::vector<uint8_t> with, size_t cut = 0) {
    Bytes b = good;
    std::copy(with.begin(), with.end(), b.begin() + at);
    b.resize(b.size() - cut);
    return b;
  };
  // In numbers, the positions are 65,535, -2 and 4, and the counts are -1 and 268,435,456. The
  // last case keeps the position and count intact and loses the final 5 bytes.
  const std::vector<Bytes> cases = {
      patched(0, {0xFF, 0xFF, 0, 0}),            // table position past the end
      patched(0, {0xFE, 0xFF, 0xFF, 0xFF}),      // negative position
      patched(0, {0x04, 0, 0, 0}),               // inside the header
      patched(table, {0xFF, 0xFF, 0xFF, 0xFF}),  // negative count
      patched(table, {0x00, 0x00, 0x00, 0x10}),  // a count no stream this size holds
      patched(0, {}, 5),                         // the table cut short
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    DelegateBinarySerializer front;
    Streams in(cases[i]);
    // Any exception type will do here; what is fixed is that two lines are logged and no recorded
    // type stays behind.
    EXPECT_ANY_THROW(front.Deserialize<std::shared_ptr<front_fx::Item>>(in.reader));
    EXPECT_EQ(Lines(front.Error()), 2);
    EXPECT_EQ(front.TypeRecorder().GetRecordedTypeByID(1), nullptr);
  }
}

TEST_F(FrontTest, MissingArgumentsRaiseArgumentErrorsNamingTheParameter) {
  DelegateBinarySerializer front;
  Streams s;
  // Returns the parameter name carried by the error, or "no error" when the call succeeds. Another
  // exception type passes through and fails the test.
  const auto param = [](auto call) {
    try {
      call();
    } catch (const vorta::ArgumentError& e) {
      return e.param();
    }
    return std::string("no error");
  };
  EXPECT_EQ(param([&] { front.Serialize<std::shared_ptr<front_fx::Item>>(nullptr, Item(1, "")); }),
            "writer");
  // The same front serves all three calls, so an exact match shows one line per failure and
  // nothing left over from the call before.
  EXPECT_EQ(front.Error(), "Argument writer is null.\n");
  EXPECT_EQ(param([&] { front.Serialize(s.writer, std::shared_ptr<front_fx::Item>()); }),
            "theClass");
  EXPECT_EQ(front.Error(), "Argument theClass is null.\n");
  EXPECT_EQ(param([&] { front.Deserialize<std::shared_ptr<front_fx::Item>>(nullptr); }), "reader");
  EXPECT_EQ(front.Error(), "Argument reader is null.\n");
}

TEST_F(FrontTest, RegisterEventsRunInOrderAfterTheBuiltIns) {
  artifact::serializer::RegisterEventList events;
  std::vector<std::string> order;
  // The callback receives the front while its constructor is still running, and can already look
  // up serializers in its factory.
  events.Add("first", [&](DelegateBinarySerializer& f) {
    // The built-ins and the engine's vectors are in already.
    EXPECT_NE(f.TypeRecorder().SerializerFactory()->FindSerializer(
                  vorta::TypeRegistry::Global().Of<vorta::Vector2>()),
              nullptr);
    order.push_back("first");
  });
  events.Add("second", [&](DelegateBinarySerializer&) { order.push_back("second"); });
  // A name that is already in the list is not added again: the first callback stays and this one
  // does not run.
  events.Add("first", [&](DelegateBinarySerializer&) { order.push_back("again"); });
  // The constructor itself runs the events, so the order is complete without a Serialize or
  // Deserialize call.
  DelegateBinarySerializer front(true, true, false, events);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
