// Convert<T>: how a host type crosses the Lua stack, for the binder and the delegate factory.
//
//   static int  Score(L, i)  how well stack slot i fits T: 0 no, 1 convertible, 2 exact
//   static T    Get(L, i)    the host value (throws std::runtime_error when it does not fit)
//   static void Push(L, v)
//
// Get also takes a numeric string where a number is wanted, as Lua's own library functions do;
// Score does not, so overload choice goes by the Lua type.
//
// Supported: bool; 8- to 32-bit integers and enums (Lua numbers, truncated toward zero and
// clamped to the type's range); int64_t and uint64_t (boxed, a plain number converts); float
// and double (an exact fit for a Lua number, so a number picks a double overload over an
// integer one); std::string, std::string_view (valid during the call); Value (anything, as a
// last resort); HostArray (a host array or list, a table's sequence, nil as empty);
// HostArrayPtr (shared array, by reference); HostList (shared list, by reference); Rest
// (trailing arguments, binder only); LuaFunction, LuaTable (nil as absent); engine objects as
// T* and Ref<T> (nil and destroyed objects as null) and, for shared ones such as operations,
// as std::shared_ptr<T> (Lua then co-owns the object); std::shared_ptr<T> of a bound plain class;
// the math types; std::vector<T> of any of these (as a host array).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <lua.hpp>

#include "engine/core/math/color.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector.h"
#include "engine/lua/stack.h"

namespace vorta::lua {

// Trailing arguments of a bound function, collected into one host array.
class Rest {
 public:
  Rest() = default;
  explicit Rest(HostArray v) : values(std::move(v)) {}
  HostArray values;
};

// A host list shared with Lua by reference (Add, Clear, Count, index access from Lua).
class HostList {
 public:
  HostList() : items(std::make_shared<HostArray>()) {}
  explicit HostList(HostArrayPtr p) : items(std::move(p)) {}
  HostArrayPtr items;
};

std::string TypeMismatch(lua_State* L, int index, std::string_view expected);
Box* BoxOfKind(lua_State* L, int index, BoxKind kind);

template <typename T, typename Enable = void>
struct Convert;

template <>
struct Convert<bool> {
  static int Score(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN ? 2 : 0; }
  static bool Get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TBOOLEAN) throw std::runtime_error(TypeMismatch(L, i, "boolean"));
    return lua_toboolean(L, i) != 0;
  }
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};

// Number of a numeric slot: plain number or boxed 64-bit integer. False when neither.
bool NumberOf(lua_State* L, int i, double& out);

template <typename T>
struct Convert<
    T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) < 8) ||
                        std::is_enum_v<T>>> {
  using I = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                        std::type_identity<T>>::type;
  static int Score(lua_State* L, int i) {
    double d;
    return NumberOf(L, i, d) ? 1 : 0;
  }
  static T Get(lua_State* L, int i) {
    double d = lua_tonumber(L, i);  // the common case in one call
    if (d == 0 && lua_type(L, i) != LUA_TNUMBER && !NumberOf(L, i, d)) {
      throw std::runtime_error(TypeMismatch(L, i, "number"));
    }
    if (std::isnan(d)) return static_cast<T>(0);
    d = std::trunc(d);
    d = std::clamp(d, static_cast<double>(std::numeric_limits<I>::min()),
                   static_cast<double>(std::numeric_limits<I>::max()));
    return static_cast<T>(static_cast<I>(d));
  }
  static void Push(lua_State* L, T v) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<I>(v)));
  }
};

