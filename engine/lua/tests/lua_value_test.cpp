/*
 * Checks how values cross between C++ and Lua and how the types added to Lua behave: boxed 64-bit
 * integers, vectors and the struct and pb packers. Tests that compare text list chunks with
 * expected results and run them through ExpectAll, which reads each chunk's first result through
 * Text. The remaining tests pass Value objects directly and inspect their kind, contents or
 * identity. Rejected input is expected to surface as LuaError.
 */
#include "engine/lua/value.h"

#include <gtest/gtest.h>

#include "engine/lua/lua_state.h"

namespace vorta::lua {
namespace {

std::string Text(LuaState& s, std::string_view chunk) {
  auto r = s.DoString(chunk);
  return r.empty() ? "<none>" : r.front().AsText();
}

// A chunk and the text its first result must read.
struct ChunkCase {
  const char* chunk;
  const char* expected;
};

// N is deduced from the array, so a case added to a table is run without a count to update. The
// chunk text is printed on failure to show which case broke.
template <std::size_t N>
void ExpectAll(LuaState& s, const ChunkCase (&cases)[N]) {
  for (const ChunkCase& c : cases) EXPECT_EQ(Text(s, c.chunk), c.expected) << c.chunk;
}

TEST(LuaValueTest, HostValuesRoundTrip) {
  LuaState s;
  s.DoString("function Echo(...) return ... end function Kind(v) return type(v) end");
  LuaFunction echo = s.GetFunction("Echo");
  auto array = std::make_shared<HostArray>(HostArray{Value(1), Value("a")});
  // The leading nil shows that an empty first value neither shortens nor shifts the results.
  const Value in[] = {Value(),
                      Value(true),
                      Value(3),
                      Value(2.5),
                      Value("txt"),
                      Value::Bytes(std::string("a\0b", 3)),
                      Value::Int64(-(std::int64_t{1} << 60)),
                      Value::UInt64(~std::uint64_t{0}),
                      Value::Array(array),
                      Value::List(array),
                      Value::Math(Value::Kind::Vector3, {1, 2, 3, 0})};
  auto out = echo.Call(in);
  ASSERT_EQ(out.size(), std::size(in));
  EXPECT_TRUE(out[0].IsNil());
  EXPECT_TRUE(out[1].AsBool());
  EXPECT_EQ(out[2].kind(), Value::Kind::Number);  // plain numbers come back as numbers
  EXPECT_EQ(out[2].AsInteger(), 3);
  EXPECT_EQ(out[3].AsNumber(), 2.5);
  EXPECT_EQ(out[4].AsText(), "txt");
  // The explicit length of 3 is needed on both sides, since building the string from the literal
  // alone would stop at the zero byte and give just "a".
  EXPECT_EQ(out[5].AsText(), std::string("a\0b", 3));
  EXPECT_EQ(out[6], Value::Int64(-(std::int64_t{1} << 60)));
  // The largest unsigned value does not fit a double, which would round it to 2^64, so it has to
  // cross as a boxed integer.
  EXPECT_EQ(out[7].AsUInteger(), ~std::uint64_t{0});
  EXPECT_EQ(out[8].AsArray(), array);  // by reference
  // Entries 8 and 9 wrap the same array, and the kind is what tells a fixed array from a growable
  // list after the trip.
  EXPECT_EQ(out[9].kind(), Value::Kind::List);
  EXPECT_EQ(out[10].AsFloats()[2], 3.0f);
}

TEST(LuaValueTest, TruthyFollowsLua) {
  EXPECT_FALSE(Value().Truthy());
  EXPECT_FALSE(Value(false).Truthy());
  EXPECT_TRUE(Value(true).Truthy());
  // Zero and the empty string count as true in Lua, unlike zero in C++.
  EXPECT_TRUE(Value(0).Truthy());
  EXPECT_TRUE(Value("").Truthy());
}

TEST(LuaValueTest, HostArrayArrivesAsOneIndexableValue) {
  LuaState s;
  s.DoString(R"(
    function Count(...) return select("#", ...) end
    function Describe(a) return a.Length .. ":" .. a[0] .. "," .. a[1] .. ":" .. #a end
  )");
  HostArray args{Value("x"), Value(2)};
  EXPECT_EQ(s.GetFunction("Count").Invoke(Value(args)).AsNumber(), 1);
  // The text reads as Length 2, then elements 0 and 1, then the # operator's 2. Host arrays are
  // indexed from zero here, unlike Lua tables.
  EXPECT_EQ(s.GetFunction("Describe").Invoke(Value(args)).AsText(), "2:x,2:2");
}

TEST(LuaValueTest, HostListIsFilledByLua) {
  LuaState s;
  auto list = std::make_shared<HostArray>();
  s.Set("list", Value::List(list));
  s.DoString("list:Add('a') list:Add(5) list[0] = 'b'");
  ASSERT_EQ(list->size(), 2u);
  // Index 0 is the first element, so the assignment replaced 'a' and left the 5 behind it in
  // place.
  EXPECT_EQ((*list)[0].AsText(), "b");
  EXPECT_EQ(Text(s, "return tostring(list.Count)"), "2");
  s.DoString("list:Clear()");
  EXPECT_TRUE(list->empty());
  // The list is empty by now, and writing past its end raises an error instead of growing it.
  EXPECT_THROW(s.DoString("list[3] = 1"), LuaError);
  s.Set("arr", Value(HostArray{Value(1)}));
  EXPECT_THROW(s.DoString("arr:Add(1)"), LuaError);  // arrays have a fixed size
}

TEST(LuaValueTest, ToArrayRules) {
  LuaState s;
  auto r = s.DoString("return {1, 'two', {3}}, nil, 7");
  ASSERT_EQ(r.size(), 3u);
  auto fromTable = ToArray(r[0]);
  ASSERT_TRUE(fromTable);
  ASSERT_EQ(fromTable->size(), 3u);
  EXPECT_EQ((*fromTable)[1].AsText(), "two");
  EXPECT_EQ((*fromTable)[2].kind(), Value::Kind::Table);
  // Nil gives no array at all, whereas the single number in the next check gives an array of one.
  EXPECT_FALSE(ToArray(r[1]));
  EXPECT_EQ(ToArray(r[2])->size(), 1u);
  auto host = std::make_shared<HostArray>(HostArray{Value(1), Value(2)});
  EXPECT_EQ(ToArray(Value::Array(host))->size(), 2u);
}

TEST(LuaValueTest, BoxedIntegersCalculateExactly) {
  LuaState s;
  // The first input is 2^53 + 1, which a double cannot hold, so it is passed as a string.
  // Subtracting 1 from the smallest Int64 wraps around to the largest. In the fourth case 42 / 4
  // drops its fraction to 10, and 10 % 5 is 0. The unsigned maximum must compare greater than -1,
  // although both have the same 64 bits.
  const ChunkCase cases[] = {
      {"return tostring(Int64.New('9007199254740993') + 1)", "9007199254740994"},
      {"return tostring(Int64.New('-9223372036854775808') - 1)", "9223372036854775807"},
      {"return tostring(UInt64.New('18446744073709551615'))", "18446744073709551615"},
      {"return tostring(Int64.New(7) * 6 / 4 % 5)", "0"},
      {"return tostring(-Int64.New(5))", "-5"},
      {"return tostring(Int64.New(3) < Int64.New(4)) .. tostring(Int64.New(4) == Int64.New('4'))",
       "truetrue"},
      {"return tostring(UInt64.New('18446744073709551615') > Int64.New(-1))", "true"},
      {"return tostring(Int64.New(10):ToNumber() + 1)", "11"},
  };
  ExpectAll(s, cases);
  EXPECT_THROW(s.DoString("return Int64.New(1) / 0"), LuaError);
  EXPECT_THROW(s.DoString("return Int64.New('12x')"), LuaError);
  // Numbers beyond 64 bits are refused rather than read as some other value.
  EXPECT_EQ(s.DoString("return tostring(UInt64.New(2^63))").at(0).AsText(), "9223372036854775808");
  // 2^64 is one past the unsigned maximum, and the last case shows that plain operands of an
  // addition are range-checked as well.
  for (const char* bad :
       {"return Int64.New(-1e30)", "return UInt64.New(2^64)", "return Int64.New(1) + 1e300"}) {
    EXPECT_THROW(s.DoString(bad), LuaError) << bad;
  }
}

TEST(LuaValueTest, MathValues) {
  LuaState s;
  // The second case works out as (2, 4) - (1, 1) = (1, 3), with the number allowed on the left of
  // the product. The Color case gives three components and reads back an alpha of 1.
  const ChunkCase cases[] = {
      {"return tostring(Vector3(1, 2, 3) + Vector3.New(1, 1, 1))", "Vector3(2.00, 3.00, 4.00)"},
      {"return tostring(2 * Vector2(1, 2) - Vector2(1, 1))", "Vector2(1.00, 3.00)"},
      {"local v = Vector3(1, 2, 3) v.y = 5 return tostring(v.y)", "5"},
      {"return tostring(Color(1, 0.5, 0).a)", "1"},
      {"return tostring(Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 4))", "true"},
      // 90 degrees about z turns x into y.
      {"local h = math.sqrt(0.5) return tostring(Quaternion(0, 0, h, h) * Vector3(1, 0, 0))",
       "Vector3(0.00, 1.00, 0.00)"},
  };
  ExpectAll(s, cases);
  // Reading a component the type lacks is an error and not nil, so a misspelt field cannot slip
  // through.
  EXPECT_THROW(s.DoString("return Vector3(1,2,3).w"), LuaError);
  EXPECT_THROW(s.DoString("return Vector3(1,2,3) + Vector2(1,2)"), LuaError);
}

TEST(LuaValueTest, StructPacksAndUnpacks) {
  LuaState s;
  // 258 is 0x0102 and is packed big-endian. The < then switches order midway, so -2 becomes fe ff
  // ff ff, and -1 adds a last ff. In the second case h takes 2 bytes, 'hi' with its terminator 3
  // and c3 another 3, so the next position is 9. c0 takes its length from the value before it. The
  // size case adds 1 + 2 + 4 + 8 + 8 + 4 + 1 = 28, with no padding.
  const ChunkCase cases[] = {
      {"local s = require 'struct' return (string.gsub(s.pack('>I2<i4b', 258, -2, -1), '.', "
       "function(c) return string.format('%02x', c:byte()) end))",
       "0102feffffffff"},
      {"local s = require 'struct' local a, b, c, nxt = s.unpack('<hsc3', s.pack('<hsc3', -5, 'hi', 'abcdef')) "
       "return a .. b .. c .. nxt",
       "-5hiabc9"},
      {"local s = require 'struct' local n, t = s.unpack('Bc0', s.pack('Bc0', 3, 'xyz')) return t",
       "xyz"},
      {"local s = require 'struct' return tostring(s.unpack('<d', s.pack('<d', 0.1)))", "0.1"},
      {"local s = require 'struct' return tostring(s.size('<bhiI8dfx'))", "28"},
      {"local s = require 'struct' return tostring(select(1, s.unpack('<L', s.pack('<L', Int64.New('-2')))))",
       "18446744073709551614"},
  };
  ExpectAll(s, cases);
  for (const char* bad :
       {"require('struct').unpack('<i4', 'abc')", "require('struct').pack('q', 1)",
        "require('struct').size('s')", "require('struct').unpack('s', 'abc')",
        "require('struct').unpack('b', 'a', 5)",
        "local s = require('struct') s.unpack('dc0', s.pack('d', 1e300))",
        "local s = require('struct') s.unpack('dc0', s.pack('d', math.huge))"}) {
    // The failures include too few bytes, an unknown option, the size of a variable-length string,
    // a missing terminator and a start beyond the data. The last two feed c0 a length that no
    // integer type can hold.
    EXPECT_THROW(s.DoString(bad), LuaError) << bad;
  }
}

TEST(LuaValueTest, PbWireFormat) {
  LuaState s;
  // The key is the field number shifted left by 3 plus the wire type, so (1, 0) gives 08. 150
  // splits into its low seven bits with the continuation bit set, 96, and then 01. -1 is written
  // as a full 64-bit value, and at seven bits a byte that takes 10 bytes. With 'x' in front, the
  // length sits at position 2 and the text at 3 to 7, which leaves 8 as the next position.
  const ChunkCase cases[] = {
      {"local pb = require 'pb' return (string.gsub(pb.key(1, 0) .. pb.varint(150), '.', "
       "function(c) return string.format('%02x', c:byte()) end))",
       "089601"},
      {"local pb = require 'pb' local f, w, n = pb.readkey(pb.key(300, 2)) return f .. ',' .. w .. ',' .. n",
       "300,2,3"},
      {"local pb = require 'pb' return tostring(pb.readsvarint(pb.svarint(-3)))", "-3"},
      {"local pb = require 'pb' return tostring(#pb.varint(-1))", "10"},
      {"local pb = require 'pb' return tostring(pb.readvarint(pb.varint(UInt64.New('18446744073709551615'))))",
       "18446744073709551615"},
      {"local pb = require 'pb' local v, n = pb.readbytes('x' .. pb.bytes('hello'), 2) return v .. n",
       "hello8"},
      {"local pb = require 'pb' return tostring(pb.readfixed32(pb.fixed32(4294967295)))",
       "4294967295"},
      {"local pb = require 'pb' return tostring(pb.readfloat(pb.float(1.5)) + pb.readdouble(pb.double(2)))",
       "3.5"},
  };
  ExpectAll(s, cases);
  for (const char* bad :
       {"require('pb').readvarint('\\128')", "require('pb').readbytes('\\5ab')",
        "require('pb').readvarint('\\255\\255\\255\\255\\255\\255\\255\\255\\255\\2')",
        "require('pb').readfixed64('1234')", "require('pb').key(0, 0)"}) {
    // Nine full bytes carry 63 bits, so a tenth byte of 2 overflows 64. The others are a varint
    // cut off after its continuation bit, a length of 5 with two bytes behind it, a short fixed64
    // and field number 0.
    EXPECT_THROW(s.DoString(bad), LuaError) << bad;
  }
}

}  // namespace
}  // namespace vorta::lua
