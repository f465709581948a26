// Packet as the scripts see it, through the real binding layer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/tests/support/test_support.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/types/errors.h"
#include "net/lua_bindings.h"
#include "net/packet.h"
#include "testing/log_capture.h"

namespace {

using vorta::lua::LuaError;

// Shared by the chunks: the written bytes of a packet as hex, and an equality check that
// names what differs.
constexpr std::string_view kPrelude = R"lua(
  function hex(p)
    local d, t = p:GetData(), {}
    for i = 0, p.WriteIndex - 1 do t[#t + 1] = string.format("%02x", d[i]) end
    return table.concat(t)
  end
  function eq(actual, expected, what)
    if actual ~= expected then
      error(what .. ": got " .. tostring(actual) .. ", expected " .. tostring(expected), 2)
    end
  end
  function fails(f, ...)
    local ok, err = pcall(f, ...)
    return not ok and tostring(err) or nil
  end
  ET = Packet.EncodingType
)lua";

// Binds Packet into a fresh Lua state for each test and checks it mostly from inside Lua. The
// statics are reset on both sides of a test because scripts can replace the shared packets, as
// StaticsAndEncodings does.
class LuaPacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Packet::ResetStatics();
    vorta::lua::BindingRegistry registry;
    RegisterNetBindings(registry);
    state.Bind(registry);
    // Defines hex, eq, fails and ET as globals, which is how the chunks run later can use them.
    state.DoString(kPrelude, "prelude");
  }
  void TearDown() override { Packet::ResetStatics(); }

  // Runs a chunk; a failed check inside it fails the test with its message.
  void Run(std::string_view chunk) {
    // The failure is recorded without leaving the test, so the C++ checks after a Run, such as the
    // log counts, are still made.
    try {
      state.DoString(chunk, "test");
    } catch (const LuaError& e) {
      ADD_FAILURE() << e.message();
    }
  }

  app_test::DebugSwitch debug{true};
  testing_support::LogCapture log;
  vorta::lua::LuaState state;
};

TEST_F(LuaPacketTest, EveryNameOfTheScriptsListIsBound) {
  // Looking up a name that isn't bound raises an error instead of giving nil, which is why the
  // hidden writers are probed through a function passed to fails. The three properties must read 0
  // because p is new. WriteInt32 exists but expects a source packet, so a plain number is refused.
  Run(R"lua(
    local p = Packet()
    assert(Packet.New() ~= nil)
    local methods = {
      "DecReadIdx", "MoveDataToHead", "Clear", "ReadByte", "ReadSByte", "ReadChar",
      "ReadBoolean", "ReadUInt16", "ReadInt16", "ReadUInt32", "ReadInt32", "ReadSingle",
      "ReadUInt64", "ReadInt64", "ReadDouble", "ReadBytes", "ReadString", "WriteBytes",
      "WriteString", "WriteStrToChar", "Write", "WriteInt32", "GetData", "XOR", "AddByte",
      "AddUshort", "AddUint", "AddUlong", "Write1", "Write2", "Write4", "Write8",
      "GetTextEncoding", "AddString", "AddStringFixedSize", "ReadSystemString",
      "AddSystemString", "ReadUnicodeString", "AddUnicodeString", "ReadBase64String" }
    for _, name in ipairs(methods) do eq(type(p[name]), "function", name) end
    for _, name in ipairs({ "ReadIndex", "WriteIndex", "Length" }) do eq(p[name], 0, name) end
    for _, name in ipairs({ "Encoding_ASCII", "Encoding_UTF_8", "Encoding_Unicode",
                            "Encoding_Big5", "Encoding_GB2312", "sendPacket", "StrPacket" }) do
      assert(Packet[name] ~= nil, name)
    end
    eq(ET.Unicode, 1, "Unicode") eq(ET.Utf8, 2, "Utf8") eq(ET.System, 3, "System")
    -- The typed writers are the host's own.
    for _, name in ipairs({ "WriteByte", "WriteSByte", "WriteBoolean", "WriteChar", "WriteInt16",
                            "WriteUInt16", "WriteUInt32", "WriteInt64", "WriteUInt64",
                            "WriteSingle", "WriteDouble" }) do
      assert(fails(function() return p[name] end), name .. " is visible")
    end
    -- WriteInt32 is only the packet copy.
    assert(fails(p.WriteInt32, p, 5))
  )lua");
}

