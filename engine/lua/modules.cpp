/*
 * Packs and unpacks binary data for Lua scripts and puts the openers of the native modules into
 * package.preload. A script-facing function reads its arguments through the Arg helpers, builds a
 * std::string or walks a view of the input, pushes its results and returns their count. The struct
 * functions share one format walker, which hands them item after item, and the pb decoders share
 * one wrapper that handles the position argument and result. Bad input is reported by throwing
 * std::runtime_error, so these functions are registered through Guarded and not as bare pointers.
 */
#include "engine/lua/modules.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "engine/lua/stack.h"

// Debian's static lpeg and cjson libraries are C without extern "C" in their headers.
extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace vorta::lua {
namespace {

constexpr double kExactLimit = 9007199254740992.0;  // 2^53

// An integer argument: a plain number (truncated toward zero) or a boxed 64-bit integer,
// as its 64-bit two's complement bits.
std::uint64_t ArgBits(lua_State* L, int index) {
  // lua_type looks at the actual type, so a numeric string such as "5" does not take this branch,
  // although lua_isnumber would accept it.
  if (lua_type(L, index) == LUA_TNUMBER) {
    double d = lua_tonumber(L, index);
    // This has to come before the casts, which are undefined for NaN and infinity. NaN would also
    // slip through both range tests, since its comparisons are false.
    if (!std::isfinite(d)) throw std::runtime_error("integer expected, got a non-finite number");
    if (d < 0) {
      if (d < -9223372036854775808.0) throw std::runtime_error("integer out of range");
      // Goes through int64 because casting a negative double straight to an unsigned type is
      // undefined. -1 becomes 0xFFFFFFFFFFFFFFFF, and -0.5 becomes 0.
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
    }
    if (d >= 18446744073709551616.0) throw std::runtime_error("integer out of range");
    return static_cast<std::uint64_t>(d);
  }
  if (Box* box = ToBox(L, index)) {
    if (box->kind == BoxKind::Int64)
      return static_cast<std::uint64_t>(static_cast<Int64Box*>(box)->value);
    if (box->kind == BoxKind::UInt64) return static_cast<UInt64Box*>(box)->value;
  }
  throw std::runtime_error("bad argument #" + std::to_string(index) + " (integer expected)");
}

void PushUnsigned(lua_State* L, std::uint64_t v) {
  if (static_cast<double>(v) <= kExactLimit) {
    lua_pushnumber(L, static_cast<lua_Number>(v));
  } else {
    PushUInt64(L, v);
  }
}

// Tests both ends of the range, so a large negative such as -2^60 is boxed just as 2^60 is.
void PushSigned(lua_State* L, std::int64_t v) {
  double d = static_cast<double>(v);
  if (d <= kExactLimit && d >= -kExactLimit) {
    lua_pushnumber(L, d);
  } else {
    PushInt64(L, v);
  }
}

// The view points into memory owned by Lua and holds only while the value stays in its stack slot,
// so callers must not pop or replace the argument while using it. A number is converted to text in
// that slot by lua_tolstring: 12 is then the string "12".
std::string_view ArgText(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) {
    throw std::runtime_error("bad argument #" + std::to_string(index) + " (string expected)");
  }
  std::size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  return {s, n};
}

double ArgNumber(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TNUMBER) {
    throw std::runtime_error("bad argument #" + std::to_string(index) + " (number expected)");
  }
  return lua_tonumber(L, index);
}

// 0-based read offset from an optional 1-based position argument.
std::size_t ArgPos(lua_State* L, int index, std::size_t size) {
  if (lua_isnoneornil(L, index)) return 0;
  double p = ArgNumber(L, index);
  // One past the end is accepted, so the next position returned after the last byte can be passed
  // back in: a 4-byte string takes 1 to 5, giving offsets 0 to 4. Callers compute size - pos and
  // rely on this bound to keep it from wrapping. The floor test also rejects NaN.
  if (p < 1 || p > static_cast<double>(size) + 1 || p != std::floor(p)) {
    throw std::runtime_error("position out of range");
  }
  return static_cast<std::size_t>(p) - 1;
}

void PushBytes(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }

// Writes the low `size` bytes and silently drops the rest: 300 in one byte becomes 44. 0x0102 in
// two bytes is 02 01 when little and 01 02 otherwise.
void AppendInt(std::string& out, std::uint64_t bits, int size, bool little) {
  for (int i = 0; i < size; ++i) {
    int shift = little ? i : size - 1 - i;
    out.push_back(static_cast<char>((bits >> (8 * shift)) & 0xFF));
  }
}

