/*
 * Checks the memory readers and writers byte by byte against expected arrays written out by hand.
 * Many of the tests run once for each row of kOrders: a writer made there fills its buffer,
 * Written copies out the valid part for comparison, and ReaderOver puts a reader over a given
 * array. Field turns a literal given high byte first into the order under test, so one expectation
 * serves all rows. Many of the failing calls are followed by a look at the position or length,
 * because a failed call has to leave the stream as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/types/errors.h"
#include "serializer/streams/memory_reader.h"
#include "serializer/streams/memory_writer.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Memory;
using Bytes = std::vector<uint8_t>;

// One byte order: how to make its reader and writer, and whether it stores low bytes first.
struct Order {
  const char* name;
  // The argument is the writer's capacity in bytes; a write that does not fit raises an error
  // instead of growing the buffer.
  std::function<std::unique_ptr<BaseEndianMemoryWriter>(int)> writer;
  std::function<std::unique_ptr<BaseEndianMemoryReader>()> reader;
  bool little;
};

// Two tests pick row 1, the little-endian pair, by its index, so the rows must keep their order.
// The last row expects the same byte layout as the second.
const Order kOrders[] = {
    {"big", [](int n) { return std::make_unique<BigEndianMemoryWriter>(n); },
     [] { return std::make_unique<BigEndianMemoryReader>(); }, false},
    {"little", [](int n) { return std::make_unique<LittleEndianMemoryWriter>(n); },
     [] { return std::make_unique<LittleEndianMemoryReader>(); }, true},
    {"same", [](int n) { return std::make_unique<SameEndianMemoryWriter>(n); },
     [] { return std::make_unique<SameEndianMemoryReader>(); }, true},
};

// The buffer spans the whole capacity, so only its first Length() bytes are compared; the rest was
// never written.
Bytes Written(const BaseEndianMemoryWriter& w) {
  return Bytes(w.Buffer()->begin(), w.Buffer()->begin() + w.Length());
}

std::unique_ptr<BaseEndianMemoryReader> ReaderOver(const Order& order, Bytes bytes) {
  auto r = order.reader();
  // Taken before the move below, which leaves `bytes` without its content.
  const auto size = int32_t(bytes.size());
  r->SetBuffer(std::make_shared<Bytes>(std::move(bytes)));
  // The size is set apart from the array and after it: SetBufferSize cuts the value to the array's
  // length and throws when there is no array.
  r->SetBufferSize(size);
  return r;
}

// A multi-byte field given most significant byte first, as a big-endian class stores it.
Bytes Field(const Order& order, Bytes msbFirst) {
  // For example {1, 2, 3, 4} becomes {4, 3, 2, 1}. Texts do not go through here except for their
  // count, as their units are stored low byte first in each order.
  if (order.little) std::reverse(msbFirst.begin(), msbFirst.end());
  return msbFirst;
}

// Passes when `f` throws an E whose message is exactly `message`. An exception of an unrelated
// type is not caught here and fails the whole test.
template <class E>
void ExpectError(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no error raised";
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(MemoryStreamTest, TypedValuesInEachByteOrder) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.name);
    auto w = o.writer(64);
    EXPECT_EQ(w->IsDataLittleEndian(), o.little);
    w->Write(int16_t(0x0102));
    w->Write(int32_t(0x01020304));
    w->Write(int64_t(0x0102030405060708));
    w->Write(true);
    w->Write(uint8_t(0xFE));
    // Stored as 0xFE, the same byte as the unsigned value before it; only the type used for
    // reading tells the two apart.
    w->Write(int8_t(-2));
    w->Write(1.0f);
    w->Write(-2.0);
    w->Write(u'A');
    w->Write(uint16_t(0xFFFE));
    w->Write(uint32_t(0xFFFFFFFE));
    w->Write(uint64_t(0xFFFFFFFFFFFFFFFE));
    Bytes expected;
    auto add = [&](Bytes b) { expected.insert(expected.end(), b.begin(), b.end()); };
    add(Field(o, {1, 2}));
    add(Field(o, {1, 2, 3, 4}));
    add(Field(o, {1, 2, 3, 4, 5, 6, 7, 8}));
    // Single bytes have no byte order, so they bypass Field.
    add({0x01, 0xFE, 0xFE});
    add(Field(o, {0x3F, 0x80, 0, 0}));
    add(Field(o, {0xC0, 0, 0, 0, 0, 0, 0, 0}));
    add(Field(o, {0, 0x41}));
    add(Field(o, {0xFF, 0xFE}));
    add(Field(o, {0xFF, 0xFF, 0xFF, 0xFE}));
    add(Field(o, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(Written(*w), expected);
    // The values take 45 of the 64 bytes, so this also shows that the position counts bytes
    // written, not capacity.
    EXPECT_EQ(w->Position(), int64_t(expected.size()));

    // The reader gets the hand-written array, not the writer's output, so a mistake shared by both
    // classes cannot cancel itself out.
    auto r = ReaderOver(o, expected);
    EXPECT_EQ(r->ReadInt16(), 0x0102);
    EXPECT_EQ(r->ReadInt32(), 0x01020304);
    EXPECT_EQ(r->ReadInt64(), 0x0102030405060708);
    EXPECT_TRUE(r->ReadBoolean());
    EXPECT_EQ(r->ReadUInt8(), 0xFE);
    EXPECT_EQ(r->ReadInt8(), -2);
    EXPECT_EQ(r->ReadSingle(), 1.0f);
    EXPECT_EQ(r->ReadDouble(), -2.0);
    EXPECT_EQ(r->ReadChar(), u'A');
    EXPECT_EQ(r->ReadUInt16(), 0xFFFE);
    EXPECT_EQ(r->ReadUInt32(), 0xFFFFFFFEu);
    EXPECT_EQ(r->ReadUInt64(), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(r->Position(), r->Length());
    // Past the end: "Read", and the position stays.
    ExpectError<vorta::OverflowError>([&] { r->ReadUInt8(); }, "Read");
    EXPECT_EQ(r->Position(), r->Length());
  }
}

TEST(MemoryStreamTest, CountedTexts) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.name);
    auto w = o.writer(64);
    w->Write("A");
    w->Write("");
    // The 2, 3 and 4 UTF-8 bytes of these characters become 1, 1 and 2 UTF-16 units, hence the
    // stored count of 4.
    w->Write(std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"));  // U+00E9 U+20AC U+1D11E
    Bytes expected = Field(o, {0, 1});
    for (uint8_t b : {0x41, 0x00}) expected.push_back(b);
    for (uint8_t b : Field(o, {0, 0})) expected.push_back(b);
    for (uint8_t b : Field(o, {0, 4})) expected.push_back(b);
    // The units are the same in each row, low byte first. U+1D11E is the pair D834 DD1E, stored as
    // 34 D8 1E DD.
    for (uint8_t b : {0xE9, 0x00, 0xAC, 0x20, 0x34, 0xD8, 0x1E, 0xDD}) expected.push_back(b);
    EXPECT_EQ(Written(*w), expected);

    auto r = ReaderOver(o, expected);
    EXPECT_EQ(r->ReadString(), "A");
    EXPECT_EQ(r->ReadString(), "");
    EXPECT_EQ(r->Position(), 6);  // an empty text is its count alone
    EXPECT_EQ(r->ReadString(), "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");

    // A count beyond the bytes left: "Read", and the count is not consumed.
    auto shortText = ReaderOver(o, Field(o, {0, 3}));
    // The count promises three units, which is six bytes, but a single byte follows it. The size
    // is then raised from 2 to 3 so that this byte is counted as valid.
    shortText->Buffer()->push_back(0x41);
    shortText->SetBufferSize(3);
    ExpectError<vorta::OverflowError>([&] { shortText->ReadString(); }, "Read");
    EXPECT_EQ(shortText->Position(), 0);
  }
}

TEST(MemoryStreamTest, LongTextsAndBadUnitsAreHandled) {
  // Room for the count and all 65536 units, so the error below comes from the limit on the count
  // and not from a full buffer.
  LittleEndianMemoryWriter w(2 + 2 * 65536);
  EXPECT_THROW(w.Write(std::string(65536, 'x')), vorta::ArgumentError);
  EXPECT_EQ(w.Length(), 0);
  // The longest text a 16-bit count can describe; its count is 0xFFFF, which gives the two 0xFF
  // bytes checked below.
  w.Write(std::string(65535, 'x'));
  EXPECT_EQ(w.Length(), 2 + 2 * 65535);
  EXPECT_EQ((*w.Buffer())[0], 0xFF);
  EXPECT_EQ((*w.Buffer())[1], 0xFF);

  // Invalid UTF-8 is stored as U+FFFD; a lone surrogate unit reads back as U+FFFD.
  LittleEndianMemoryWriter bad(16);
  bad.Write(std::string("a\xFF"));
  EXPECT_EQ(Written(bad), (Bytes{2, 0, 0x61, 0, 0xFD, 0xFF}));
  // The units are 0xD800, a first half with no second half after it, and 0x0062. The unit after
  // the lone half must survive as "b".
  auto r = ReaderOver(kOrders[1], {2, 0, 0x00, 0xD8, 0x62, 0});
  // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
  EXPECT_EQ(r->ReadString(),
            "\xEF\xBF\xBD"
            "b");
}

// Texts with a given length carry no count: a longer text is cut, a shorter one is filled up with
// zero units, and the reader must know the length. Three units take six bytes, so the first two
// writes fill 12 and the third adds nothing.
TEST(MemoryStreamTest, FixedLengthTexts) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.name);
    auto w = o.writer(32);
    w->Write("abcdef", 3);
    w->Write("a", 3);
    w->Write("zz", 0);
    EXPECT_EQ(Written(*w), (Bytes{0x61, 0, 0x62, 0, 0x63, 0, 0x61, 0, 0, 0, 0, 0}));
    EXPECT_THROW(w->Write("a", -1), vorta::ArgumentError);
    EXPECT_THROW(w->Write(static_cast<const char*>(nullptr), 2), vorta::NullReferenceError);
    EXPECT_EQ(w->Length(), 12);
    // Eleven units need 22 bytes and 20 of the 32 are left, so this is the smallest length that
    // must fail.
    ExpectError<vorta::OverflowError>([&] { w->Write("x", 11); }, "Write");
    EXPECT_EQ(w->Length(), 12);

    // Every U+0000 is dropped, wherever it stands.
    auto r = ReaderOver(o, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0, 0x63, 0});
    // All four units are consumed, 8 bytes, although two of them are zero and do not show up in
    // the result.
    EXPECT_EQ(r->ReadString(4), "ab");
    EXPECT_EQ(r->Position(), 8);
    EXPECT_EQ(r->ReadString(0), "");
    EXPECT_EQ(r->ReadString(-3), "");
    // Three units need 6 bytes and 4 are left. The failed read does not move the position, so the
    // next one still finds the zero unit and "c".
    ExpectError<vorta::OverflowError>([&] { r->ReadString(3); }, "Read");
    EXPECT_EQ(r->ReadString(2), "c");
  }
}

TEST(MemoryStreamTest, OverflowLeavesEverythingAsItWas) {
  LittleEndianMemoryWriter w(6);
  w.Write(int32_t(7));
  // Needs 4 bytes where 2 are free; no part of the value may be stored.
  ExpectError<vorta::OverflowError>([&] { w.Write(int32_t(8)); }, "Write");
  EXPECT_EQ(w.Position(), 4);
  EXPECT_EQ(w.Length(), 4);
  // The two free bytes would hold the count alone. Room for the count and the units together, 8
  // bytes, has to be checked before anything is stored.
  ExpectError<vorta::OverflowError>([&] { w.Write("abc"); }, "Write");
  EXPECT_EQ(w.Position(), 4);
  EXPECT_EQ(Written(w), (Bytes{7, 0, 0, 0}));
}

TEST(MemoryStreamTest, SeekingAndOverwriting) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.name);
    auto w = o.writer(16);
    for (int32_t v : {1, 2, 3}) w->Write(v);
    EXPECT_EQ(w->Seek(0, SeekFlag::Begin), 0);
    w->Write(int32_t(5));
    // Writing inside the valid part replaces bytes and moves the position, but the length stays at
    // the furthest point reached.
    EXPECT_EQ(w->Length(), 12);
    EXPECT_EQ(w->Position(), 4);
    EXPECT_EQ(Bytes(w->Buffer()->begin(), w->Buffer()->begin() + 4), Field(o, {0, 0, 0, 5}));

    // A target below zero ends up at zero.
    EXPECT_EQ(w->Seek(-5, SeekFlag::Begin), 0);
    EXPECT_EQ(w->Seek(0, SeekFlag::End), 12);
    EXPECT_EQ(w->Seek(-2, SeekFlag::Current), 10);
    // An unknown flag leaves the position alone.
    EXPECT_EQ(w->Seek(99, static_cast<SeekFlag>(3)), 10);
    EXPECT_EQ(w->Seek(0x100000004LL, SeekFlag::Begin), 4);  // the offset is cut to 32 bits
    // Past the valid length (within the capacity): the gap keeps its bytes.
    EXPECT_EQ(w->Seek(2, SeekFlag::End), 14);
    // The write at 14 carries the length from 12 to 15, which makes the two skipped bytes part of
    // the valid data.
    w->Write(uint8_t(9));
    EXPECT_EQ(w->Length(), 15);
    EXPECT_EQ((*w->Buffer())[12], 0);
    EXPECT_EQ(w->Seek(100, SeekFlag::Begin), 100);  // no upper bound
    // Seek accepted 100 in a buffer of 16, so it is the write that has to check the bounds.
    ExpectError<vorta::OverflowError>([&] { w->Write(uint8_t(1)); }, "Write");
  }
}

TEST(MemoryStreamTest, BufferProperties) {
  LittleEndianMemoryWriter w(8);
  w.Write(int32_t(1));
  w.SetBufferOffset(6);  // above the position: it stays
  EXPECT_EQ(w.BufferOffset(), 4);
  w.SetBufferOffset(2);
  EXPECT_EQ(w.Position(), 2);
  // The size is held between 0 and the array's length of 8, whatever is asked for.
  w.SetBufferSize(100);
  EXPECT_EQ(w.BufferSize(), 8);
  w.SetBufferSize(-1);
  EXPECT_EQ(w.BufferSize(), 0);
  w.SetBufferSize(4);
  // With an array of 8, a size of 4 and the position at 2, the write count is 4 - 2 = 2, or 4 - 1
  // = 3 from an explicit offset of 1. The read count is measured against the array instead: 8 - 2
  // = 6.
  EXPECT_EQ(BufferWriteCount(w), 2);
  EXPECT_EQ(BufferWriteCount(w, 1), 3);
  EXPECT_EQ(BufferReadCount(w), 6);
  // A shorter array clamps the valid length, not the position.
  w.Seek(3, SeekFlag::Begin);
  w.SetBuffer(std::make_shared<Bytes>(2));
  EXPECT_EQ(w.Length(), 2);
  EXPECT_EQ(w.Position(), 3);
  ResetBuffer(w);
  EXPECT_EQ(w.Position(), 0);
  EXPECT_EQ(w.Length(), 0);

  // The byte order belongs to the class, so the setter throws even for the value the object
  // already has.
  ExpectError<vorta::NotSupportedError>([&] { w.SetIsDataLittleEndian(true); }, "");
  LittleEndianMemoryReader r;
  ExpectError<vorta::NotSupportedError>([&] { r.SetIsDataLittleEndian(false); }, "");
}

TEST(MemoryStreamTest, NoArraySet) {
  LittleEndianMemoryWriter w;
  EXPECT_THROW(w.Write(int32_t(1)), vorta::NullReferenceError);
  EXPECT_THROW(w.Write("a"), vorta::NullReferenceError);
  EXPECT_THROW(w.WriteBytes(Bytes{1}, 0, 1), vorta::NullReferenceError);
  EXPECT_THROW(w.SetBufferSize(1), vorta::NullReferenceError);
  EXPECT_THROW(BufferReadCount(w), vorta::NullReferenceError);
  // Unlike the writer above, this reader does have an array, one of length zero, so reading runs
  // out of bytes instead of meeting a null array.
  LittleEndianMemoryReader r(0);
  ExpectError<vorta::OverflowError>([&] { r.ReadInt32(); }, "Read");
  Bytes out(4);
  EXPECT_EQ(r.ReadBytes(out, 0, 4), 0);
}

TEST(MemoryStreamTest, ReadAndWriteBytes) {
  auto r = ReaderOver(kOrders[1], {1, 2, 3, 4, 5});
  Bytes out(8, 0xAA);
  // The arguments after the array are the offset in the output and the count; bytes outside that
  // range keep their 0xAA.
  EXPECT_EQ(r->ReadBytes(out, 1, 3), 3);
  EXPECT_EQ(out, (Bytes{0xAA, 1, 2, 3, 0xAA, 0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(r->ReadBytes(out, 0, 8), 2);  // what is left
  EXPECT_EQ(r->ReadBytes(out, 0, 8), 0);  // at the end
  r->Seek(9, SeekFlag::Begin);
  EXPECT_EQ(r->ReadBytes(out, 0, 8), 0);  // past the end: never negative
  r->Seek(0, SeekFlag::Begin);
  EXPECT_THROW(r->ReadBytes(out, -1, 2), vorta::ArgumentError);
  EXPECT_THROW(r->ReadBytes(out, 0, -2), vorta::ArgumentError);
  // Offset 7 plus 2 bytes would end at 9 in an output of 8. This is refused outright, while a
  // shortage of input only shortens the result.
  EXPECT_THROW(r->ReadBytes(out, 7, 2), vorta::ArgumentError);  // output too short
  EXPECT_EQ(r->Position(), 0);

  LittleEndianMemoryWriter w(8);
  const Bytes in{1, 2, 3, 4};
  // Three bytes follow offset 1, so the count of 10 is cut to 3.
  w.WriteBytes(in, 1, 10);  // only what the input has after the offset
  w.WriteBytes(in, 0, 0);
  w.WriteBytes(in, 4, 2);  // an offset at the end writes nothing
  EXPECT_EQ(Written(w), (Bytes{2, 3, 4}));
  // Offset 4 equals the input's length and was accepted above; 5 lies beyond it.
  EXPECT_THROW(w.WriteBytes(in, 5, 1), vorta::ArgumentError);
  EXPECT_THROW(w.WriteBytes(in, -1, 1), vorta::ArgumentError);
  // Here the input has all 6 bytes but the buffer only 5 free ones, and the write is refused as a
  // whole, not cut.
  ExpectError<vorta::OverflowError>([&] { w.WriteBytes(Bytes(6), 0, 6); }, "Write");
  EXPECT_EQ(w.Length(), 3);
}

// The owner of the shared array may swap smaller storage in behind the reader's back: every
// read stays inside the bytes that are really there.
TEST(MemoryStreamTest, ReadsStayInsideStorageThatShrankUnderneath) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.name);
    auto data = std::make_shared<Bytes>(64, 7);
    auto r = o.reader();
    r->SetBuffer(data);
    r->SetBufferSize(64);
    // After the swap the temporary owns the 64 old bytes and frees them at the end of this
    // statement, leaving four bytes of value 9.
    Bytes(4, 9).swap(*data);
    // The reader's own length still says 64, so a check against it alone would let the reads below
    // run past the storage.
    EXPECT_EQ(r->Length(), 64);
    ExpectError<vorta::OverflowError>([&] { r->ReadInt64(); }, "Read");
    ExpectError<vorta::OverflowError>([&] { r->ReadString(3); }, "Read");
    Bytes out(64);
    // The count is cut to the four bytes that exist, not to the 64 the reader believes in.
    EXPECT_EQ(r->ReadBytes(out, 0, 64), 4);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(4, 9));
    EXPECT_EQ(r->ReadBytes(out, 0, 64), 0);
    data->clear();
    r->Seek(0, SeekFlag::Begin);
    EXPECT_EQ(r->ReadBytes(out, 0, 64), 0);
  }
}

}  // namespace