TEST_F(LuaPacketTest, WriteChoosesByLuaType) {
  // Text gets a 16-bit count of UTF-16 units, then the units. Every Lua number goes out as an
  // 8-byte double, even the whole number 3; only an Int64 value is written as an integer. The
  // sizes are 6 + 8 + 8 + 1 + 8 = 31, and WriteIndex must still be 31 after the table and the nil
  // have been refused.
  Run(R"lua(
    local p = Packet()
    p:Write("ab")
    p:Write(1.5)
    p:Write(3)
    p:Write(true)
    p:Write(Int64.New(-2))
    eq(hex(p), "020061006200" .. "000000000000f83f" .. "0000000000000840" .. "01" ..
               "feffffffffffffff", "bytes")
    eq(p:ReadString(), "ab", "text")
    eq(p:ReadDouble(), 1.5, "number")
    eq(p:ReadDouble(), 3, "whole number")
    eq(p:ReadBoolean(), true, "boolean")
    eq(p:ReadInt64(), Int64.New(-2), "int64")
    assert(fails(p.Write, p, {}))
    assert(fails(p.Write, p, nil))
    eq(p.WriteIndex, 31, "nothing written by the refused calls")
  )lua");
}

TEST_F(LuaPacketTest, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  // The stray byte becomes U+FFFD before the text is encoded, so the counts follow the replacement
  // and not the input. In UTF-16 it is one unit, making 3 for the first text; in UTF-8 it is the
  // three bytes ef bf bd, making 1 + 3 = 4 for the second. AddStringFixedSize counts differently:
  // its leading byte is the text's size plus one, here 3 + 1, and zeros fill the text up to the 5
  // bytes asked for.
  Run(R"lua(
    local p = Packet()
    p:Write("a\255b")
    eq(hex(p), "03006100fdff6200", "Write")
    p:Clear()
    p:AddString(ET.Utf8, "a\255", 1)
    eq(hex(p), "0461efbfbd", "AddString")
    p:Clear()
    p:AddStringFixedSize(ET.System, "\200", 5)
    eq(hex(p), "04efbfbd0000", "AddStringFixedSize")
  )lua");
}

TEST_F(LuaPacketTest, OverloadsByArgumentCount) {
  // With one argument WriteBytes puts a 32-bit count first; with an offset and a length it writes
  // just that run, so ("xyz", 1, 2) gives 79 7a. The reads must be paired the same way:
  // ReadBytes() takes the count from the data, ReadBytes(2) takes two raw bytes.
  // ReadString(ET.Utf8, 2, 1) skips the one-byte count that AddString wrote and then reads two
  // bytes. A nil array is an error in the one-argument form, but writes nothing and raises nothing
  // when a range is given.
  Run(R"lua(
    local p = Packet()
    p:WriteBytes({ 1, 2, 3 })
    p:WriteBytes("xyz", 1, 2)
    p:WriteString("ab")
    p:AddString(ET.Utf8, "cd", 1)
    eq(hex(p), "03000000010203" .. "797a" .. "020061006200" .. "026364", "bytes")
    local a = p:ReadBytes()
    eq(a.Length, 3, "count") eq(a[0], 1, "a[0]") eq(a[2], 3, "a[2]")
    local b = p:ReadBytes(2)
    eq(b.Length, 2, "run") eq(b[1], 122, "b[1]")
    eq(p:ReadString(), "ab", "ReadString()")
    eq(p:ReadString(ET.Utf8, 2, 1), "cd", "ReadString(t, n, s)")
    eq(p.Length, 0, "all read")
    -- A host array read back goes out again as it came.
    local q = Packet()
    q:WriteBytes(a)
    eq(hex(q), "03000000010203", "host array")
    assert(fails(q.WriteBytes, q, { 256 }))
    assert(fails(q.WriteBytes, q, nil))
    q:WriteBytes(nil, 0, 1)
    eq(q.WriteIndex, 7, "nothing written by the refused calls")
  )lua");
}