// Does no bounds check; the caller must have made sure that at + size stays within s.
std::uint64_t ReadInt(std::string_view s, std::size_t at, int size, bool little) {
  std::uint64_t v = 0;
  for (int i = 0; i < size; ++i) {
    int shift = little ? i : size - 1 - i;
    // The step through unsigned char matters where char is signed: byte 0x80 would otherwise widen
    // to a negative value and set all the higher bits.
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * shift);
  }
  return v;
}

// ---- struct ----

struct FormatItem {
  char letter;
  int size;  // bytes; for 'c' the count (0: whole text / previous value)
};

// Walks a format, calling item(FormatItem) for each letter; tracks endianness in `little`.
template <typename F>
void WalkFormat(std::string_view fmt, bool& little, F item) {
  std::size_t i = 0;
  // Reads optional digits after a letter. An explicit zero differs from no digits: "c" gives 1,
  // "c0" gives 0 and "i" gives 4.
  auto number = [&](int deflt) {
    if (i >= fmt.size() || fmt[i] < '0' || fmt[i] > '9') return deflt;
    int n = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      n = n * 10 + (fmt[i++] - '0');
      // Checked after each digit, so n is at most 2^20 before the next multiplication and cannot
      // overflow an int.
      if (n > 1 << 20) throw std::runtime_error("format size too large");
    }
    return n;
  };
  while (i < fmt.size()) {
    char c = fmt[i++];
    switch (c) {
      case ' ': break;
      // The callbacks read the same `little` variable, so a switch in the middle of a format
      // applies to the items after it: packing 1, 1 with "<H>H" gives 01 00 00 01.
      case '<':
      case '=': little = true; break;
      case '>': little = false; break;
      case 'b':
      case 'B': item(FormatItem{c, 1}); break;
      case 'h':
      case 'H': item(FormatItem{c, 2}); break;
      case 'l':
      case 'L':
      case 'T': item(FormatItem{c, 8}); break;
      case 'f': item(FormatItem{c, 4}); break;
      case 'd': item(FormatItem{c, 8}); break;
      case 'x': item(FormatItem{c, 1}); break;
      case 's': item(FormatItem{c, 0}); break;
      case 'i':
      case 'I': {
        int n = number(4);
        // The upper limit also keeps the shift counts in StructUnpack's sign extension between 0
        // and 56.
        if (n < 1 || n > 8) throw std::runtime_error("integral size out of limits [1,8]");
        item(FormatItem{c, n});
        break;
      }
      case 'c': item(FormatItem{c, number(1)}); break;
      default: throw std::runtime_error(std::string("invalid format option '") + c + "'");
    }
  }
}

// Matters only when unpacking. Packing writes the same low bytes for a signed and an unsigned
// letter.
bool IsSignedLetter(char c) { return c == 'b' || c == 'h' || c == 'i' || c == 'l'; }

// Takes one argument per item in format order, except for 'x', which takes none; arguments left
// over are ignored. Nothing is pushed until the whole format has been walked, so an error leaves
// no partial string behind.
int StructPack(lua_State* L) {
  std::string_view fmt = ArgText(L, 1);
  std::string out;
  bool little = true;
  int arg = 2;
  WalkFormat(fmt, little, [&](FormatItem it) {
    switch (it.letter) {
      case 'x': out.push_back('\0'); return;
      case 'f': {
        float f = static_cast<float>(ArgNumber(L, arg++));
        std::uint32_t bits;
        // Copies the bit pattern, which is the defined way to view a float as an integer, so that
        // AppendInt can apply the chosen byte order.
        std::memcpy(&bits, &f, 4);
        AppendInt(out, bits, 4, little);
        return;
      }
      case 'd': {
        double d = ArgNumber(L, arg++);
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        AppendInt(out, bits, 8, little);
        return;
      }
      case 's': {
        std::string_view s = ArgText(L, arg++);
        // StructUnpack ends the text at the first NUL, so an embedded one would cut the text short
        // and shift every item after it.
        if (s.find('\0') != std::string_view::npos) throw std::runtime_error("text contains NUL");
        out.append(s);
        out.push_back('\0');
        return;
      }
      case 'c': {
        std::string_view s = ArgText(L, arg++);
        if (it.size == 0) {
          out.append(s);
        } else {
          std::size_t n = static_cast<std::size_t>(it.size);
          // Cuts or pads to exactly n bytes: "abc" becomes "ab" with c2, and "abc" plus two NULs
          // with c5. The min keeps the padding count from wrapping when the text is longer than n.
          out.append(s.substr(0, n));
          out.append(n - std::min(n, s.size()), '\0');
        }
        return;
      }
      default: AppendInt(out, ArgBits(L, arg++), it.size, little);
    }
  });
  PushBytes(L, out);
  return 1;
}

