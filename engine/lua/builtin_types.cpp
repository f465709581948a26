// Metatables of the layer's own boxes: boxed 64-bit integers, host arrays and lists, type
// objects, math values, engine objects and instances of unbound classes. Documented in value.h.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>
#include <lua.hpp>

#include "engine/lua/lua_private.h"
#include "engine/lua/type_hook.h"

namespace vorta::lua {

namespace {

// ---- 64-bit integers ----

struct Wide {
  // Says how to read bits, which holds the raw two's complement pattern. The pattern with all 64
  // bits set is -1 when false and 18446744073709551615 when true.
  bool isUnsigned;
  std::uint64_t bits;
};

// Takes a Lua number or a boxed integer at the given stack index. The test is on the exact Lua
// type, so a numeric string such as "5" is refused. Fractions are cut toward zero: 2.9 becomes 2
// and -2.9 becomes -2.
Wide ToWide(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER) {
    double d = lua_tonumber(L, index);
    // NaN has to be caught here, because both range comparisons below are false for it and it
    // would reach the integer casts, where converting it is undefined.
    if (!std::isfinite(d))
      throw std::runtime_error("64-bit integer arithmetic on a non-finite number");
    // Both bounds are powers of two that a double holds exactly: -2^63 is included, 2^64 is not.
    // INT64_MAX and UINT64_MAX have no exact double, so comparing against them would round and let
    // 2^64 through to an undefined cast.
    if (d < -9223372036854775808.0 || d >= 18446744073709551616.0) {
      throw std::runtime_error("number out of the 64-bit integer range");
    }
    // Goes through int64_t because converting a negative double straight to an unsigned type is
    // undefined.
    if (d < 0) return {false, static_cast<std::uint64_t>(static_cast<std::int64_t>(d))};
    // A number from 2^63 up does not fit the signed type, so it comes back as unsigned and makes
    // the whole operation in WideArith unsigned.
    if (d >= 9223372036854775808.0) return {true, static_cast<std::uint64_t>(d)};
    return {false, static_cast<std::uint64_t>(static_cast<std::int64_t>(d))};
  }
  if (Box* box = ToBox(L, index)) {
    if (box->kind == BoxKind::Int64)
      return {false, static_cast<std::uint64_t>(static_cast<Int64Box*>(box)->value)};
    if (box->kind == BoxKind::UInt64) return {true, static_cast<UInt64Box*>(box)->value};
  }
  throw std::runtime_error(fmt::format("64-bit integer expected, got {}", luaL_typename(L, index)));
}

void PushWide(lua_State* L, bool isUnsigned, std::uint64_t bits) {
  if (isUnsigned) {
    PushUInt64(L, bits);
  } else {
    PushInt64(L, static_cast<std::int64_t>(bits));
  }
}

enum class Op { Add, Sub, Mul, Div, Mod };

// The result is a UInt64 as soon as one operand is unsigned, and the signed operand is then used
// by its bit pattern. Int64 -1 divided by UInt64 2 is therefore 18446744073709551615 / 2 =
// 9223372036854775807.
template <Op op>
int WideArith(lua_State* L) {
  Wide a = ToWide(L, 1), b = ToWide(L, 2);
  bool u = a.isUnsigned || b.isUnsigned;
  // Checked on the converted bits, so one test serves both signednesses. A plain number such as
  // 0.5 counts as zero too, since ToWide has already cut it to 0.
  if ((op == Op::Div || op == Op::Mod) && b.bits == 0) throw std::runtime_error("division by zero");
  std::uint64_t r = 0;
  if (u) {
    switch (op) {
      case Op::Add: r = a.bits + b.bits; break;
      case Op::Sub: r = a.bits - b.bits; break;
      case Op::Mul: r = a.bits * b.bits; break;
      case Op::Div: r = a.bits / b.bits; break;
      case Op::Mod: r = a.bits % b.bits; break;
    }
  } else {
    auto x = static_cast<std::int64_t>(a.bits), y = static_cast<std::int64_t>(b.bits);
    // The quotient 2^63 does not fit in int64_t, which makes both x / y and x % y undefined for
    // this pair. They must not be evaluated, so the case is split off before the switch.
    if ((op == Op::Div || op == Op::Mod) && x == INT64_MIN && y == -1) {
      r = op == Op::Div ? a.bits : 0;  // wraps, as the host's unchecked arithmetic does
    } else {
      switch (op) {
        case Op::Add: r = a.bits + b.bits; break;  // unsigned: wraps without UB
        case Op::Sub: r = a.bits - b.bits; break;
        case Op::Mul: r = a.bits * b.bits; break;
        // Signed division cuts toward zero and the remainder takes the sign of x: -7 / 2 is -3 and
        // -7 % 2 is -1. Lua's own % on plain numbers gives 1 for the latter.
        case Op::Div: r = static_cast<std::uint64_t>(x / y); break;
        case Op::Mod: r = static_cast<std::uint64_t>(x % y); break;
      }
    }
  }
  PushWide(L, u, r);
  return 1;
}

int WideUnm(lua_State* L) {
  Wide a = ToWide(L, 1);
  // Two's complement negation done on unsigned bits, so nothing overflows in the undefined sense.
  // INT64_MIN maps to itself, and a UInt64 stays unsigned: 1 becomes 18446744073709551615.
  PushWide(L, a.isUnsigned, ~a.bits + 1);
  return 1;
}

// Compares a and b as mathematical integers (unsigned values above INT64_MAX included).
int WideCompare(const Wide& a, const Wide& b) {
  bool aNeg = !a.isUnsigned && static_cast<std::int64_t>(a.bits) < 0;
  bool bNeg = !b.isUnsigned && static_cast<std::int64_t>(b.bits) < 0;
  // Signs are settled before the bits are looked at. Int64 -1 and UInt64 18446744073709551615 have
  // the same bits, yet the first counts as smaller and the two are not equal.
  if (aNeg != bNeg) return aNeg ? -1 : 1;
  if (aNeg) {
    auto x = static_cast<std::int64_t>(a.bits), y = static_cast<std::int64_t>(b.bits);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Neither value is negative here, so the bits are the value itself whatever the two flags say.
  return a.bits < b.bits ? -1 : (a.bits > b.bits ? 1 : 0);
}

// Lua does not call __eq for operands of different basic types, so comparing a boxed 1 with the
// plain number 1 gives false without getting here. Arithmetic, in contrast, does accept such a
// mix.
int WideEq(lua_State* L) {
  lua_pushboolean(L, WideCompare(ToWide(L, 1), ToWide(L, 2)) == 0);
  return 1;
}
int WideLt(lua_State* L) {
  lua_pushboolean(L, WideCompare(ToWide(L, 1), ToWide(L, 2)) < 0);
  return 1;
}
int WideLe(lua_State* L) {
  lua_pushboolean(L, WideCompare(ToWide(L, 1), ToWide(L, 2)) <= 0);
  return 1;
}

// Formats from the integer bits without passing through a double, so all digits are exact.
int WideToString(lua_State* L) {
  Wide a = ToWide(L, 1);
  std::string s = a.isUnsigned ? fmt::format("{}", a.bits)
                               : fmt::format("{}", static_cast<std::int64_t>(a.bits));
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

// Magnitudes above 2^53 may be rounded, since a Lua number is a double here: 9007199254740993
// comes out as 9007199254740992. WideToString is the exact way out.
int WideToNumber(lua_State* L) {
  Wide a = ToWide(L, 1);
  lua_pushnumber(L, a.isUnsigned ? static_cast<double>(a.bits)
                                 : static_cast<double>(static_cast<std::int64_t>(a.bits)));
  return 1;
}

// Int64.New(n | "decimal") / UInt64.New(...)
template <bool isUnsigned>
int WideNew(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) {
    const char* s = lua_tostring(L, 1);
    char* end = nullptr;
    // strtoll and strtoull set errno on overflow but do not reset it on success, so a leftover
    // value would make good text look invalid.
    errno = 0;
    std::uint64_t bits = isUnsigned ? std::strtoull(s, &end, 10)
                                    : static_cast<std::uint64_t>(std::strtoll(s, &end, 10));
    // end == s means no digits were read, and a character left at end means trailing text as in
    // "12x". strtoull accepts a minus sign and wraps the result, hence the extra test on the first
    // character for UInt64.
    if (errno != 0 || end == s || *end != '\0' || (isUnsigned && s[0] == '-')) {
      throw std::runtime_error(fmt::format("invalid 64-bit integer text '{}'", s));
    }
    PushWide(L, isUnsigned, bits);
    return 1;
  }
  Wide w = ToWide(L, 1);
  // Values that are not text are reinterpreted, not range checked: UInt64.New(-1) gives
  // 18446744073709551615, and Int64.New of that value gives -1 again.
  PushWide(L, isUnsigned, w.bits);
  return 1;
}

// Returns the function itself, which the script then calls as v:ToNumber() with the box as first
// argument. Any other key yields nil, not an error.
int WideIndex(lua_State* L) {
  const char* key = lua_tostring(L, 2);
  if (key != nullptr && std::string_view(key) == "ToNumber") {
    lua_pushcfunction(L, Guarded<WideToNumber>);
    return 1;
  }
  return 0;
}

// One set of metamethods for two box kinds (each kind gets its own table holding the same
// functions, so == and < work across the two kinds).
void SetSharedMetatables(lua_State* L, const luaL_Reg* meta, BoxKind a, BoxKind b) {
  lua_newtable(L);
  luaL_register(L, nullptr, meta);
  lua_newtable(L);
  for (const luaL_Reg* r = meta; r->name != nullptr; ++r) {
    // Copies the function values instead of registering the list a second time. The Lua generation
    // that has luaL_register runs __eq, __lt and __le on two userdata only if both metatables hold
    // the same function value, and a second registration would create distinct ones.
    lua_getfield(L, -2, r->name);
    lua_setfield(L, -2, r->name);
  }
  // The copy is on top of the stack and the first table below it, so b is served before a.
  SetKindMetatable(L, b);
  SetKindMetatable(L, a);
}

void OpenWideIntegers(lua_State* L) {
  const luaL_Reg meta[] = {{"__add", Guarded<WideArith<Op::Add>>},
                           {"__sub", Guarded<WideArith<Op::Sub>>},
                           {"__mul", Guarded<WideArith<Op::Mul>>},
                           {"__div", Guarded<WideArith<Op::Div>>},
                           {"__mod", Guarded<WideArith<Op::Mod>>},
                           {"__unm", Guarded<WideUnm>},
                           {"__eq", Guarded<WideEq>},
                           {"__lt", Guarded<WideLt>},
                           {"__le", Guarded<WideLe>},
                           {"__tostring", Guarded<WideToString>},
                           {"__index", Guarded<WideIndex>},
                           {nullptr, nullptr}};
  SetSharedMetatables(L, meta, BoxKind::Int64, BoxKind::UInt64);

  lua_newtable(L);
  lua_pushcfunction(L, Guarded<WideNew<false>>);
  lua_setfield(L, -2, "New");
  lua_setglobal(L, "Int64");
  lua_newtable(L);
  lua_pushcfunction(L, Guarded<WideNew<true>>);
  lua_setfield(L, -2, "New");
  lua_setglobal(L, "UInt64");
}

// ---- host arrays and lists ----

ArrayBox& CheckArray(lua_State* L, int index) {
  Box* box = ToBox(L, index);
  // Both kinds share the ArrayBox layout, so either may be cast below. Callers that change the
  // length have to test for List themselves.
  if (box == nullptr || (box->kind != BoxKind::Array && box->kind != BoxKind::List)) {
    throw std::runtime_error("host array or list expected");
  }
  return *static_cast<ArrayBox*>(box);
}

// Indices are zero-based as in the host: size 3 accepts 0, 1 and 2. Callers must have checked for
// a number first, because lua_tonumber turns other types into 0, which would pass as a valid
// index.
std::size_t CheckIndex(lua_State* L, int index, std::size_t size) {
  double d = lua_tonumber(L, index);
  // The floor comparison rejects fractions such as 1.5 and also NaN, which is unequal to
  // everything. The tests come before the cast, which would be undefined for negative or huge
  // values.
  if (d < 0 || d != std::floor(d) || d >= static_cast<double>(size)) {
    throw std::runtime_error(fmt::format("index {} out of range (size {})", d, size));
  }
  return static_cast<std::size_t>(d);
}

int ListAdd(lua_State* L) {
  ArrayBox& a = CheckArray(L, 1);
  // ArrayIndex offers Add on lists only, but a script can take the function from a list and call
  // it with an array as first argument, so the kind is tested again.
  if (a.kind != BoxKind::List) throw std::runtime_error("Add on a fixed-size host array");
  a.array->push_back(ToValue(L, 2));
  return 0;
}

int ListClear(lua_State* L) {
  ArrayBox& a = CheckArray(L, 1);
  if (a.kind != BoxKind::List) throw std::runtime_error("Clear on a fixed-size host array");
  a.array->clear();
  return 0;
}

int ArrayToTable(lua_State* L) {
  ArrayBox& a = CheckArray(L, 1);
  HostArrayPtr keep = a.array;
  lua_createtable(L, static_cast<int>(keep->size()), 0);
  for (std::size_t i = 0; i < keep->size(); ++i) {
    PushValue(L, (*keep)[i]);
    // Shifts from zero-based to Lua's one-based indices: host element 0 lands in t[1]. The table
    // is a snapshot, so assigning to its slots leaves the host array as it was.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int ArrayIndex(lua_State* L) {
  ArrayBox& a = CheckArray(L, 1);
  if (lua_type(L, 2) == LUA_TNUMBER) {
    std::size_t i = CheckIndex(L, 2, a.array->size());
    HostArrayPtr keep = a.array;
    PushValue(L, (*keep)[i]);
    return 1;
  }
  // lua_isstring is also true for numbers, but those have been handled above. Keys of other types
  // become an empty name and end in the error below.
  std::string_view key = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
  if (key == "Length" || key == "Count") {
    lua_pushnumber(L, static_cast<lua_Number>(a.array->size()));
  } else if (key == "ToTable") {
    lua_pushcfunction(L, Guarded<ArrayToTable>);
  } else if (key == "Add" && a.kind == BoxKind::List) {
    lua_pushcfunction(L, Guarded<ListAdd>);
  } else if (key == "Clear" && a.kind == BoxKind::List) {
    lua_pushcfunction(L, Guarded<ListClear>);
  } else {
    // A misspelled member raises an error here, whereas the 64-bit integers and type objects
    // answer nil for unknown keys.
    throw std::runtime_error(
        fmt::format("host {} has no member '{}'", a.kind == BoxKind::List ? "list" : "array", key));
  }
  return 1;
}

int ArrayNewIndex(lua_State* L) {
  ArrayBox& a = CheckArray(L, 1);
  if (lua_type(L, 2) != LUA_TNUMBER) throw std::runtime_error("host array index must be a number");
  // Writing at index size is out of range, so assignment replaces elements and does not append;
  // lists grow through Add.
  std::size_t i = CheckIndex(L, 2, a.array->size());
  (*a.array)[i] = ToValue(L, 3);
  return 0;
}

// Gives the element count. As indices start at 0, the last valid one is #a - 1.
int ArrayLen(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(CheckArray(L, 1).array->size()));
  return 1;
}

int ArrayToString(lua_State* L) {
  ArrayBox& a = CheckArray(L, 1);
  std::string s =
      fmt::format("{}({})", a.kind == BoxKind::List ? "HostList" : "HostArray", a.array->size());
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

// Compares the array pointers, not the contents: two separate arrays holding the same elements are
// not equal, while two boxes around one array are.
int ArrayEq(lua_State* L) {
  lua_pushboolean(L, CheckArray(L, 1).array == CheckArray(L, 2).array);
  return 1;
}

void OpenArrays(lua_State* L) {
  const luaL_Reg meta[] = {{"__index", Guarded<ArrayIndex>}, {"__newindex", Guarded<ArrayNewIndex>},
                           {"__len", Guarded<ArrayLen>},     {"__tostring", Guarded<ArrayToString>},
                           {"__eq", Guarded<ArrayEq>},       {nullptr, nullptr}};
  SetSharedMetatables(L, meta, BoxKind::Array, BoxKind::List);
}

// ---- type objects ----

std::string TypeName(TypeHandle t) {
  const TypeHook& hook = GetTypeHook();
  // The name hook may be unset, in which case each type prints under the same fallback text.
  return hook.name ? hook.name(t) : std::string("Type");
}

TypeBox& CheckType(lua_State* L, int index) {
  Box* box = ToBox(L, index);
  if (box == nullptr || box->kind != BoxKind::Type) throw std::runtime_error("type expected");
  return *static_cast<TypeBox*>(box);
}

int TypeToString(lua_State* L) {
  std::string s = TypeName(CheckType(L, 1).type);
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

// Compares handles, so separate boxes made for one type are equal.
int TypeEq(lua_State* L) {
  lua_pushboolean(L, CheckType(L, 1).type == CheckType(L, 2).type);
  return 1;
}

int TypeIndex(lua_State* L) {
  TypeBox& t = CheckType(L, 1);
  std::string_view key = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
  if (key != "Name") return 0;
  std::string s = TypeName(t.type);
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

int GetTypeByName(lua_State* L) {
  const TypeHook& hook = GetTypeHook();
  std::string_view name = luaL_checkstring(L, 1);
  // With no find hook the handle is null and goes through the same PushValue call as a lookup
  // result; no error is raised here.
  TypeHandle t = hook.find ? hook.find(name) : nullptr;
  PushValue(L, Value::Type(t));
  return 1;
}

void OpenTypes(lua_State* L) {
  lua_newtable(L);
  lua_pushcfunction(L, Guarded<TypeToString>);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, Guarded<TypeEq>);
  lua_setfield(L, -2, "__eq");
  lua_pushcfunction(L, Guarded<TypeIndex>);
  lua_setfield(L, -2, "__index");
  SetKindMetatable(L, BoxKind::Type);
}

// ---- math values ----

using K = Value::Kind;

int Components(K k) {
  switch (k) {
    case K::Vector2: return 2;
    case K::Vector3: return 3;
    // Covers Vector4, Quaternion and Color. A new kind with fewer components needs its own case,
    // or scripts could reach its unused slots.
    default: return 4;
  }
}

MathBox& CheckMath(lua_State* L, int index) {
  Box* box = ToBox(L, index);
  if (box == nullptr || box->kind != BoxKind::Math) {
    throw std::runtime_error(fmt::format("math value expected, got {}", luaL_typename(L, index)));
  }
  return *static_cast<MathBox*>(box);
}

// Component index of a field name, or -1.
int FieldIndex(K k, std::string_view key) {
  static constexpr std::string_view xyzw[] = {"x", "y", "z", "w"};
  static constexpr std::string_view rgba[] = {"r", "g", "b", "a"};
  // Colors answer to r, g, b, a only and the other kinds to x, y, z, w only. The loop stops at the
  // component count, so z on a Vector2 gives -1 and the callers raise an error.
  const std::string_view* names = k == K::Color ? rgba : xyzw;
  for (int i = 0; i < Components(k); ++i) {
    if (names[i] == key) return i;
  }
  return -1;
}

void PushMath(lua_State* L, K k, Value::Floats f) { PushValue(L, Value::Math(k, f)); }

int MathIndex(lua_State* L) {
  MathBox& m = CheckMath(L, 1);
  std::string_view key = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
  int i = FieldIndex(m.mathKind, key);
  if (i < 0)
    throw std::runtime_error(fmt::format("{} has no field '{}'", Value::KindName(m.mathKind), key));
  lua_pushnumber(L, m.v[static_cast<std::size_t>(i)]);
  return 1;
}

// Writes into the box itself. Lua variables refer to userdata rather than copy it, so after b = a,
// setting b.x changes a.x as well. The arithmetic metamethods push new values instead.
int MathNewIndex(lua_State* L) {
  MathBox& m = CheckMath(L, 1);
  std::string_view key = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
  int i = FieldIndex(m.mathKind, key);
  if (i < 0 || lua_type(L, 3) != LUA_TNUMBER) {
    throw std::runtime_error(fmt::format("cannot set {}.{}", Value::KindName(m.mathKind), key));
  }
  m.v[static_cast<std::size_t>(i)] = static_cast<float>(lua_tonumber(L, 3));
  return 0;
}

// Works on all four slots whatever the kind; MathNew leaves the ones a kind does not use at 0, and
// they stay 0 through sums. Nothing is clamped, so two colors with alpha 1 add up to alpha 2.
Value::Floats Combine(const Value::Floats& a, const Value::Floats& b, float sign) {
  return {a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2], a[3] + sign * b[3]};
}

template <int sign>
int MathAddSub(lua_State* L) {
  MathBox& a = CheckMath(L, 1);
  MathBox& b = CheckMath(L, 2);
  if (a.mathKind != b.mathKind || a.mathKind == K::Quaternion) {
    throw std::runtime_error(fmt::format("cannot combine {} and {}", Value::KindName(a.mathKind),
                                         Value::KindName(b.mathKind)));
  }
  PushMath(L, a.mathKind, Combine(a.v, b.v, static_cast<float>(sign)));
  return 1;
}

Value::Floats Scale(const Value::Floats& a, float s) {
  return {a[0] * s, a[1] * s, a[2] * s, a[3] * s};
}

// Hamilton product with the components stored as x, y, z, w. It is not commutative: rotating by a
// * b applies b first and then a.
Value::Floats QuatMul(const Value::Floats& a, const Value::Floats& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
          a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// Computes q * v * conj(q) with v as a quaternion of w = 0. A quarter turn about z, (0, 0, 0.7071,
// 0.7071), takes (1, 0, 0) to (0, 1, 0). q is expected to have length 1 and is not normalized
// here; length 2 would scale the result by 4.
Value::Floats Rotate(const Value::Floats& q, const Value::Floats& v) {
  Value::Floats p{v[0], v[1], v[2], 0};
  Value::Floats conj{-q[0], -q[1], -q[2], q[3]};
  Value::Floats r = QuatMul(QuatMul(q, p), conj);
  // Rounding can leave a small remainder in w. MathEq compares all four slots, so the remainder
  // would make vectors with the same x, y and z unequal.
  r[3] = 0;
  return r;
}

int MathMul(lua_State* L) {
  if (lua_type(L, 1) == LUA_TNUMBER) {
    MathBox& b = CheckMath(L, 2);
    PushMath(L, b.mathKind, Scale(b.v, static_cast<float>(lua_tonumber(L, 1))));
    return 1;
  }
  MathBox& a = CheckMath(L, 1);
  if (lua_type(L, 2) == LUA_TNUMBER) {
    if (a.mathKind == K::Quaternion) throw std::runtime_error("cannot scale a Quaternion");
    PushMath(L, a.mathKind, Scale(a.v, static_cast<float>(lua_tonumber(L, 2))));
    return 1;
  }
  MathBox& b = CheckMath(L, 2);
  if (a.mathKind == K::Quaternion && b.mathKind == K::Quaternion) {
    PushMath(L, K::Quaternion, QuatMul(a.v, b.v));
  } else if (a.mathKind == K::Quaternion && b.mathKind == K::Vector3) {
    PushMath(L, K::Vector3, Rotate(a.v, b.v));
  } else if (a.mathKind == K::Color && b.mathKind == K::Color) {
    PushMath(L, K::Color, {a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]});
  } else {
    throw std::runtime_error(fmt::format("cannot multiply {} by {}", Value::KindName(a.mathKind),
                                         Value::KindName(b.mathKind)));
  }
  return 1;
}

int MathDiv(lua_State* L) {
  MathBox& a = CheckMath(L, 1);
  if (lua_type(L, 2) != LUA_TNUMBER || a.mathKind == K::Quaternion) {
    throw std::runtime_error(fmt::format("cannot divide {}", Value::KindName(a.mathKind)));
  }
  // Dividing by 0 raises no error. With IEEE floats the factor is infinite, so Vector2(1, 0) / 0
  // has the components inf and nan.
  PushMath(L, a.mathKind, Scale(a.v, 1.0f / static_cast<float>(lua_tonumber(L, 2))));
  return 1;
}

int MathUnm(lua_State* L) {
  MathBox& a = CheckMath(L, 1);
  if (a.mathKind == K::Quaternion || a.mathKind == K::Color) {
    throw std::runtime_error(fmt::format("cannot negate {}", Value::KindName(a.mathKind)));
  }
  // Unused slots turn from 0 into -0, which still compares equal in MathEq.
  PushMath(L, a.mathKind, Scale(a.v, -1.0f));
  return 1;
}

// Exact comparison by value with no tolerance, so results reached by different calculations may
// differ in the last bit. Different kinds are unequal rather than an error.
int MathEq(lua_State* L) {
  MathBox& a = CheckMath(L, 1);
  MathBox& b = CheckMath(L, 2);
  lua_pushboolean(L, a.mathKind == b.mathKind && a.v == b.v);
  return 1;
}

int MathToString(lua_State* L) {
  MathBox& a = CheckMath(L, 1);
  std::string s = Value::KindName(a.mathKind);
  s += "(";
  for (int i = 0; i < Components(a.mathKind); ++i) {
    if (i > 0) s += ", ";
    // Two decimals are for reading only: 0.001 and 0.002 both print as 0.00 although they are not
    // equal.
    s += fmt::format("{:.2f}", a.v[static_cast<std::size_t>(i)]);
  }
  s += ")";
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

// Vector3.New(x, y, z) and Vector3(x, y, z); missing components are 0 (Color's alpha 1).
template <K kind>
int MathNew(lua_State* L) {
  int first = lua_istable(L, 1) ? 2 : 1;  // called through __call: the class table comes first
  // With no arguments a Quaternion is therefore (0, 0, 0, 1), the identity rotation, and Color(1,
  // 0, 0) is opaque red.
  Value::Floats f{0, 0, 0, kind == K::Color || kind == K::Quaternion ? 1.0f : 0.0f};
  for (int i = 0; i < Components(kind); ++i) {
    // Tested for each component, so a nil in the middle keeps its default: Vector3.New(1, nil, 3)
    // gives (1, 0, 3). Arguments past the last component are ignored.
    if (!lua_isnoneornil(L, first + i)) {
      if (lua_type(L, first + i) != LUA_TNUMBER) throw std::runtime_error("number expected");
      f[static_cast<std::size_t>(i)] = static_cast<float>(lua_tonumber(L, first + i));
    }
  }
  PushMath(L, kind, f);
  return 1;
}

template <K kind>
void OpenMathClass(lua_State* L, const char* name) {
  lua_newtable(L);
  lua_pushcfunction(L, Guarded<MathNew<kind>>);
  lua_setfield(L, -2, "New");
  // This second table becomes the metatable of the class table below it. setmetatable pops it,
  // which leaves the class table on top for setglobal.
  lua_newtable(L);
  lua_pushcfunction(L, Guarded<MathNew<kind>>);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  lua_setglobal(L, name);
}

void OpenMath(lua_State* L) {
  const luaL_Reg meta[] = {
      {"__index", Guarded<MathIndex>},       {"__newindex", Guarded<MathNewIndex>},
      {"__add", Guarded<MathAddSub<1>>},     {"__sub", Guarded<MathAddSub<-1>>},
      {"__mul", Guarded<MathMul>},           {"__div", Guarded<MathDiv>},
      {"__unm", Guarded<MathUnm>},           {"__eq", Guarded<MathEq>},
      {"__tostring", Guarded<MathToString>}, {nullptr, nullptr}};
  lua_newtable(L);
  luaL_register(L, nullptr, meta);
  SetKindMetatable(L, BoxKind::Math);
  OpenMathClass<K::Vector2>(L, "Vector2");
  OpenMathClass<K::Vector3>(L, "Vector3");
  OpenMathClass<K::Vector4>(L, "Vector4");
  OpenMathClass<K::Quaternion>(L, "Quaternion");
  OpenMathClass<K::Color>(L, "Color");
}

// ---- engine objects and instances without a bound class ----

int ObjectToString(lua_State* L) {
  Box* box = ToBox(L, 1);
  std::string s = "object";
  if (box != nullptr && box->kind == BoxKind::Object) {
    // A box can outlive its engine object, so the reference is resolved at each call and a
    // destroyed object prints a text instead of being dereferenced.
    Object* o = static_cast<ObjectBox*>(box)->ref.GetOrNull();
    s = o == nullptr ? "null (destroyed object)" : fmt::format("{} ({})", o->Name(), o->TypeName());
  }
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

}  // namespace

// Engine objects compare by identity, so two boxes of one object are ==.
int ObjectEq(lua_State* L) {
  Box* a = ToBox(L, 1);
  Box* b = ToBox(L, 2);
  bool eq = false;
  // Values that are not boxes, boxes of different kinds and kinds other than the two below compare
  // as false without an error.
  if (a != nullptr && b != nullptr && a->kind == b->kind) {
    if (a->kind == BoxKind::Object) {
      eq = static_cast<ObjectBox*>(a)->ref == static_cast<ObjectBox*>(b)->ref;
    } else if (a->kind == BoxKind::Instance) {
      eq = static_cast<InstanceBox*>(a)->handle == static_cast<InstanceBox*>(b)->handle;
    }
  }
  lua_pushboolean(L, eq);
  return 1;
}

// Sets up a Lua state with a metatable for each box kind handled here and the script globals.
// setglobal replaces what a name held before, so additions to the vorta table have to come after
// this call.
void OpenBuiltinTypes(lua_State* L) {
  OpenWideIntegers(L);
  OpenArrays(L);
  OpenTypes(L);
  OpenMath(L);
  lua_newtable(L);
  lua_pushcfunction(L, Guarded<ObjectToString>);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, Guarded<ObjectEq>);
  lua_setfield(L, -2, "__eq");
  SetKindMetatable(L, BoxKind::Object);
  // Instances get equality by handle but no __tostring from here, unlike engine objects.
  lua_newtable(L);
  lua_pushcfunction(L, Guarded<ObjectEq>);
  lua_setfield(L, -2, "__eq");
  SetKindMetatable(L, BoxKind::Instance);
  lua_newtable(L);
  SetKindMetatable(L, BoxKind::Callable);
  lua_newtable(L);
  lua_pushcfunction(L, Guarded<GetTypeByName>);
  lua_setfield(L, -2, "GetType");
  lua_setglobal(L, "vorta");
}

}  // namespace vorta::lua
