/*
 * Pins down the exact bytes and errors of the stream adapters over the engine's binary reader and
 * writer. Most cases write through one rig, compare the raw stream, then feed those bytes to a
 * second rig and read them back in the same order. Others start from handmade bytes to reach input
 * the writer would not produce, and the last case repeats the round trip on a real file.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/io/stream.h"
#include "engine/types/errors.h"
#include "serializer/streams/binary_adapters.h"
#include "testing/temp_dir.h"

namespace {

using Kestrune::Serializer::SeekFlag;
using Bytes = std::vector<uint8_t>;
namespace SIO = Kestrune::Serializer::IO;

Bytes ToBytes(const vorta::MemoryStream& s) { return Bytes(s.Bytes().begin(), s.Bytes().end()); }

// A writer adapter over a fresh memory stream.
struct WriteRig {
  // Members are built in declaration order and each one refers to the one before, so the stream
  // must come first and the adapter last.
  vorta::MemoryStream stream;
  vorta::BinaryWriter platform{stream};
  SIO::BinaryWriter writer{platform};
};

// A reader adapter over the given bytes.
struct ReadRig {
  explicit ReadRig(Bytes bytes) : stream(std::move(bytes)) {}
  // The same order matters here: the engine reader binds to the stream, and the adapter asks that
  // reader for its stream.
  vorta::MemoryStream stream;
  vorta::BinaryReader platform{stream};
  SIO::BinaryReader reader{platform};
};

TEST(BinaryAdapterTest, NumbersAreLittleEndian) {
  WriteRig w;
  w.writer.Write(int16_t(0x0102));
  w.writer.Write(int32_t(0x01020304));
  w.writer.Write(int64_t(0x0102030405060708));
  w.writer.Write(uint8_t(0xFE));
  w.writer.Write(int8_t(-1));
  w.writer.Write(true);
  // 1.0f has the bits 0x3F800000, hence 00 00 80 3F in the expected bytes.
  w.writer.Write(1.0f);
  w.writer.Write(uint16_t(0xFFFE));
  EXPECT_EQ(ToBytes(w.stream), (Bytes{2, 1, 4,    3,    2, 1, 8, 7,    6,    5,    4,   3,
                                      2, 1, 0xFE, 0xFF, 1, 0, 0, 0x80, 0x3F, 0xFE, 0xFF}));
  ReadRig r(ToBytes(w.stream));
  EXPECT_EQ(r.reader.ReadInt16(), 0x0102);
  EXPECT_EQ(r.reader.ReadInt32(), 0x01020304);
  EXPECT_EQ(r.reader.ReadInt64(), 0x0102030405060708);
  EXPECT_EQ(r.reader.ReadUInt8(), 0xFE);
  EXPECT_EQ(r.reader.ReadInt8(), -1);
  EXPECT_TRUE(r.reader.ReadBoolean());
  EXPECT_EQ(r.reader.ReadSingle(), 1.0f);
  EXPECT_EQ(r.reader.ReadUInt16(), 0xFFFE);
  // The reads mirror the writes, so all 23 bytes are used up and the next read must fail.
  EXPECT_EQ(r.reader.Position(), r.reader.Length());
  EXPECT_THROW(r.reader.ReadInt32(), vorta::EndOfStreamError);

  ReadRig anyNonZero(Bytes{0x7F});
  EXPECT_TRUE(anyNonZero.reader.ReadBoolean());
}

// The lengths 127 and 128 sit on either side of the step from a one-byte to a two-byte count. 300
// is 2 * 128 + 44, so the low group 44 with its continuation bit gives AC, followed by 02.
TEST(BinaryAdapterTest, CountedTextsAndChars) {
  struct Case {
    std::string text;
    Bytes prefix;
  } cases[] = {
      {"", {0x00}},
      {"ab", {0x02}},
      {std::string(127, 'a'), {0x7F}},
      {std::string(128, 'a'), {0x80, 0x01}},
      {std::string(300, 'a'), {0xAC, 0x02}},
  };
  for (const auto& c : cases) {
    WriteRig w;
    w.writer.Write(c.text);
    Bytes expected = c.prefix;
    expected.insert(expected.end(), c.text.begin(), c.text.end());
    EXPECT_EQ(ToBytes(w.stream), expected) << c.text.size();
    ReadRig r(expected);
    EXPECT_EQ(r.reader.ReadString(), c.text);
  }
  // A char is one UTF-8 character; a lone surrogate becomes U+FFFD; invalid UTF-8 is mended.
  WriteRig w;
  w.writer.Write(u'\u00E9');
  w.writer.Write(char16_t(0xD800));
  w.writer.Write(std::string("a\xFF"));
  // The count 04 is that of the mended text: one byte for the letter and three for U+FFFD, not the
  // two bytes passed in.
  EXPECT_EQ(ToBytes(w.stream), (Bytes{0xC3, 0xA9, 0xEF, 0xBF, 0xBD, 0x04, 0x61, 0xEF, 0xBF, 0xBD}));
  ReadRig r(ToBytes(w.stream));
  EXPECT_EQ(r.reader.ReadChar(), u'\u00E9');
  EXPECT_EQ(r.reader.ReadChar(), u'\uFFFD');
  EXPECT_EQ(r.reader.ReadString(), "a\xEF\xBF\xBD");
  // Here the count 2 covers the raw bytes FF 41; mending happens after they are read, so the
  // result is longer than the count.
  ReadRig bad(Bytes{0x02, 0xFF, 0x41});
  // The literal is split because a hex escape takes every hex digit after it, and the letter A
  // would be read as part of the last one.
  EXPECT_EQ(bad.reader.ReadString(),
            "\xEF\xBF\xBD"
            "A");
  ReadRig tooLong(Bytes{0x05, 0x41});  // a count beyond the stream
  EXPECT_THROW(tooLong.reader.ReadString(), vorta::EndOfStreamError);
}

TEST(BinaryAdapterTest, FixedLengthTexts) {
  WriteRig w;
  w.writer.Write("ab", 4);
  EXPECT_EQ(ToBytes(w.stream), (Bytes{0x61, 0, 0x62, 0, 0, 0, 0, 0}));
  // Cut to 2 units, this adds 4 bytes to the 8 already there; the lengths 0 and -1 add nothing,
  // which leaves 12.
  w.writer.Write("abcdef", 2);
  w.writer.Write("x", 0);
  w.writer.Write("x", -1);
  EXPECT_EQ(w.stream.Length(), 12);
  // Twice the largest 32-bit length does not fit in 32 bits; the error has to come before anything
  // is written, as the unchanged length shows.
  EXPECT_THROW(w.writer.Write("x", std::numeric_limits<int32_t>::max()), vorta::ArgumentError);
  EXPECT_EQ(w.stream.Length(), 12);

  ReadRig r(ToBytes(w.stream));
  EXPECT_EQ(r.reader.ReadString(4), "ab");
  EXPECT_EQ(r.reader.ReadString(2), "ab");
  EXPECT_EQ(r.reader.ReadString(0), "");

  // The reader stops at the first U+0000 unit and still consumes all 2n bytes.
  ReadRig stop(Bytes{0x61, 0, 0, 0, 0x62, 0, 0x63, 0});
  EXPECT_EQ(stop.reader.ReadString(3), "a");
  EXPECT_EQ(stop.reader.Position(), 6);
  // Fewer bytes than 2n: end of stream, and nothing of an earlier text shows through.
  EXPECT_THROW(stop.reader.ReadString(2), vorta::EndOfStreamError);
  // Two of the eight bytes are left while 2 units need four, and the failed read must not consume
  // them.
  EXPECT_EQ(stop.reader.Position(), 6);
  EXPECT_THROW(stop.reader.ReadString(std::numeric_limits<int32_t>::max()), vorta::ArgumentError);
}

TEST(BinaryAdapterTest, ScratchGrowsByDoublingAndIsKept) {
  WriteRig w;
  EXPECT_EQ(w.writer.ScratchLength(), 1024u);
  // 600 units need 1200 bytes, so one doubling from 1024 is enough.
  w.writer.Write(std::string(600, 'a'), 600);
  EXPECT_EQ(w.writer.ScratchLength(), 2048u);
  w.writer.Write("b", 10);
  EXPECT_EQ(w.writer.ScratchLength(), 2048u);
  // 1200 bytes for the first text and 20 for the second, padding included.
  EXPECT_EQ(w.stream.Length(), 1220);
  ReadRig r(ToBytes(w.stream));
  EXPECT_EQ(r.reader.ReadString(600), std::string(600, 'a'));
  EXPECT_EQ(r.reader.ScratchLength(), 2048u);
  // The scratch still held 600 letters from the read before; a leftover would show up after the
  // "b".
  EXPECT_EQ(r.reader.ReadString(10), "b");
}

TEST(BinaryAdapterTest, SeekingAndRefusedOperations) {
  WriteRig w;
  for (int32_t v : {1, 2, 3}) w.writer.Write(v);
  EXPECT_EQ(w.writer.Seek(0, SeekFlag::Begin), 0);
  w.writer.Write(int32_t(9));
  // Writing after a seek replaces the first four bytes and leaves the other two numbers as they
  // were.
  EXPECT_EQ(ToBytes(w.stream), (Bytes{9, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
  // The stream holds 12 bytes, so 4 back from the end is 8, and 2 further is 10.
  EXPECT_EQ(w.writer.Seek(-4, SeekFlag::End), 8);
  EXPECT_EQ(w.writer.Seek(2, SeekFlag::Current), 10);
  EXPECT_THROW(w.writer.Seek(0, static_cast<SeekFlag>(3)), vorta::ArgumentError);
  EXPECT_TRUE(w.writer.CanSeek());
  EXPECT_FALSE(w.writer.CanSetBuffer());
  EXPECT_TRUE(w.writer.IsDataLittleEndian());
  EXPECT_THROW(w.writer.Buffer(), vorta::NotSupportedError);
  EXPECT_THROW(w.writer.SetBufferOffset(0), vorta::NotSupportedError);
  // The helper has no check of its own; the error comes from the BufferSize call inside it.
  EXPECT_THROW(Kestrune::Serializer::BufferWriteCount(w.writer), vorta::NotSupportedError);
  try {
    // Even the order already in force is refused. The try block is there to compare the message,
    // and ADD_FAILURE reports a call that did not throw.
    w.writer.SetIsDataLittleEndian(true);
    ADD_FAILURE();
  } catch (const vorta::InvalidOperationError& e) {
    EXPECT_EQ(std::string(e.what()), "vorta::BinaryWriter is always LittleEndian.");
  }
  ReadRig r(Bytes{1, 2, 3});
  try {
    r.reader.SetIsDataLittleEndian(true);
    ADD_FAILURE();
  } catch (const vorta::InvalidOperationError& e) {
    EXPECT_EQ(std::string(e.what()), "vorta::BinaryReader is always LittleEndian.");
  }
  EXPECT_THROW(r.reader.SetBufferSize(1), vorta::NotSupportedError);
}

TEST(BinaryAdapterTest, RawBytes) {
  ReadRig r(Bytes{1, 2, 3});
  Bytes out(4, 0xAA);
  EXPECT_EQ(r.reader.ReadBytes(out, 1, 2), 2);
  EXPECT_EQ(out, (Bytes{0xAA, 1, 2, 0xAA}));
  // One byte is left after the first read, so a request for 4 returns 1 and the next returns 0.
  EXPECT_EQ(r.reader.ReadBytes(out, 0, 4), 1);  // short at the end
  EXPECT_EQ(r.reader.ReadBytes(out, 0, 4), 0);
  // 2 + 3 passes the 4 bytes of the output. The range is checked even though the stream has
  // nothing left to give.
  EXPECT_THROW(r.reader.ReadBytes(out, 2, 3), vorta::ArgumentError);
  EXPECT_THROW(r.reader.ReadBytes(out, -1, 1), vorta::ArgumentError);

  WriteRig w;
  const Bytes in{1, 2, 3, 4};
  w.writer.WriteBytes(in, 1, 2);
  EXPECT_EQ(ToBytes(w.stream), (Bytes{2, 3}));
  // Unlike the memory writers, which cut the count to what the input holds, this adapter refuses
  // the range and writes nothing.
  EXPECT_THROW(w.writer.WriteBytes(in, 3, 2), vorta::ArgumentError);
  EXPECT_EQ(w.stream.Length(), 2);
}

TEST(BinaryAdapterTest, OverAFileStream) {
  testing_support::TempDir dir;
  const std::string path = (dir / "data.bin").string();
  {
    auto file = vorta::FileStream::Open(path, vorta::FileMode::Create, vorta::FileAccess::Write);
    ASSERT_NE(file, nullptr);
    vorta::BinaryWriter platform(*file);
    SIO::BinaryWriter writer(platform);
    // Reserves room for the total length, which is filled in by seeking back once the end is
    // known.
    writer.Write(int32_t(0));
    writer.Write("name");
    writer.Write("ab", 3);
    const int64_t end = writer.Position();
    writer.Seek(0, SeekFlag::Begin);
    writer.Write(int32_t(end));
  }
  // The block above has ended, so the writer's objects are gone before the same path is opened for
  // reading.
  auto file = vorta::FileStream::OpenRead(path);
  ASSERT_NE(file, nullptr);
  vorta::BinaryReader platform(*file);
  SIO::BinaryReader reader(platform);
  // 4 bytes for the number, 1 + 4 for the counted "name" and 6 for three fixed units make 15.
  EXPECT_EQ(reader.ReadInt32(), 15);
  EXPECT_EQ(reader.ReadString(), "name");
  EXPECT_EQ(reader.ReadString(3), "ab");
  EXPECT_EQ(reader.Position(), reader.Length());
}

}  // namespace