// Pushes one value per item except 'x', then the next position. Unpacking the bytes 01 02 with "H"
// returns 513 and 3.
int StructUnpack(lua_State* L) {
  std::string_view fmt = ArgText(L, 1);
  std::string_view s = ArgText(L, 2);
  std::size_t pos = ArgPos(L, 3, s.size());
  bool little = true;
  int pushed = 0;
  // The last number read, which c0 uses as its length; text items leave it unchanged. With "Bc0",
  // the bytes 03 61 62 63 give 3, "abc" and next position 5. A c0 before any number reads an empty
  // string.
  double previous = 0;
  auto need = [&](std::size_t n) {
    // pos does not pass s.size(), so the subtraction cannot wrap, whereas pos + n might.
    if (s.size() - pos < n) throw std::runtime_error("data string too short");
  };
  WalkFormat(fmt, little, [&](FormatItem it) {
    // Room for this item's value and for the position pushed after the walk. Lua guarantees a C
    // function only a few free slots, which a long format would exceed.
    luaL_checkstack(L, 2, "too many results");
    switch (it.letter) {
      case 'x':
        need(1);
        pos += 1;
        return;
      case 'f': {
        need(4);
        auto bits = static_cast<std::uint32_t>(ReadInt(s, pos, 4, little));
        float f;
        std::memcpy(&f, &bits, 4);
        previous = f;
        lua_pushnumber(L, f);
        pos += 4;
        break;
      }
      case 'd': {
        need(8);
        std::uint64_t bits = ReadInt(s, pos, 8, little);
        double d;
        std::memcpy(&d, &bits, 8);
        previous = d;
        lua_pushnumber(L, d);
        pos += 8;
        break;
      }
      case 's': {
        std::size_t end = s.find('\0', pos);
        if (end == std::string_view::npos) throw std::runtime_error("unfinished string in data");
        lua_pushlstring(L, s.data() + pos, end - pos);
        pos = end + 1;
        break;
      }
      case 'c': {
        double n = it.size == 0 ? previous : it.size;
        // The length may come from an 'f' or 'd' item, so fractions, negatives and NaN have to be
        // refused before the cast.
        if (n < 0 || n != std::floor(n)) throw std::runtime_error("invalid text length");
        // Checked as a double: a huge or infinite count does not fit a size_t.
        if (n > static_cast<double>(s.size() - pos)) {
          throw std::runtime_error("data string too short");
        }
        lua_pushlstring(L, s.data() + pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
        break;
      }
      default: {
        need(static_cast<std::size_t>(it.size));
        std::uint64_t bits = ReadInt(s, pos, it.size, little);
        pos += static_cast<std::size_t>(it.size);
        if (IsSignedLetter(it.letter)) {
          // Moves the value's sign bit up to bit 63, then shifts back down to copy it over the
          // upper bits. The single byte 0xFE shifts by 56 each way and becomes -2.
          int unused = 64 - 8 * it.size;
          auto v = static_cast<std::int64_t>(bits << unused) >> unused;
          previous = static_cast<double>(v);
          PushSigned(L, v);
        } else {
          previous = static_cast<double>(bits);
          PushUnsigned(L, bits);
        }
      }
    }
    // Padding returns from the callback earlier, so it is not counted as a result.
    ++pushed;
  });
  lua_pushnumber(L, static_cast<lua_Number>(pos + 1));
  return pushed + 1;
}

// Adds up the item sizes without reading any values: "<Hi4x" is 2 + 4 + 1 = 7. Summing in a double
// keeps many large counts from overflowing an int.
int StructSize(lua_State* L) {
  std::string_view fmt = ArgText(L, 1);
  bool little = true;
  double total = 0;
  WalkFormat(fmt, little, [&](FormatItem it) {
    if (it.letter == 's' || (it.letter == 'c' && it.size == 0)) {
      throw std::runtime_error("options 's' and 'c0' have no fixed size");
    }
    total += it.size;
  });
  lua_pushnumber(L, total);
  return 1;
}

// ---- pb ----

void AppendVarint(std::string& out, std::uint64_t v) {
  // Emits seven bits at a time, lowest first, with the top bit set on every byte but the last: 300
  // becomes AC 02. Zero still produces one byte, and a full 64-bit value takes ten.
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

std::uint64_t ReadVarint(std::string_view s, std::size_t& pos) {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= s.size()) throw std::runtime_error("truncated varint");
    auto byte = static_cast<unsigned char>(s[pos++]);
    // Nine bytes carry 63 bits, so the tenth may add only the last one. The test also refuses a
    // tenth byte that asks for another to follow.
    if (shift == 63 && byte > 1) throw std::runtime_error("varint too long");
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return v;
  }
  throw std::runtime_error("varint too long");
}