template <typename T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && sizeof(T) == 8>> {
  static constexpr BoxKind kOwn = std::is_signed_v<T> ? BoxKind::Int64 : BoxKind::UInt64;
  static int Score(lua_State* L, int i) {
    if (BoxOfKind(L, i, kOwn)) return 2;
    double d;
    return NumberOf(L, i, d) ? 1 : 0;
  }
  static T Get(lua_State* L, int i) {
    if (Box* b = ToBox(L, i)) {
      if (b->kind == BoxKind::Int64) return static_cast<T>(static_cast<Int64Box*>(b)->value);
      if (b->kind == BoxKind::UInt64) return static_cast<T>(static_cast<UInt64Box*>(b)->value);
    }
    if (lua_type(L, i) != LUA_TNUMBER) throw std::runtime_error(TypeMismatch(L, i, "integer"));
    double d = lua_tonumber(L, i);
    if (std::isnan(d)) return 0;
    d = std::clamp(std::trunc(d), static_cast<double>(std::numeric_limits<T>::min()),
                   static_cast<double>(std::numeric_limits<T>::max()));
    if (d >= static_cast<double>(std::numeric_limits<T>::max()))
      return std::numeric_limits<T>::max();
    return static_cast<T>(d);
  }
  static void Push(lua_State* L, T v) {
    if constexpr (std::is_signed_v<T>) {
      PushInt64(L, v);
    } else {
      PushUInt64(L, v);
    }
  }
};

template <typename T>
struct Convert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static int Score(lua_State* L, int i) {
    if (lua_type(L, i) == LUA_TNUMBER) return 2;
    double d;
    return NumberOf(L, i, d) ? 1 : 0;
  }
  static T Get(lua_State* L, int i) {
    lua_Number n = lua_tonumber(L, i);  // the common case in one call
    if (n != 0 || lua_type(L, i) == LUA_TNUMBER) return static_cast<T>(n);
    double d;
    if (!NumberOf(L, i, d)) throw std::runtime_error(TypeMismatch(L, i, "number"));
    return static_cast<T>(d);
  }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <>
struct Convert<std::string> {
  static int Score(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TSTRING ? 2 : (t == LUA_TNUMBER ? 1 : 0);
  }
  static std::string Get(lua_State* L, int i) {
    if (Score(L, i) == 0) throw std::runtime_error(TypeMismatch(L, i, "string"));
    std::size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return std::string(s, n);
  }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Convert<std::string_view> {
  static int Score(lua_State* L, int i) { return Convert<std::string>::Score(L, i); }
  static std::string_view Get(lua_State* L, int i) {
    if (Score(L, i) == 0) throw std::runtime_error(TypeMismatch(L, i, "string"));
    std::size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);  // converts a number slot in place
    return std::string_view(s, n);
  }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Convert<const char*> {
  static void Push(lua_State* L, const char* v) { lua_pushstring(L, v); }
};

template <>
struct Convert<Value> {
  static int Score(lua_State*, int) { return 1; }
  static Value Get(lua_State* L, int i) { return ToValue(L, i); }
  static void Push(lua_State* L, const Value& v) { PushValue(L, v); }
};

template <>
struct Convert<HostArray> {
  static int Score(lua_State* L, int i);
  static HostArray Get(lua_State* L, int i);
  static void Push(lua_State* L, const HostArray& v) {
    PushArray(L, std::make_shared<HostArray>(v), false);
  }
};

template <>
struct Convert<HostArrayPtr> {
  static int Score(lua_State* L, int i) { return Convert<HostArray>::Score(L, i); }
  static HostArrayPtr Get(lua_State* L, int i);
  static void Push(lua_State* L, const HostArrayPtr& v) { PushArray(L, v, false); }
};

template <>
struct Convert<HostList> {
  static int Score(lua_State* L, int i) {
    return BoxOfKind(L, i, BoxKind::List) ? 2 : (lua_isnil(L, i) ? 1 : 0);
  }
  static HostList Get(lua_State* L, int i);
  static void Push(lua_State* L, const HostList& v) { PushArray(L, v.items, true); }
};

template <>
struct Convert<LuaFunction> {
  static int Score(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TFUNCTION ? 2 : (t <= LUA_TNIL ? 1 : 0);
  }
  static LuaFunction Get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t <= LUA_TNIL) return LuaFunction();
    if (t != LUA_TFUNCTION) throw std::runtime_error(TypeMismatch(L, i, "function"));
    return LuaFunction(L, i);
  }
  static void Push(lua_State* L, const LuaFunction& v) { v.PushTo(L); }
};