// Most of these cases are odd input that is tolerated: reads from an empty packet give 0 or "",
// and integers too wide for their field lose the high bits, so Write2(0x10304) leaves 0403 and
// Write1(0x1ff) leaves ff. GetData returns the whole buffer with its spare room, 33 bytes after
// one write, which is why hex stops at WriteIndex.
TEST_F(LuaPacketTest, EdgeCasesFromLua) {
  // A read that falls short still keeps what it consumed. ReadString(ET.Utf8, 4, 2) skips two of
  // five bytes, finds three where four are wanted, and returns "" with ReadIndex at 2. The huge
  // count is 0x7fffffff with six bytes behind it: the result is empty and ReadIndex stays at 4,
  // past the count. The Base64 text has a 16-bit count of 3 and no padding. XOR(255, 1) changes
  // only the second byte, 02 to fd, while XOR(1) changes both.
  Run(R"lua(
    local p = Packet()
    eq(p.Length, 0, "new Length") eq(p:ReadInt32(), 0, "new ReadInt32")
    eq(p.ReadIndex, 0, "new ReadIndex") eq(p:ReadString(), "", "new ReadString")
    p:AddByte(1)
    eq(p:GetData().Length, 33, "capacity after one byte")
    p:Clear()
    p:AddUshort(0x0102)
    p:Write4(-2)
    p:Write2(0x10304)
    p:Write1(0x1ff)
    p:Write8(-1)
    p:AddUint(4294967295)
    p:AddUlong(1)
    eq(hex(p), "0201" .. "feffffff" .. "0403" .. "ff" .. "ffffffffffffffff" .. "ffffffff" ..
               "0100000000000000", "aliases")

    local s = Packet()
    s:AddUnicodeString("\195\169")
    eq(hex(s), "02c3a9", "AddUnicodeString")
    eq(s:ReadUnicodeString(), "\195\169", "ReadUnicodeString")
    s:Clear()
    s:AddStringFixedSize(ET.Utf8, "abc", 8)
    eq(hex(s), "046162630000000000", "AddStringFixedSize")
    s:AddString(ET.Utf8, "abc", 3)
    eq(s.WriteIndex, 9, "lengthType 3 writes nothing")

    local r = Packet()
    r:WriteBytes({ 1, 2, 97, 98, 99 }, 0, 5)
    eq(r:ReadString(ET.Utf8, 4, 2), "", "ReadString(Utf8, 4, 2) on 5 bytes")
    eq(r.ReadIndex, 2, "the skip stays")
    r:Clear()
    r:WriteBytes({ 3, 0, 89, 87, 73 }, 0, 5)
    eq(r:ReadBase64String(), "ab", "Base64 YWI")
    r:Clear()
    r:WriteBytes({ 1, 2, 3, 4, 5 }, 0, 5)
    r:ReadBytes(3)
    r:DecReadIdx(5)
    eq(r.ReadIndex, 3, "DecReadIdx past 0")

    local src = Packet()
    src:WriteBytes({ 1, 2, 3, 4 }, 0, 4)
    local dst = Packet()
    dst:WriteInt32(src, 10)
    eq(dst.WriteIndex, 0, "copy: nothing written") eq(src.ReadIndex, 0, "copy: nothing read")
    dst:WriteInt32(src, 3)
    eq(hex(dst), "010203", "copy")

    local huge = Packet()
    huge:WriteBytes({ 255, 255, 255, 127, 1, 2, 3, 4, 5, 6 }, 0, 10)
    eq(huge:ReadBytes().Length, 0, "huge count")
    eq(huge.ReadIndex, 4, "the count stays read")

    local x = Packet()
    x:WriteBytes({ 1, 2 }, 0, 2)
    x:XOR(255, 1)
    eq(hex(x), "01fd", "XOR(code, sz)")
    x:XOR(1)
    eq(hex(x), "00fc", "XOR(code)")
    x:MoveDataToHead(1)
    eq(hex(x), "fc", "MoveDataToHead(n)")
  )lua");
  // Stepping back 5 from a read index of 3 is refused and logged, not raised; an error would have
  // ended the chunk at that call.
  EXPECT_EQ(log.Count("Packet DecReadIdx Error!! "), 1u);
  // Comes from asking for 10 bytes of a 4-byte source. The copy of 3 that follows succeeds and
  // must not add a second entry.
  EXPECT_EQ(log.Count("WriteInt32 src.length to small"), 1u);
}