// Maps small negatives to small unsigned values: 0, -1, 1, -2 become 0, 1, 2, 3. The right shift
// yields all ones for a negative number and zero otherwise.
std::uint64_t ZigZag(std::uint64_t bits) {
  auto n = static_cast<std::int64_t>(bits);
  return (bits << 1) ^ static_cast<std::uint64_t>(n >> 63);
}

int PbVarint(lua_State* L) {
  std::string out;
  AppendVarint(out, ArgBits(L, 1));
  PushBytes(L, out);
  return 1;
}

// Suits fields that are often negative: -1 takes one byte here, but ten through PbVarint, which
// writes its full 64-bit pattern.
int PbSvarint(lua_State* L) {
  std::string out;
  AppendVarint(out, ZigZag(ArgBits(L, 1)));
  PushBytes(L, out);
  return 1;
}

// Keeps the low 32 bits without a range check, so signed values work too: -1 is written as FF FF
// FF FF, which PbReadFixed32 returns as 4294967295.
int PbFixed32(lua_State* L) {
  std::string out;
  AppendInt(out, ArgBits(L, 1) & 0xFFFFFFFFu, 4, true);
  PushBytes(L, out);
  return 1;
}

int PbFixed64(lua_State* L) {
  std::string out;
  AppendInt(out, ArgBits(L, 1), 8, true);
  PushBytes(L, out);
  return 1;
}

int PbFloat(lua_State* L) {
  float f = static_cast<float>(ArgNumber(L, 1));
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  std::string out;
  AppendInt(out, bits, 4, true);
  PushBytes(L, out);
  return 1;
}

int PbDouble(lua_State* L) {
  double d = ArgNumber(L, 1);
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  std::string out;
  AppendInt(out, bits, 8, true);
  PushBytes(L, out);
  return 1;
}

// The prefix counts bytes, not characters: "abc" becomes 03 61 62 63.
int PbBytes(lua_State* L) {
  std::string_view s = ArgText(L, 1);
  std::string out;
  AppendVarint(out, s.size());
  out.append(s);
  PushBytes(L, out);
  return 1;
}

int PbKey(lua_State* L) {
  std::uint64_t field = ArgBits(L, 1);
  std::uint64_t wire = ArgBits(L, 2);
  // The wire type must fit in the three bits below the field number, and the field number in 29
  // bits. Field 2 with type 2 packs to 0x12.
  if (field == 0 || field > 0x1FFFFFFF || wire > 5) throw std::runtime_error("invalid field key");
  std::string out;
  AppendVarint(out, (field << 3) | wire);
  PushBytes(L, out);
  return 1;
}

// Decoders share the (s [, pos]) -> value, next pos shape.
template <typename Read>
int Decode(lua_State* L, Read read) {
  // `read` receives the 0-based offset by reference, moves it past what it consumed, pushes its
  // values and returns how many. The position goes on the stack last, so a script can feed it into
  // the next call.
  std::string_view s = ArgText(L, 1);
  std::size_t pos = ArgPos(L, 2, s.size());
  int n = read(s, pos);
  lua_pushnumber(L, static_cast<lua_Number>(pos + 1));
  return n + 1;
}

std::uint64_t ReadFixed(std::string_view s, std::size_t& pos, int size) {
  if (s.size() - pos < static_cast<std::size_t>(size))
    throw std::runtime_error("truncated fixed value");
  std::uint64_t v = ReadInt(s, pos, size, true);
  pos += static_cast<std::size_t>(size);
  return v;
}

int PbReadVarint(lua_State* L) {
  return Decode(L, [L](std::string_view s, std::size_t& pos) {
    PushUnsigned(L, ReadVarint(s, pos));
    return 1;
  });
}

int PbReadSvarint(lua_State* L) {
  return Decode(L, [L](std::string_view s, std::size_t& pos) {
    std::uint64_t z = ReadVarint(s, pos);
    // Undoes ZigZag: the low bit selects an XOR with all ones or with zero. 3 gives 1 ^ -1 = -2,
    // and 4 gives 2.
    PushSigned(L, static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1));
    return 1;
  });
}