template <>
struct Convert<LuaTable> {
  static int Score(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TTABLE ? 2 : (t <= LUA_TNIL ? 1 : 0);
  }
  static LuaTable Get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t <= LUA_TNIL) return LuaTable();
    if (t != LUA_TTABLE) throw std::runtime_error(TypeMismatch(L, i, "table"));
    return LuaTable(L, i);
  }
  static void Push(lua_State* L, const LuaTable& v) { v.PushTo(L); }
};

// Engine objects.
template <typename T>
struct Convert<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static int Score(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return 1;
    auto* b = static_cast<ObjectBox*>(BoxOfKind(L, i, BoxKind::Object));
    if (b == nullptr) return 0;
    Object* o = b->ref.GetOrNull();
    return o == nullptr ? 1 : (dynamic_cast<T*>(o) != nullptr ? 2 : 0);
  }
  static T* Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    auto* b = static_cast<ObjectBox*>(BoxOfKind(L, i, BoxKind::Object));
    if (b == nullptr) throw std::runtime_error(TypeMismatch(L, i, T::StaticTypeName()));
    Object* o = b->ref.GetOrNull();
    if (o == nullptr) return nullptr;  // destroyed: absent
    T* t = dynamic_cast<T*>(o);
    if (t == nullptr) throw std::runtime_error(TypeMismatch(L, i, T::StaticTypeName()));
    return t;
  }
  static void Push(lua_State* L, T* v) {
    PushObject(L, Ref<Object>(static_cast<Object*>(v)), typeid(T));
  }
};

template <typename T>
struct Convert<Ref<T>> {
  static int Score(lua_State* L, int i) { return Convert<T*>::Score(L, i); }
  static Ref<T> Get(lua_State* L, int i) { return Ref<T>(Convert<T*>::Get(L, i)); }
  static void Push(lua_State* L, const Ref<T>& v) { Convert<T*>::Push(L, v.GetOrNull()); }
};

// Shared engine objects (operations, web requests): Lua co-owns what it is handed.
template <typename T>
struct Convert<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static int Score(lua_State* L, int i) { return Convert<T*>::Score(L, i); }
  static std::shared_ptr<T> Get(lua_State* L, int i) {
    T* t = Convert<T*>::Get(L, i);
    if (t == nullptr) return nullptr;
    auto* b = static_cast<ObjectBox*>(ToBox(L, i));
    if (b->keep) return std::shared_ptr<T>(b->keep, t);
    if constexpr (requires { t->shared_from_this(); }) {
      if (auto owner = t->weak_from_this().lock()) return std::shared_ptr<T>(owner, t);
    }
    throw std::runtime_error(std::string(T::StaticTypeName()) + " is not a shared object");
  }
  static void Push(lua_State* L, std::shared_ptr<T> v) {
    PushSharedObject(L, std::static_pointer_cast<Object>(std::move(v)), typeid(T));
  }
};

// Instances of bound plain classes.
template <typename T>
struct Convert<std::shared_ptr<T>,
               std::enable_if_t<!std::is_base_of_v<Object, T> && !std::is_same_v<T, HostArray>>> {
  static int Score(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return 1;
    auto* b = static_cast<InstanceBox*>(BoxOfKind(L, i, BoxKind::Instance));
    return b != nullptr && b->handle.type == typeid(T) ? 2 : 0;
  }
  static std::shared_ptr<T> Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (Score(L, i) == 0) throw std::runtime_error(TypeMismatch(L, i, "instance"));
    auto* b = static_cast<InstanceBox*>(BoxOfKind(L, i, BoxKind::Instance));
    return std::static_pointer_cast<T>(b->handle.ptr);
  }
  // By value: a caller handing over its pointer moves it into the box untouched.
  static void Push(lua_State* L, std::shared_ptr<T> v) {
    PushInstance(L,
                 InstanceHandle(std::static_pointer_cast<void>(
                                    std::const_pointer_cast<std::remove_const_t<T>>(std::move(v))),
                                typeid(T)));
  }
};

