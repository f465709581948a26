/*
 * Pins the exact bytes the binary writer produces and checks how the reader takes them back,
 * including short, malformed and oversized input. Written captures a writer's output for byte
 * comparison, while RoundTrip sends one sequence of values through a seekable stream, once in
 * memory and once in a file. A forward-only stream covers reading where the length cannot be asked
 * for. Failures are told apart by type: EndOfStreamError when data runs out, InvalidDataError when
 * the bytes themselves are malformed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"
#include "testing/allocation_watch.h"
#include "testing/temp_dir.h"

namespace vorta {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes are copied out while the writer is still alive and without a Flush, so comparisons
// hold only if the writer passes its values straight on to the stream.
Bytes Written(const std::function<void(BinaryWriter&)>& write) {
  MemoryStream stream;
  BinaryWriter writer(stream);
  write(writer);
  return stream.ToArray();
}

TEST(BinaryWriter, FixedWidthValuesAreLittleEndian) {
  const Bytes bytes = Written([](BinaryWriter& w) {
    w.WriteInt16(0x0102);
    // In two's complement -2 is 0xFFFFFFFE, so the low byte FE comes first.
    w.WriteInt32(-2);
    w.WriteUInt64(0x0102030405060708ull);
    // 1.0f has the bit pattern 0x3F800000, and -2.0 as a double is 0xC000000000000000; both are
    // stored low byte first.
    w.WriteSingle(1.0f);
    w.WriteDouble(-2.0);
    w.WriteBoolean(true);
    w.WriteSByte(-1);
  });
  const Bytes expected = {0x02, 0x01,                                      // int16
                          0xFE, 0xFF, 0xFF, 0xFF,                          // int32 -2
                          0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // uint64
                          0x00, 0x00, 0x80, 0x3F,                          // 1.0f
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,  // -2.0
                          0x01, 0xFF};
  EXPECT_EQ(bytes, expected);
}

TEST(BinaryWriter, SevenBitIntegersAndStrings) {
  struct Case {
    int32_t value;
    Bytes bytes;
  };
  // Each byte holds seven bits, lowest group first, with the top bit set when more follow. 300 has
  // low bits 0x2C, written as 0xAC, and 300 >> 7 leaves 0x02. -1 is taken as 32 set bits: four
  // full groups cover 28 and the last four give 0x0F.
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16384, {0x80, 0x80, 0x01}},
      {std::numeric_limits<int32_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Written([&](BinaryWriter& w) { w.Write7BitEncodedInt(c.value); }), c.bytes);
    // Decodes the expected bytes rather than the writer's output, so matching mistakes in writer
    // and reader cannot cancel out.
    MemoryStream in(c.bytes);
    EXPECT_EQ(BinaryReader(in).Read7BitEncodedInt(), c.value);
  }
  EXPECT_EQ(Written([](BinaryWriter& w) { w.WriteString(""); }), Bytes{0x00});
  // The prefix counts UTF-8 bytes: "é" is two bytes.
  EXPECT_EQ(Written([](BinaryWriter& w) { w.WriteString("a\xC3\xA9"); }),
            (Bytes{0x03, 'a', 0xC3, 0xA9}));
  const std::string long_text(200, 'x');
  const Bytes long_bytes = Written([&](BinaryWriter& w) { w.WriteString(long_text); });
  // 200 does not fit in seven bits, so the prefix takes two bytes: 0x48 with the continuation bit
  // is 0xC8, then 0x01.
  ASSERT_EQ(long_bytes.size(), 202u);
  EXPECT_EQ(long_bytes[0], 0xC8);
  EXPECT_EQ(long_bytes[1], 0x01);
}

// Every value written is read back unchanged, over a memory stream and over a file stream.
void RoundTrip(Stream& stream) {
  // Nothing in the data marks a value's type, so the reads below must follow the writes in the
  // same order and widths.
  BinaryWriter w(stream);
  w.WriteByte(0xAB);
  w.WriteSByte(-128);
  w.WriteBoolean(false);
  w.WriteInt16(std::numeric_limits<int16_t>::min());
  w.WriteUInt16(65535);
  w.WriteInt32(std::numeric_limits<int32_t>::min());
  w.WriteUInt32(0xDEADBEEF);
  w.WriteInt64(std::numeric_limits<int64_t>::min());
  w.WriteUInt64(std::numeric_limits<uint64_t>::max());
  w.WriteSingle(3.25f);
  w.WriteDouble(std::nan(""));
  // These two characters take two and three bytes in UTF-8, so both multi-byte lengths are
  // covered.
  w.WriteChar(u'\u00E9');
  w.WriteChar(u'\u4E2D');
  w.WriteString("\xE4\xB8\xAD\xE6\x96\x87 text");
  // The sign bit is bit 63; nine groups of seven cover bits 0 to 62, so this value needs the full
  // ten bytes.
  w.Write7BitEncodedInt64(std::numeric_limits<int64_t>::min());
  const uint8_t raw[] = {1, 2, 3};
  w.WriteBytes(raw);
  w.Flush();

  // Writer and reader share one stream and one position, so it has to be rewound before reading.
  EXPECT_EQ(stream.Seek(0, SeekOrigin::Begin), 0);
  BinaryReader r(stream);
  EXPECT_EQ(r.ReadByte(), 0xAB);
  EXPECT_EQ(r.ReadSByte(), -128);
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.ReadInt16(), std::numeric_limits<int16_t>::min());
  EXPECT_EQ(r.ReadUInt16(), 65535);
  EXPECT_EQ(r.ReadInt32(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r.ReadUInt32(), 0xDEADBEEF);
  EXPECT_EQ(r.ReadInt64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(r.ReadUInt64(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(r.ReadSingle(), 3.25f);
  // NaN compares unequal to itself, so it cannot be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(r.ReadDouble()));
  EXPECT_EQ(r.ReadChar(), u'\u00E9');
  EXPECT_EQ(r.ReadChar(), u'\u4E2D');
  EXPECT_EQ(r.ReadString(), "\xE4\xB8\xAD\xE6\x96\x87 text");
  EXPECT_EQ(r.Read7BitEncodedInt64(), std::numeric_limits<int64_t>::min());
  // Asks for 10 bytes with 3 left: ReadBytes returns what there is, while the ReadByte at the end
  // must throw.
  EXPECT_EQ(r.ReadBytes(10), (Bytes{1, 2, 3}));
  EXPECT_EQ(r.Position(), r.Length());
  EXPECT_THROW(r.ReadByte(), EndOfStreamError);
}

TEST(BinaryReader, RoundTripOverMemoryStream) {
  MemoryStream stream;
  RoundTrip(stream);
}

TEST(BinaryReader, RoundTripOverFileStream) {
  testing_support::TempDir dir;
  // RoundTrip writes and then reads the same stream, so the file needs both kinds of access.
  auto stream =
      FileStream::Open((dir / "data.bin").string(), FileMode::Create, FileAccess::ReadWrite);
  ASSERT_NE(stream, nullptr);
  RoundTrip(*stream);
}

TEST(BinaryReader, ShortFixedWidthReadsRaiseEndOfStream) {
  const std::vector<std::pair<const char*, std::function<void(BinaryReader&)>>> reads = {
      {"byte", [](BinaryReader& r) { r.ReadByte(); }},
      {"int16", [](BinaryReader& r) { r.ReadInt16(); }},
      {"int32", [](BinaryReader& r) { r.ReadInt32(); }},
      {"int64", [](BinaryReader& r) { r.ReadInt64(); }},
      {"single", [](BinaryReader& r) { r.ReadSingle(); }},
      {"double", [](BinaryReader& r) { r.ReadDouble(); }},
      {"7-bit", [](BinaryReader& r) { r.Read7BitEncodedInt(); }},
      {"string", [](BinaryReader& r) { r.ReadString(); }},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    // Each case gets a fresh empty stream, so no read depends on what an earlier one consumed.
    MemoryStream empty;
    BinaryReader r0(empty);
    EXPECT_THROW(read(r0), EndOfStreamError);
  }
  // One byte short of each width; a continuation byte with nothing after it.
  MemoryStream three(Bytes{1, 2, 3});
  BinaryReader r(three);
  EXPECT_THROW(r.ReadInt32(), EndOfStreamError);
  MemoryStream cont(Bytes{0x80});
  BinaryReader rc(cont);
  EXPECT_THROW(rc.Read7BitEncodedInt(), EndOfStreamError);
  // EndOfStreamError is an IoError, so callers can catch the family.
  MemoryStream none;
  BinaryReader rn(none);
  EXPECT_THROW(rn.ReadUInt16(), IoError);
}

TEST(BinaryReader, MalformedSevenBitIntegersAreInvalidData) {
  MemoryStream six(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x10});  // fifth byte above 4 bits
  EXPECT_THROW(BinaryReader(six).Read7BitEncodedInt(), InvalidDataError);
  MemoryStream eleven(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02});
  // The tenth byte can supply only bit 63; 0x02 there would be bit 64, beyond an int64.
  EXPECT_THROW(BinaryReader(eleven).Read7BitEncodedInt64(), InvalidDataError);
  // A length prefix that decodes to a negative count.
  MemoryStream negative(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'});
  // The five bytes are a well-formed -1, as the table of seven-bit cases shows, so the refusal
  // concerns the length and not the encoding.
  EXPECT_THROW(BinaryReader(negative).ReadString(), InvalidDataError);
}

TEST(BinaryReader, LengthBeyondTheDataIsRefusedWithoutAllocating) {
  // Prefix 0x7FFFFFFF (2 GiB) followed by three bytes.
  MemoryStream stream(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a', 'b', 'c'});
  BinaryReader reader(stream);
  {
    // The inner scope limits the watch to this one call. Reserving room for the claimed length
    // would show up as a block of about 2 GiB, far over the 4096 limit.
    testing_support::AllocationWatch watch;
    EXPECT_THROW(reader.ReadString(), EndOfStreamError);
    if (watch.Available()) {
      EXPECT_LT(watch.Largest(), 4096u);
    }
  }
  EXPECT_EQ(stream.Position(), 5);  // only the prefix was consumed

  // A length exactly equal to what remains is read; one more byte is refused.
  MemoryStream exact(Bytes{0x03, 'a', 'b', 'c'});
  EXPECT_EQ(BinaryReader(exact).ReadString(), "abc");
  MemoryStream one_short(Bytes{0x04, 'a', 'b', 'c'});
  EXPECT_THROW(BinaryReader(one_short).ReadString(), EndOfStreamError);

  // ReadBytes is bounded by what remains, without raising.
  MemoryStream small(Bytes{9, 8});
  BinaryReader bytes_reader(small);
  // Asking for 1 << 40 bytes gives the two that exist, and the next call gives an empty result
  // rather than an error.
  EXPECT_EQ(bytes_reader.ReadBytes(size_t{1} << 40), (Bytes{9, 8}));
  EXPECT_TRUE(bytes_reader.ReadBytes(5).empty());
}

// A stream that cannot seek, to exercise the bounded-growth path.
class ForwardOnlyStream final : public Stream {
 public:
  explicit ForwardOnlyStream(Bytes bytes) : inner_(std::move(bytes)) {}
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return false; }
  bool CanSeek() const override { return false; }
  int64_t Position() const override { return inner_.Position(); }
  void SetPosition(int64_t) override { throw IoError("not seekable"); }
  // Throwing here makes a test fail if the reader asks for the length although CanSeek is false.
  int64_t Length() const override { throw IoError("not seekable"); }
  void SetLength(int64_t) override { throw IoError("not seekable"); }
  int64_t Seek(int64_t, SeekOrigin) override { throw IoError("not seekable"); }
  size_t Read(uint8_t* buffer, size_t count) override { return inner_.Read(buffer, count); }
  void Write(const uint8_t*, size_t) override { throw IoError("read only"); }
  void Close() override {}
  bool IsClosed() const override { return false; }

 private:
  MemoryStream inner_;
};

TEST(BinaryReader, UnseekableStreamsReadStringsAndStopAtTheEnd) {
  // The trailing 0x05 shows that ReadString stops after its two bytes and reads nothing beyond
  // them.
  ForwardOnlyStream ok(Bytes{0x02, 'h', 'i', 0x05});
  BinaryReader r(ok);
  EXPECT_EQ(r.ReadString(), "hi");
  EXPECT_EQ(r.ReadByte(), 0x05);
  ForwardOnlyStream huge(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a'});
  // The prefix claims 2147483647 bytes and one follows; with no length to compare against, the
  // shortage shows only when the data runs out.
  EXPECT_THROW(BinaryReader(huge).ReadString(), EndOfStreamError);
  ForwardOnlyStream bytes(Bytes{1, 2, 3});
  EXPECT_EQ(BinaryReader(bytes).ReadBytes(1000), (Bytes{1, 2, 3}));
}

TEST(BinaryReader, InvalidUtf8InAStringReadsAsReplacementCharacters) {
  MemoryStream stream(Bytes{0x04, 'a', 0xFF, 0xC3, 'b'});
  // 0xFF is never valid in UTF-8, and 0xC3 needs a continuation byte that 'b' is not, so each
  // becomes one U+FFFD (EF BF BD) and 'b' survives. The literal is split because "\xBDb" would be
  // read as one longer hex escape.
  EXPECT_EQ(BinaryReader(stream).ReadString(),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
}

TEST(BinaryReader, ReadCharDecodesOneUtf8Character) {
  struct Case {
    const char* name;
    Bytes bytes;
    char16_t expected;
    int64_t consumed;
  };
  // Each malformed case consumes just one byte, leaving the rest for the next read: after {0xC3,
  // 'A'} the 'A' is still there. ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does
  // not allow.
  const Case cases[] = {
      {"ascii", {'A', 'B'}, u'A', 1},
      {"two bytes", {0xC3, 0xA9}, u'\u00E9', 2},
      {"three bytes", {0xE4, 0xB8, 0xAD}, u'\u4E2D', 3},
      {"stray continuation", {0x80, 'A'}, u'\uFFFD', 1},
      {"overlong lead", {0xC0, 0x80}, u'\uFFFD', 1},
      {"bad continuation kept for the next read", {0xC3, 'A'}, u'\uFFFD', 1},
      {"encoded surrogate", {0xED, 0xA0, 0x80}, u'\uFFFD', 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(c.bytes);
    BinaryReader r(stream);
    EXPECT_EQ(r.ReadChar(), c.expected);
    EXPECT_EQ(stream.Position(), c.consumed);
  }
  MemoryStream truncated(Bytes{0xE4, 0xB8});
  // These are the first two bytes of a valid three-byte character, so this counts as data running
  // out and not as a bad character.
  EXPECT_THROW(BinaryReader(truncated).ReadChar(), EndOfStreamError);
  MemoryStream astral(Bytes{0xF0, 0x9F, 0x98, 0x80});
  // The four bytes encode U+1F600, which needs two UTF-16 units and cannot be returned as one
  // char16_t.
  EXPECT_THROW(BinaryReader(astral).ReadChar(), InvalidDataError);
  // A lone surrogate unit has no UTF-8 form and is written as U+FFFD.
  EXPECT_EQ(Written([](BinaryWriter& w) { w.WriteChar(u'\xD800'); }), (Bytes{0xEF, 0xBF, 0xBD}));
}

TEST(BinaryReader, OwnsAStreamWhenGivenOne) {
  BinaryWriter writer(std::make_unique<MemoryStream>());
  writer.WriteInt32(7);
  // The cast holds because the writer was given a MemoryStream just above. The reader's stream is
  // built from a span and so copies the bytes, leaving writer and reader with separate streams.
  auto& stream = static_cast<MemoryStream&>(writer.BaseStream());
  BinaryReader reader(std::make_unique<MemoryStream>(stream.Bytes()));
  EXPECT_EQ(reader.ReadInt32(), 7);
}

}  // namespace
}  // namespace vorta