int PbReadFixed32(lua_State* L) {
  return Decode(L, [L](std::string_view s, std::size_t& pos) {
    PushUnsigned(L, ReadFixed(s, pos, 4));
    return 1;
  });
}

int PbReadFixed64(lua_State* L) {
  return Decode(L, [L](std::string_view s, std::size_t& pos) {
    PushUnsigned(L, ReadFixed(s, pos, 8));
    return 1;
  });
}

int PbReadFloat(lua_State* L) {
  return Decode(L, [L](std::string_view s, std::size_t& pos) {
    // A float widens to a Lua number without regaining precision, so 0.1 sent through pb.float
    // comes back as about 0.10000000149.
    auto bits = static_cast<std::uint32_t>(ReadFixed(s, pos, 4));
    float f;
    std::memcpy(&f, &bits, 4);
    lua_pushnumber(L, f);
    return 1;
  });
}

int PbReadDouble(lua_State* L) {
  return Decode(L, [L](std::string_view s, std::size_t& pos) {
    std::uint64_t bits = ReadFixed(s, pos, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    lua_pushnumber(L, d);
    return 1;
  });
}

int PbReadBytes(lua_State* L) {
  return Decode(L, [L](std::string_view s, std::size_t& pos) {
    std::uint64_t n = ReadVarint(s, pos);
    // Compares in 64 bits against what is left after the prefix, so a huge length fails here
    // before it is narrowed or added to pos.
    if (n > s.size() - pos) throw std::runtime_error("truncated bytes");
    lua_pushlstring(L, s.data() + pos, static_cast<std::size_t>(n));
    pos += static_cast<std::size_t>(n);
    return 1;
  });
}

int PbReadKey(lua_State* L) {
  return Decode(L, [L](std::string_view s, std::size_t& pos) {
    std::uint64_t key = ReadVarint(s, pos);
    if ((key >> 3) == 0 || (key >> 3) > 0x1FFFFFFF) throw std::runtime_error("invalid field key");
    lua_pushnumber(L, static_cast<lua_Number>(key >> 3));
    lua_pushnumber(L, static_cast<lua_Number>(key & 7));
    // Two values make three results with the position: the single byte 0x12 returns 2, 2 and 2.
    return 2;
  });
}

}  // namespace

int OpenStruct(lua_State* L) {
  const luaL_Reg fns[] = {{"pack", Guarded<StructPack>},
                          {"unpack", Guarded<StructUnpack>},
                          {"size", Guarded<StructSize>},
                          {nullptr, nullptr}};
  lua_newtable(L);
  // A null library name makes luaL_register fill the table on top of the stack instead of creating
  // a global. The list must end with the null pair.
  luaL_register(L, nullptr, fns);
  return 1;
}

int OpenPb(lua_State* L) {
  const luaL_Reg fns[] = {{"varint", Guarded<PbVarint>},
                          {"svarint", Guarded<PbSvarint>},
                          {"fixed32", Guarded<PbFixed32>},
                          {"fixed64", Guarded<PbFixed64>},
                          {"float", Guarded<PbFloat>},
                          {"double", Guarded<PbDouble>},
                          {"bytes", Guarded<PbBytes>},
                          {"key", Guarded<PbKey>},
                          {"readvarint", Guarded<PbReadVarint>},
                          {"readsvarint", Guarded<PbReadSvarint>},
                          {"readfixed32", Guarded<PbReadFixed32>},
                          {"readfixed64", Guarded<PbReadFixed64>},
                          {"readfloat", Guarded<PbReadFloat>},
                          {"readdouble", Guarded<PbReadDouble>},
                          {"readbytes", Guarded<PbReadBytes>},
                          {"readkey", Guarded<PbReadKey>},
                          {nullptr, nullptr}};
  lua_newtable(L);
  luaL_register(L, nullptr, fns);
  return 1;
}

// Only stores the openers; each runs when its module is first required.
void OpenPreloadModules(lua_State* L) {
  lua_getfield(L, -1, "preload");
  const luaL_Reg mods[] = {
      {"lpeg", luaopen_lpeg}, {"cjson", luaopen_cjson}, {"cjson.safe", luaopen_cjson_safe},
      {"pb", OpenPb},         {"struct", OpenStruct},   {nullptr, nullptr}};
  for (const luaL_Reg* m = mods; m->name != nullptr; ++m) {
    lua_pushcfunction(L, m->func);
    lua_setfield(L, -2, m->name);
  }
  // Drops the preload table, leaving the caller's package table on top as before.
  lua_pop(L, 1);
}

}  // namespace vorta::lua