// Math types.
template <typename T, Value::Kind K>
struct ConvertMath {
  static int Score(lua_State* L, int i) {
    auto* b = static_cast<MathBox*>(BoxOfKind(L, i, BoxKind::Math));
    return b != nullptr && b->mathKind == K ? 2 : 0;
  }
  static Value::Floats Floats(lua_State* L, int i) {
    if (Score(L, i) == 0) throw std::runtime_error(TypeMismatch(L, i, Value::KindName(K)));
    return static_cast<MathBox*>(ToBox(L, i))->v;
  }
};

template <>
struct Convert<Vector2> : ConvertMath<Vector2, Value::Kind::Vector2> {
  static Vector2 Get(lua_State* L, int i) {
    auto f = Floats(L, i);
    return Vector2(f[0], f[1]);
  }
  static void Push(lua_State* L, Vector2 v) {
    PushValue(L, Value::Math(Value::Kind::Vector2, {v.x, v.y, 0, 0}));
  }
};
template <>
struct Convert<Vector3> : ConvertMath<Vector3, Value::Kind::Vector3> {
  static Vector3 Get(lua_State* L, int i) {
    auto f = Floats(L, i);
    return Vector3(f[0], f[1], f[2]);
  }
  static void Push(lua_State* L, Vector3 v) {
    PushValue(L, Value::Math(Value::Kind::Vector3, {v.x, v.y, v.z, 0}));
  }
};
template <>
struct Convert<Vector4> : ConvertMath<Vector4, Value::Kind::Vector4> {
  static Vector4 Get(lua_State* L, int i) {
    auto f = Floats(L, i);
    return Vector4(f[0], f[1], f[2], f[3]);
  }
  static void Push(lua_State* L, Vector4 v) {
    PushValue(L, Value::Math(Value::Kind::Vector4, {v.x, v.y, v.z, v.w}));
  }
};
template <>
struct Convert<Quaternion> : ConvertMath<Quaternion, Value::Kind::Quaternion> {
  static Quaternion Get(lua_State* L, int i) {
    auto f = Floats(L, i);
    return Quaternion(f[0], f[1], f[2], f[3]);
  }
  static void Push(lua_State* L, Quaternion v) {
    PushValue(L, Value::Math(Value::Kind::Quaternion, {v.x, v.y, v.z, v.w}));
  }
};
template <>
struct Convert<Color> : ConvertMath<Color, Value::Kind::Color> {
  static Color Get(lua_State* L, int i) {
    auto f = Floats(L, i);
    return Color(f[0], f[1], f[2], f[3]);
  }
  static void Push(lua_State* L, Color v) {
    PushValue(L, Value::Math(Value::Kind::Color, {v.r, v.g, v.b, v.a}));
  }
};

// Arrays of any convertible type cross as host arrays.
template <typename T>
struct Convert<std::vector<T>, std::enable_if_t<!std::is_same_v<T, Value>>> {
  static int Score(lua_State* L, int i) { return Convert<HostArray>::Score(L, i); }
  static std::vector<T> Get(lua_State* L, int i) {
    HostArray values = Convert<HostArray>::Get(L, i);
    std::vector<T> out;
    out.reserve(values.size());
    luaL_checkstack(L, 2, "array conversion");
    for (const Value& v : values) {
      PushValue(L, v);
      try {
        out.push_back(Convert<T>::Get(L, -1));
      } catch (...) {
        lua_pop(L, 1);
        throw;
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static void Push(lua_State* L, const std::vector<T>& v) {
    auto array = std::make_shared<HostArray>();
    array->reserve(v.size());
    luaL_checkstack(L, 2, "array conversion");
    for (const T& e : v) {
      Convert<T>::Push(L, e);
      array->push_back(ToValue(L, -1));
      lua_pop(L, 1);
    }
    PushArray(L, std::move(array), false);
  }
};

// Type-level helpers for the binder.
template <typename P>
using Stored = std::remove_cv_t<std::remove_reference_t<P>>;

template <typename P>
using Arg = std::conditional_t<std::is_same_v<Stored<P>, const char*>, std::string, Stored<P>>;

}  // namespace vorta::lua
