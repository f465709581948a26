/*
 * Pins down how Packet lays out bytes, moves its indexes, grows its storage and reacts to bad
 * input, with expected bytes written as literal hex. The larger tests run tables whose cases hold
 * lambdas: a packet is built or filled, one operation runs, then bytes, result and readIndex are
 * compared. Written cuts the storage at writeIndex because data also holds spare capacity. Two
 * failure styles are kept apart throughout: data that runs short gives zero or empty values, while
 * negative sizes and texts too long for their count throw.
 */
#include "net/packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/tests/support/test_support.h"
#include "engine/types/errors.h"
#include "testing/allocation_watch.h"
#include "testing/log_capture.h"

namespace {

using app_test::Hex;
using Bytes = std::vector<uint8_t>;
using ET = Packet::EncodingType;

// The whole message, with 21 exclamation marks after the space; one test compares it for equality,
// so a changed space or mark fails there.
const std::string kReadByteError = "ReadByte Error " + std::string(21, '!');

// The written bytes of a packet.
Bytes Written(const Packet& p) { return Bytes(p.data.begin(), p.data.begin() + p.writeIndex); }

// A u16 byte count, then the text's bytes.
Bytes Counted(std::string_view text) {
  // Low byte first: a 3-byte text gives 03 00. Sizes above 65535 would lose their upper bits here,
  // so the helper suits short texts only.
  Bytes out = {uint8_t(text.size()), uint8_t(text.size() >> 8)};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Uses the ranged WriteBytes, which puts no count in front, so the packet holds exactly the given
// bytes with readIndex still at 0.
Packet Filled(const Bytes& bytes) {
  Packet p;
  p.WriteBytes(bytes, 0, int32_t(bytes.size()));
  return p;
}

// Debug mode on (the packet logs through D) and the log captured.
class PacketTest : public ::testing::Test {
 protected:
  // Declared before the log, so it is built first and destroyed last: debug mode is on for the
  // whole life of the capture.
  app_test::DebugSwitch debug{true};
  testing_support::LogCapture log;
};

// Each case starts from an empty packet. The expected hex is lowest byte first: -2 as an Int32 is
// FFFFFFFE and is stored as fe ff ff ff. The narrow writers keep the low bits of a wider argument,
// so Write1 of 0x1AB stores ab and Write4 of 0x501020304 stores 04 03 02 01.
TEST_F(PacketTest, TypedValuesAliasesAndRunsAreLittleEndianAndReadBack) {
  struct Case {
    const char* name;
    std::function<void(Packet&)> write;
    const char* hex;
    // A case that gives nullptr here gets an empty function, which tests false below, so only its
    // written bytes are checked.
    std::function<bool(Packet&)> readBack;
  };
  const Case cases[] = {
      {"WriteByte", [](Packet& p) { p.WriteByte(0xAB); }, "ab",
       [](Packet& p) { return p.ReadByte() == 0xAB; }},
      {"AddByte", [](Packet& p) { p.AddByte(0xAB); }, "ab", nullptr},
      {"Write1 low byte", [](Packet& p) { p.Write1(0x1AB); }, "ab", nullptr},
      {"WriteSByte", [](Packet& p) { p.WriteSByte(-2); }, "fe",
       [](Packet& p) { return p.ReadSByte() == -2; }},
      {"WriteBoolean", [](Packet& p) { p.WriteBoolean(true), p.WriteBoolean(false); }, "0100",
       [](Packet& p) { return p.ReadBoolean() && !p.ReadBoolean(); }},
      {"WriteChar", [](Packet& p) { p.WriteChar(u'\u00e9'); }, "e900",
       [](Packet& p) { return p.ReadChar() == u'\u00e9'; }},
      {"WriteInt16", [](Packet& p) { p.WriteInt16(-2); }, "feff",
       [](Packet& p) { return p.ReadInt16() == -2; }},
      {"WriteUInt16", [](Packet& p) { p.WriteUInt16(0x0102); }, "0201",
       [](Packet& p) { return p.ReadUInt16() == 0x0102; }},
      {"AddUshort", [](Packet& p) { p.AddUshort(0x0102); }, "0201", nullptr},
      {"Write2 low bits", [](Packet& p) { p.Write2(0x10102); }, "0201", nullptr},
      {"WriteInt32", [](Packet& p) { p.WriteInt32(-2); }, "feffffff",
       [](Packet& p) { return p.ReadInt32() == -2; }},
      {"WriteUInt32", [](Packet& p) { p.WriteUInt32(0x01020304); }, "04030201",
       [](Packet& p) { return p.ReadUInt32() == 0x01020304u; }},
      {"AddUint", [](Packet& p) { p.AddUint(0x01020304); }, "04030201", nullptr},
      {"Write4 low bits", [](Packet& p) { p.Write4(0x501020304); }, "04030201", nullptr},
      {"Write4 of -1", [](Packet& p) { p.Write4(-1); }, "ffffffff", nullptr},
      {"WriteInt64", [](Packet& p) { p.WriteInt64(-2); }, "feffffffffffffff",
       [](Packet& p) { return p.ReadInt64() == -2; }},
      {"WriteUInt64", [](Packet& p) { p.WriteUInt64(0x0102030405060708); }, "0807060504030201",
       [](Packet& p) { return p.ReadUInt64() == 0x0102030405060708u; }},
      {"AddUlong", [](Packet& p) { p.AddUlong(0x0102030405060708); }, "0807060504030201", nullptr},
      {"Write8", [](Packet& p) { p.Write8(-2); }, "feffffffffffffff", nullptr},
      {"WriteSingle", [](Packet& p) { p.WriteSingle(1.5f); }, "0000c03f",
       [](Packet& p) { return p.ReadSingle() == 1.5f; }},
      {"WriteDouble", [](Packet& p) { p.WriteDouble(-2.0); }, "00000000000000c0",
       [](Packet& p) { return p.ReadDouble() == -2.0; }},
      {"WriteBytes", [](Packet& p) { p.WriteBytes(Hex("0102")); }, "020000000102",
       [](Packet& p) { return p.ReadBytes() == Hex("0102"); }},
      {"WriteBytes of none", [](Packet& p) { p.WriteBytes({}); }, "00000000",
       [](Packet& p) { return p.ReadBytes().empty(); }},
      {"WriteBytes range", [](Packet& p) { p.WriteBytes(Hex("010203"), 1, 2); }, "0203",
       [](Packet& p) { return p.ReadBytes(2) == Hex("0203"); }},
      {"WriteBytes range outside",
       [](Packet& p) {
         // A start of -1, a range of 2 + 2 over three bytes and a count of 0 each write nothing
         // and do not throw. A negative count is different: it is an ArgumentError, as a later
         // test shows.
         p.WriteBytes(Hex("010203"), -1, 1);
         p.WriteBytes(Hex("010203"), 2, 2);
         p.WriteBytes(Hex("010203"), 0, 0);
       },
       "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packet p;
    c.write(p);
    EXPECT_EQ(Written(p), Hex(c.hex));
    if (c.readBack) {
      EXPECT_TRUE(c.readBack(p));
      // The matching reader must use up exactly the bytes its writer produced, count prefix
      // included; a reader of the wrong width would leave the indexes apart.
      EXPECT_EQ(p.readIndex, p.writeIndex);
      EXPECT_EQ(p.Length(), 0);
    }
  }
  EXPECT_TRUE(Filled({0x07}).ReadBoolean());  // any non-zero byte reads true
  // Checked once after the whole table, so it also shows that the ignored ranges of WriteBytes log
  // no error.
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 0u);
}

TEST_F(PacketTest, ShortReadsGiveZeroAndMoveNothing) {
  // A new packet, and one whose storage holds old bytes past the written ones.
  Packet fresh;
  // After these steps both indexes are 1 while seven FF bytes still lie behind them. A read that
  // checked the storage size instead of writeIndex would return those bytes and not zero.
  Packet reused;
  reused.WriteUInt64(0xFFFFFFFFFFFFFFFF);
  reused.Clear();
  reused.WriteByte(0x11);
  reused.ReadByte();
  for (Packet* p : {&fresh, &reused}) {
    // The starting index differs, 0 for the new packet and 1 for the reused one, so it is saved
    // and compared after the whole series of failed reads.
    const int32_t at = p->readIndex;
    EXPECT_EQ(p->Length(), 0);
    EXPECT_EQ(p->ReadSByte(), 0);
    EXPECT_FALSE(p->ReadBoolean());
    EXPECT_EQ(p->ReadChar(), 0);
    EXPECT_EQ(p->ReadInt16(), 0);
    EXPECT_EQ(p->ReadUInt16(), 0);
    EXPECT_EQ(p->ReadInt32(), 0);
    EXPECT_EQ(p->ReadUInt32(), 0u);
    EXPECT_EQ(p->ReadInt64(), 0);
    EXPECT_EQ(p->ReadUInt64(), 0u);
    EXPECT_EQ(p->ReadSingle(), 0.0f);
    EXPECT_EQ(p->ReadDouble(), 0.0);
    EXPECT_EQ(p->ReadString(), "");
    EXPECT_EQ(p->ReadSystemString(), "");
    EXPECT_EQ(p->ReadUnicodeString(), "");
    EXPECT_EQ(p->ReadBase64String(), "");
    EXPECT_TRUE(p->ReadBytes().empty());
    EXPECT_TRUE(p->ReadBytes(1).empty());
    EXPECT_EQ(p->ReadString(ET::Utf8, 1, 0), "");
    EXPECT_EQ(p->ReadByte(), 0);
    EXPECT_EQ(p->readIndex, at);
    EXPECT_EQ(p->Length(), 0);
  }
  // ReadByte logs each of its short reads (directly and under the two u8-counted strings);
  // nothing else logs.
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 6u);
  // Three per packet, from ReadSystemString, ReadUnicodeString and the direct ReadByte, times two
  // packets.
  EXPECT_EQ(log.Count(kReadByteError), 6u);
  EXPECT_EQ(log.Messages().front(), kReadByteError);

  // Three bytes do not make an Int32.
  Packet three = Filled({1, 2, 3});
  // The failed read leaves the index at 0, so the same bytes can still be read at a smaller width:
  // 01 02 gives 0x0201.
  EXPECT_EQ(three.ReadInt32(), 0);
  EXPECT_EQ(three.readIndex, 0);
  EXPECT_EQ(three.ReadUInt16(), 0x0201);
}

// When a count is complete but its body is not, the result is empty, the count is consumed and the
// body bytes stay unread. For 05 00 61 00, ReadString sees a count of five units with only one
// present, and stops with readIndex at 2.
TEST_F(PacketTest, ACountPrefixReadWholeStaysConsumed) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<bool(Packet&)> read;
    int32_t readIndexAfter;
  };
  // In the explicit ReadString form the last argument is a number of bytes to skip before the
  // text. Skipping 2 of 5 bytes leaves 3, too few for a length of 4, yet the skip stands. A skip
  // of 9 over 2 bytes stops at 2. With length 0 or an unknown encoding the call ends before the
  // skip, so the index stays at 0.
  const Case cases[] = {
      {"ReadString", Hex("05006100"), [](Packet& p) { return p.ReadString().empty(); }, 2},
      {"ReadBytes()", Hex("0a000000616263"), [](Packet& p) { return p.ReadBytes().empty(); }, 4},
      {"ReadSystemString", Hex("0561"), [](Packet& p) { return p.ReadSystemString().empty(); }, 1},
      {"ReadUnicodeString", Hex("0561"), [](Packet& p) { return p.ReadUnicodeString().empty(); },
       1},
      {"ReadBase64String", Hex("08005957"), [](Packet& p) { return p.ReadBase64String().empty(); },
       2},
      {"ReadString(Utf8, 4, 2) on 5 bytes", Hex("0102616263"),
       [](Packet& p) { return p.ReadString(ET::Utf8, 4, 2).empty(); }, 2},
      {"skip past the end stops at writeIndex", Hex("0102"),
       [](Packet& p) { return p.ReadString(ET::Utf8, 1, 9).empty(); }, 2},
      {"length 0 skips nothing", Hex("0102"),
       [](Packet& p) { return p.ReadString(ET::Utf8, 0, 1).empty(); }, 0},
      {"no encoding skips nothing", Hex("0102"),
       [](Packet& p) { return p.ReadString(ET(9), 1, 1).empty(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packet p = Filled(c.bytes);
    EXPECT_TRUE(c.read(p));
    EXPECT_EQ(p.readIndex, c.readIndexAfter);
  }
  // The Base64 case announces eight characters and has two. Such a cut body is not reported as
  // malformed text, which would log this word.
  EXPECT_EQ(log.Count("FormatException"), 0u);
}

// The count comes from the data, so it has to be compared with the bytes present before a buffer
// is sized by it; otherwise a ten-byte packet could demand 2 GB.
TEST_F(PacketTest, AHugeByteCountMakesNoLargeAllocation) {
  Packet p = Filled(Hex("ffffff7f616263646566"));  // count 2,147,483,647 in 10 bytes
  Bytes bytes;
  {
    testing_support::AllocationWatch watch;
    bytes = p.ReadBytes();
    // Where the watch cannot measure, only the size check is skipped; the result and the index are
    // still tested below.
    if (watch.Available()) {
      EXPECT_LT(watch.Largest(), 4096u);
    }
  }
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(p.readIndex, 4);
  // Six bytes remain after the count. Asking for seven gives nothing and moves nothing, so the
  // following read of six still finds them all.
  EXPECT_TRUE(p.ReadBytes(7).empty());
  EXPECT_EQ(p.ReadBytes(6), Hex("616263646566"));
}

TEST_F(PacketTest, NegativeSizesAreArgumentErrorsAndChangeNothing) {
  Packet p = Filled(Hex("ffffffff0102"));  // a count of -1, then two bytes
  // Copies the full storage and not just the written part, so a stray write past writeIndex would
  // show up as well.
  const Bytes before = p.data;
  EXPECT_THROW(p.ReadBytes(-1), vorta::ArgumentError);
  EXPECT_THROW(p.ReadString(ET::Utf8, -1, 0), vorta::ArgumentError);
  EXPECT_THROW(p.ReadString(ET::Utf8, 1, -1), vorta::ArgumentError);
  EXPECT_THROW(p.WriteBytes(Hex("01"), 0, -1), vorta::ArgumentError);
  EXPECT_THROW(p.AddStringFixedSize(ET::Utf8, "a", -1), vorta::ArgumentError);
  EXPECT_THROW(p.MoveDataToHead(-1), vorta::ArgumentError);
  // ArrayAttribute is built on its own, without a packet, and refuses a negative size with the
  // same error type.
  EXPECT_THROW(ArrayAttribute(-1), vorta::ArgumentError);
  EXPECT_EQ(p.readIndex, 0);
  EXPECT_EQ(p.writeIndex, 6);
  EXPECT_EQ(p.data, before);
  // A negative count read from the data is refused once it has been read.
  EXPECT_THROW(p.ReadBytes(), vorta::ArgumentError);
  // Unlike the calls above, whose bad argument is refused with the packet untouched, this one has
  // already used up the four count bytes when it throws.
  EXPECT_EQ(p.readIndex, 4);
}

// The expected sizes are the bytes needed plus spare room: 1 + 32 = 33, 31 + 32 = 63, 64 + 64 =
// 128 and 300 + 256 = 556. A change to the growth rule has to be matched here.
TEST_F(PacketTest, GrowthAddsAFixedMarginPerWriter) {
  Packet one;
  one.WriteByte(1);
  EXPECT_EQ(one.GetData().size(), 33u);

  Packet p;
  p.WriteBytes(Bytes(31, 0xAA), 0, 31);
  EXPECT_EQ(p.GetData().size(), 63u);
  // 31 + 32 bytes fill the 63 exactly, and an exact fit must not grow the storage.
  p.WriteBytes(Bytes(32, 0xBB), 0, 32);
  EXPECT_EQ(p.GetData().size(), 63u);
  p.WriteByte(0xCC);  // the 64th byte
  EXPECT_EQ(p.GetData().size(), 128u);
  EXPECT_EQ(p.data[64], 0);  // growth adds zeros

  Packet big;
  big.WriteBytes(Bytes(300, 1), 0, 300);
  EXPECT_EQ(big.GetData().size(), 556u);

  // Each writer grows for its own bytes: the count of a run first, then the run.
  Packet run;
  // The four-byte count grows the storage to 4 + 32 = 36. Count and run together need 24, which
  // fits, so the run causes no second growth.
  run.WriteBytes(Bytes(20, 1));
  EXPECT_EQ(run.GetData().size(), 36u);

  // Clear keeps the storage; nothing shrinks it.
  big.Clear();
  EXPECT_EQ(big.readIndex, 0);
  EXPECT_EQ(big.writeIndex, 0);
  EXPECT_EQ(big.GetData().size(), 556u);
}

// Write and WriteString count UTF-16 units, while the Add forms count the encoded bytes. The
// letter a followed by U+1F600 is therefore three units: 61 00, then the surrogates D83D and DE00
// as 3d d8 00 de.
TEST_F(PacketTest, StringFormsByteExact) {
  struct Case {
    const char* name;
    std::function<void(Packet&)> write;
    const char* hex;
    std::function<std::string(Packet&)> read;
    // Compared only when the case has a reader; cases without one leave it empty.
    std::string text;
  };
  const std::string e_acute = "\xC3\xA9";
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  // Invalid UTF-8 becomes U+FFFD, which is fd ff as a UTF-16 unit and ef bf bd as bytes. AddString
  // writes UTF-8 even for ET::Unicode. A fixed field of 8 holding abc has count 4, the text and
  // one zero, followed by all eight field bytes; cut to 2, its count is 2. WriteStrToChar gives
  // one question mark per UTF-16 unit outside ASCII, so the accented letter and the emoji make
  // three.
  const Case cases[] = {
      {"Write", [](Packet& p) { p.Write("ab"); }, "020061006200",
       [](Packet& p) { return p.ReadString(); }, "ab"},
      {"WriteString", [](Packet& p) { p.WriteString("ab"); }, "020061006200",
       [](Packet& p) { return p.ReadString(); }, "ab"},
      {"Write of a pair", [&](Packet& p) { p.Write("a" + grin); }, "030061003dd800de",
       [](Packet& p) { return p.ReadString(); }, "a" + grin},
      {"Write of invalid UTF-8",
       [](Packet& p) {
         // The literal is split because a hex escape takes every hex digit that follows it, and
         // the letter b is one.
         p.Write(
             "a\xFF"
             "b");
       },
       "03006100fdff6200", [](Packet& p) { return p.ReadString(); },
       "a\xEF\xBF\xBD"
       "b"},
      {"Write of empty", [](Packet& p) { p.Write(""); }, "0000",
       [](Packet& p) { return p.ReadString(); }, ""},
      {"AddUnicodeString", [&](Packet& p) { p.AddUnicodeString(e_acute); }, "02c3a9",
       [](Packet& p) { return p.ReadUnicodeString(); }, e_acute},
      {"AddSystemString", [](Packet& p) { p.AddSystemString("ab"); }, "026162",
       [](Packet& p) { return p.ReadSystemString(); }, "ab"},
      {"AddString u8", [](Packet& p) { p.AddString(ET::Utf8, "ab", 1); }, "026162",
       [](Packet& p) { return p.ReadString(ET::Utf8, 2, 1); }, "ab"},
      {"AddString u16", [&](Packet& p) { p.AddString(ET::Unicode, e_acute, 2); }, "0200c3a9",
       [](Packet& p) { return p.ReadString(ET::System, 2, 2); }, e_acute},
      {"AddString of invalid UTF-8", [](Packet& p) { p.AddString(ET::System, "a\xFF", 1); },
       "0461efbfbd", [](Packet& p) { return p.ReadString(ET::Utf8, 4, 1); }, "a\xEF\xBF\xBD"},
      {"AddString lengthType 3", [](Packet& p) { p.AddString(ET::Utf8, "ab", 3); }, "", nullptr,
       ""},
      {"AddString without encoding", [](Packet& p) { p.AddString(ET(0), "ab", 1); }, "", nullptr,
       ""},
      {"AddStringFixedSize", [](Packet& p) { p.AddStringFixedSize(ET::Utf8, "abc", 8); },
       "046162630000000000", [](Packet& p) { return p.ReadString(ET::Utf8, 8, 1); },
       std::string("abc\0\0\0\0\0", 8)},
      {"AddStringFixedSize cut", [](Packet& p) { p.AddStringFixedSize(ET::Utf8, "abc", 2); },
       "026162", nullptr, ""},
      {"AddStringFixedSize without encoding",
       [](Packet& p) { p.AddStringFixedSize(ET(4), "abc", 2); }, "", nullptr, ""},
      {"WriteStrToChar", [](Packet& p) { p.WriteStrToChar("ab"); }, "6162", nullptr, ""},
      {"WriteStrToChar outside ASCII", [&](Packet& p) { p.WriteStrToChar("a" + e_acute + grin); },
       "613f3f3f", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packet p;
    c.write(p);
    EXPECT_EQ(Written(p), Hex(c.hex));
    if (c.read) {
      EXPECT_EQ(c.read(p), c.text);
      EXPECT_EQ(p.readIndex, p.writeIndex);
    }
  }
}

// Clear leaves the sixteen EE bytes in the storage. The field has to write its padding itself:
// merely moving writeIndex forward by nine would let EE show up behind the text.
TEST_F(PacketTest, FixedSizeFieldPaddingIsZeroOnAReusedPacket) {
  Packet p;
  p.WriteBytes(Bytes(16, 0xEE), 0, 16);
  p.Clear();
  p.AddStringFixedSize(ET::Utf8, "abc", 8);
  EXPECT_EQ(p.writeIndex, 9);
  EXPECT_EQ(Written(p), Hex("046162630000000000"));
}

TEST_F(PacketTest, TextsLongerThanTheirCountAreRefusedUnwritten) {
  Packet p;
  p.WriteByte(7);
  // The largest texts that fit: 255 bytes under a one-byte count and 65535 under a two-byte one.
  // Together with the first byte, writeIndex reaches 1 + 256 + 65537 + 131072 = 196866.
  EXPECT_NO_THROW(p.AddString(ET::Utf8, std::string(255, 'a'), 1));
  EXPECT_NO_THROW(p.AddString(ET::Utf8, std::string(65535, 'a'), 2));
  EXPECT_NO_THROW(p.Write(std::string(65535, 'a')));
  const int32_t at = p.writeIndex;
  // The raw text of the next case has only 192 bytes and would fit, so the limit must be tested on
  // the encoded length, 128 + 64 * 3 = 320.
  EXPECT_THROW(p.AddString(ET::Utf8, std::string(256, 'a'), 1), vorta::ArgumentError);
  EXPECT_THROW(p.AddSystemString(std::string(128, 'a') + std::string(64, '\xFF')),
               vorta::ArgumentError);  // 320 bytes once each invalid byte is U+FFFD
  EXPECT_THROW(p.AddString(ET::Utf8, std::string(65536, 'a'), 2), vorta::ArgumentError);
  EXPECT_THROW(p.Write(std::string(65536, 'a')), vorta::ArgumentError);
  EXPECT_THROW(p.AddStringFixedSize(ET::Utf8, std::string(300, 'a'), 300), vorta::ArgumentError);
  // The length is checked before anything is written; not even a count prefix is left behind by
  // the five refused calls.
  EXPECT_EQ(p.writeIndex, at);
}

TEST_F(PacketTest, Base64Strings) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
    bool malformed;
  };
  // Padding is optional. Five characters are refused because the one left after a group of four
  // carries six bits, less than a byte. Yf8= decodes to 61 FF; that is valid Base64, so the bad
  // byte is replaced by U+FFFD and nothing is logged.
  const Case cases[] = {
      {"unpadded", Counted("YWI"), "ab", false},
      {"padded", Counted("YWI="), "ab", false},
      {"empty", Counted(""), "", false},
      {"not Base64", Counted("Y!I="), "", true},
      {"one char too many", Counted("YWJjZ"), "", true},
      {"non-ASCII byte", Counted("YWI\x80"), "", true},
      {"invalid UTF-8 inside", Counted("Yf8="), "a\xEF\xBF\xBD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture lives for the whole test, so without this an earlier malformed case would add to
    // the counts of later ones.
    log.Clear();
    Packet p = Filled(c.bytes);
    EXPECT_EQ(p.ReadBase64String(), c.text);
    // Malformed text is consumed in full too, which leaves the reader at the start of whatever
    // field comes next.
    EXPECT_EQ(p.readIndex, p.writeIndex);
    EXPECT_EQ(log.Count("ReadBase64String FormatException"), c.malformed ? 1u : 0u);
  }
}

// Given a packet, WriteInt32 appends raw bytes: the number is how many unread bytes to take, and
// they are consumed in the source. Asking for more than are there copies none at all and logs the
// message.
TEST_F(PacketTest, PacketCopy) {
  Packet src = Filled(Hex("01020304"));
  Packet dst;
  dst.WriteByte(0xAA);
  dst.WriteInt32(src, 10);  // four unread bytes only
  EXPECT_TRUE(log.Contains("WriteInt32 src.length to small"));
  EXPECT_EQ(Written(dst), Hex("aa"));
  EXPECT_EQ(src.readIndex, 0);

  // Zero and negative counts do nothing here; they are not argument errors as they are for
  // WriteBytes.
  dst.WriteInt32(src, 0);
  dst.WriteInt32(src, -3);
  EXPECT_EQ(dst.writeIndex, 1);
  // Moves the source to index 1, so the two bytes copied are 02 03 and its index ends at 3.
  src.ReadByte();
  dst.WriteInt32(src, 2);
  EXPECT_EQ(Written(dst), Hex("aa0203"));
  EXPECT_EQ(src.readIndex, 3);

  // Copying from itself appends its own unread bytes, across a growth of the storage.
  Packet self = Filled(Bytes(33, 0x5A));
  // Growth may move the storage in the middle of the copy, so a pointer taken into it beforehand
  // would no longer be valid. The first 33 bytes count as read afterwards and the appended ones
  // are unread.
  self.WriteInt32(self, 33);
  EXPECT_EQ(Written(self), Bytes(66, 0x5A));
  EXPECT_EQ(self.readIndex, 33);
}

TEST_F(PacketTest, IndexMovesAndXor) {
  Packet p = Filled(Hex("0102030405"));
  p.readIndex = 3;
  // 3 - 5 would fall below zero, so the move is refused as a whole, not clamped.
  p.DecReadIdx(5);
  EXPECT_EQ(p.readIndex, 3);
  EXPECT_EQ(log.Count("Packet DecReadIdx Error!! "), 1u);
  p.DecReadIdx(-3);  // forward past writeIndex: refused too
  EXPECT_EQ(log.Count("Packet DecReadIdx Error!! "), 2u);
  // 3 + 2 lands exactly on writeIndex, the furthest position allowed.
  p.DecReadIdx(-2);
  EXPECT_EQ(p.readIndex, 5);
  p.DecReadIdx(4);
  EXPECT_EQ(p.readIndex, 1);

  // Drops the one byte already read, moves the unread ones to the front and sets readIndex to 0.
  p.MoveDataToHead();
  EXPECT_EQ(p.readIndex, 0);
  EXPECT_EQ(Written(p), Hex("02030405"));
  // With an argument, that many bytes are dropped from the front: 02 03 04 05 becomes 04 05 with
  // writeIndex 2, while the old 04 05 stays in the storage behind it.
  p.MoveDataToHead(2);
  EXPECT_EQ(Written(p), Hex("0405"));
  EXPECT_EQ(p.data[2], 0x04);  // bytes past writeIndex keep their old contents
  EXPECT_THROW(p.MoveDataToHead(3), vorta::ArgumentError);
  EXPECT_EQ(Written(p), Hex("0405"));
  // Sets readIndex past writeIndex by hand. No argument is at fault here, so the error is an
  // InvalidOperationError.
  p.readIndex = 5;
  EXPECT_THROW(p.MoveDataToHead(), vorta::InvalidOperationError);
  p.readIndex = 0;

  // Of the two bytes only the last changes, 05 xor FF being FA. Values of 0 and -1 change nothing,
  // and 3 is more than the two written bytes.
  p.XOR(0xFF, 1);
  EXPECT_EQ(Written(p), Hex("04fa"));
  p.XOR(0xFF, 0);
  p.XOR(0xFF, -1);
  EXPECT_EQ(Written(p), Hex("04fa"));
  EXPECT_THROW(p.XOR(0xFF, 3), vorta::ArgumentError);
  const Bytes before = p.data;
  p.XOR(0x0F);  // the whole capacity, written or not
  // Stops the test on a mismatch, because the loop below indexes both vectors by the old size.
  ASSERT_EQ(p.data.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(p.data[i], before[i] ^ 0x0F) << i;
}

TEST_F(PacketTest, EncodingSlotsAndStatics) {
  EXPECT_EQ(Packet::GetTextEncoding(ET::Unicode), Packet::Encoding_Unicode);
  EXPECT_EQ(Packet::GetTextEncoding(ET::Utf8), Packet::Encoding_UTF_8);
  EXPECT_EQ(Packet::GetTextEncoding(ET::System), Packet::Encoding_Big5);
  EXPECT_EQ(Packet::GetTextEncoding(ET(0)), nullptr);
  EXPECT_EQ(Packet::GetTextEncoding(ET(4)), nullptr);
  using Form = artifact::net::TextEncoding::Form;
  // The Big5 and GB2312 slots work as UTF-8 too, so a slot's name does not tell which bytes it
  // yields.
  for (const auto& e : {Packet::Encoding_UTF_8, Packet::Encoding_Unicode, Packet::Encoding_Big5,
                        Packet::Encoding_GB2312}) {
    EXPECT_EQ(e->GetForm(), Form::Utf8);
  }
  EXPECT_EQ(Packet::Encoding_ASCII->GetForm(), Form::Ascii);
  // Decoding works byte by byte, so the two-byte letter gives two question marks; WriteStrToChar
  // gives one for the same letter.
  EXPECT_EQ(Packet::Encoding_ASCII->Decode("a\xC3\xA9"), "a??");

  Packet::sendPacket->WriteByte(1);
  // Kept for the comparison below: ResetStatics has to put a different packet in place, not just
  // clear the old one.
  auto kept = Packet::sendPacket;
  Packet::ResetStatics();
  EXPECT_NE(Packet::sendPacket, kept);
  EXPECT_EQ(Packet::sendPacket->writeIndex, 0);
  EXPECT_EQ(Packet::StrPacket->writeIndex, 0);
}

}  // namespace