TEST_F(LuaPacketTest, BadSizesAndLongTextsAreLuaErrors) {
  // pairs visits the cases in no fixed order, so each must leave the five bytes and the read index
  // as they were for the next one. MoveDataToHead(9) and XOR(1, 6) ask for more than the five
  // bytes held. The long texts are one past what their counts can hold: 256 for one byte, 65536
  // for two. The last check stands outside the loop because it does move the index: ReadBytes()
  // takes ff ff ff ff as -1 and fails with those four bytes already read.
  Run(R"lua(
    local p = Packet()
    p:WriteBytes({ 255, 255, 255, 255, 7 }, 0, 5)
    local before = hex(p)
    for what, f in pairs({
      ["ReadBytes(-1)"] = function() return p:ReadBytes(-1) end,
      ["ReadString length"] = function() return p:ReadString(ET.Utf8, -1, 0) end,
      ["ReadString skip"] = function() return p:ReadString(ET.Utf8, 1, -1) end,
      ["WriteBytes length"] = function() return p:WriteBytes({ 1 }, 0, -1) end,
      ["AddStringFixedSize"] = function() return p:AddStringFixedSize(ET.Utf8, "a", -1) end,
      ["MoveDataToHead"] = function() return p:MoveDataToHead(9) end,
      ["XOR"] = function() return p:XOR(1, 6) end,
      ["u8 count"] = function() return p:AddSystemString(string.rep("a", 256)) end,
      ["u16 count"] = function() return p:AddString(ET.Utf8, string.rep("a", 65536), 2) end,
      ["u16 units"] = function() return p:Write(string.rep("a", 65536)) end,
      ["copy from nil"] = function() return p:WriteInt32(nil, 1) end,
    }) do
      local err = fails(f)
      assert(err, what .. " did not fail")
      assert(err:find("Packet.", 1, true), what .. ": " .. err)
      eq(hex(p), before, what .. " changed the bytes")
      eq(p.ReadIndex, 0, what .. " moved")
    end
    -- A negative count from the data: an error once the count is read.
    assert(fails(p.ReadBytes, p))
    eq(p.ReadIndex, 4, "count read")
  )lua");
}

TEST_F(LuaPacketTest, StaticsAndEncodings) {
  // Both statics can hold the same packet, and reading them back yields that very object.
  // GetTextEncoding gives nil for a number without a slot, not an error. The GB2312 slot encodes
  // as UTF-8 here, two bytes for the accented letter. ASCII turns that letter into a single '?'
  // (63) when encoding, and byte 200 into '?' when decoding.
  Run(R"lua(
    local old = Packet.sendPacket
    local mine = Packet()
    mine:AddByte(9)
    Packet.sendPacket = mine
    Packet.StrPacket = mine
    assert(Packet.sendPacket == mine and Packet.StrPacket == mine)
    assert(Packet.sendPacket ~= old)
    eq(Packet.sendPacket.Length, 1, "replaced packet")

    local p = Packet()
    assert(p:GetTextEncoding(ET.Unicode) == Packet.Encoding_Unicode)
    assert(p:GetTextEncoding(ET.Utf8) == Packet.Encoding_UTF_8)
    assert(p:GetTextEncoding(ET.System) == Packet.Encoding_Big5)
    eq(p:GetTextEncoding(9), nil, "no slot")
    local utf8 = Packet.Encoding_GB2312
    eq(utf8:GetBytes("\195\169").Length, 2, "UTF-8 bytes")
    eq(utf8:GetString(utf8:GetBytes("\195\169")), "\195\169", "UTF-8 round trip")
    eq(Packet.Encoding_ASCII:GetBytes("\195\169")[0], 63, "ASCII '?'")
    eq(Packet.Encoding_ASCII:GetString({ 97, 200 }), "a?", "ASCII text")
  )lua");
  // Looks at the C++ statics themselves, to show that the script's assignments reached the host
  // and weren't just kept on the Lua side.
  ASSERT_NE(Packet::sendPacket, nullptr);
  EXPECT_EQ(Packet::sendPacket, Packet::StrPacket);
  EXPECT_EQ(Packet::sendPacket->writeIndex, 1);
}

TEST_F(LuaPacketTest, AssigningAReadOnlyPropertyRaisesAndChangesNothing) {
  // Length is what has been written but not yet read. It is 4 after AddUint and 3 once ReadByte
  // has moved the read index, so the refused assignment must not have left a fixed value in its
  // place.
  Run(R"lua(
    local p = Packet()
    p:AddUint(7)
    local err = fails(function() p.Length = 1 end)
    assert(err, "assigning Length did not raise")
    assert(err:find("Length", 1, true), err)
    eq(p.Length, 4, "Length after the assignment")
    eq(hex(p), "07000000", "bytes after the assignment")
    p:ReadByte()
    eq(p.Length, 3, "Length stays live")
  )lua");
}

}  // namespace
