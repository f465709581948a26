// vorta::lua::Value: a host value on its way into or out of Lua.
//
// Conversion table (host -> Lua, Lua -> host):
//
//   Value kind   host form                      in Lua                        back to host
//   ----------   ----------------------------   ---------------------------   ----------------
//   Nil          (none)                         nil                           Nil
//   Boolean      bool                           boolean                       Boolean
//   Integer      int64 (host 8..32-bit ints)    number                        Number (*)
//   Int64        int64 (host 64-bit signed)     boxed Int64 userdata          Int64
//   UInt64       uint64 (host 64-bit unsigned)  boxed UInt64 userdata         UInt64
//   Number       double (and float)             number                        Number
//   Text         UTF-8 std::string              string                        Text
//   Bytes        byte string                    string (same bytes)           Text (**)
//   Object       vorta::Ref<vorta::Object>      object userdata holding Ref   Object; Nil when
//                                                                             the object is dead
//   Instance     std::shared_ptr of a bound     instance userdata             Instance
//                plain class
//   Function     LuaFunction                    the referenced function       Function
//   Table        LuaTable                       the referenced table          Table
//   Array        shared host array              array userdata, by reference  Array
//   List         shared host list               list userdata, by reference   List
//   Type         engine type registry entry     type userdata                 Type
//   Vector2/3/4, vorta math types               math userdata, by value       same kind
//   Quaternion,
//   Color
//
//   (*)  A plain Lua number always comes back as Number. Overload resolution offers it to a
//        double parameter before an integer one; an integer parameter truncates toward zero.
//   (**) Lua strings carry bytes; a bound parameter of a byte type takes them unchanged.
//
// Host arrays and lists are indexed from 0 in Lua, as on the host: `a[0]`, `a.Length` (`#a`
// too) for arrays; `l[0]`, `l.Count`, `l:Add(v)`, `l:Clear()` for lists. Writing `a[i]` changes
// the shared array. Boxed 64-bit integers offer + - * / % and unary - (with each other and with
// plain numbers, which are truncated toward zero; the result is UInt64 when either side is),
// == < <= between boxes (Lua 5.1 rules: a box never equals a plain number and cannot be ordered
// against one), tostring and `:ToNumber()`; `Int64.New(n)`/`UInt64.New(n)` make them from a
// number or a decimal string.
//
// "First result converted to an array" (ToArray): a host array stays as it is; a Lua table
// becomes its sequence 1..#t with each element converted; nil becomes null (no array); any
// other value becomes a one-element array.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "engine/core/object.h"
#include "engine/lua/ref.h"

namespace vorta::lua {

class Value;
using HostArray = std::vector<Value>;
using HostArrayPtr = std::shared_ptr<HostArray>;

// Opaque handle of an entry in the engine's type registry (engine/types). See type_hook.h.
using TypeHandle = const void*;

// A bound plain (non-engine-object) class instance, shared with Lua.
struct InstanceHandle {
  InstanceHandle() = default;
  InstanceHandle(std::shared_ptr<void> p, std::type_index t) : ptr(std::move(p)), type(t) {}
  std::shared_ptr<void> ptr;
  std::type_index type = typeid(void);
  bool operator==(const InstanceHandle& o) const { return ptr == o.ptr; }
};

class Value {
 public:
  enum class Kind : std::uint8_t {
    Nil,
    Boolean,
    Integer,
    Int64,
    UInt64,
    Number,
    Text,
    Bytes,
    Object,
    Instance,
    Function,
    Table,
    Array,
    List,
    Type,
    Vector2,
    Vector3,
    Vector4,
    Quaternion,
    Color
  };
  using Floats = std::array<float, 4>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Boolean), data_(b) {}
  Value(int i) : kind_(Kind::Integer), data_(std::int64_t{i}) {}
  Value(unsigned i) : kind_(Kind::Integer), data_(std::int64_t{i}) {}
  Value(float d) : kind_(Kind::Number), data_(double{d}) {}
  Value(double d) : kind_(Kind::Number), data_(d) {}
  Value(const char* s) : kind_(Kind::Text), data_(std::string(s)) {}
  Value(std::string s) : kind_(Kind::Text), data_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::Text), data_(std::string(s)) {}
  Value(Ref<Object> o);
  Value(LuaFunction f) : kind_(Kind::Function), data_(std::move(f)) {}
  Value(LuaTable t) : kind_(Kind::Table), data_(std::move(t)) {}
  Value(HostArray a) : kind_(Kind::Array), data_(std::make_shared<HostArray>(std::move(a))) {}
  Value(InstanceHandle h) : kind_(Kind::Instance), data_(std::move(h)) {}

  static Value Integer(std::int64_t i) { return Value(Kind::Integer, i); }
  static Value Int64(std::int64_t i) { return Value(Kind::Int64, i); }
  static Value UInt64(std::uint64_t i) { return Value(Kind::UInt64, i); }
  static Value Bytes(std::string b) { return Value(Kind::Bytes, std::move(b)); }
  static Value Array(HostArrayPtr a) { return Value(Kind::Array, std::move(a)); }
  static Value List(HostArrayPtr l) { return Value(Kind::List, std::move(l)); }
  static Value Type(TypeHandle t) { return Value(Kind::Type, t); }
  // kind is one of Vector2, Vector3, Vector4, Quaternion, Color; unused components are 0.
  static Value Math(Kind kind, Floats f) { return Value(kind, f); }

  Kind kind() const { return kind_; }
  bool IsNil() const { return kind_ == Kind::Nil; }
  bool IsNumeric() const {
    return kind_ == Kind::Integer || kind_ == Kind::Int64 || kind_ == Kind::UInt64 ||
           kind_ == Kind::Number;
  }
  bool IsText() const { return kind_ == Kind::Text || kind_ == Kind::Bytes; }
  bool IsArrayLike() const { return kind_ == Kind::Array || kind_ == Kind::List; }
  bool IsMath() const { return kind_ >= Kind::Vector2; }

  // Lua truthiness: everything but nil and false.
  // Lua's rule: only nil and false are false.
  bool Truthy() const { return !(kind_ == Kind::Nil || (kind_ == Kind::Boolean && !AsBool())); }
  bool AsBool() const { return kind_ == Kind::Boolean && std::get<bool>(data_); }
  // Numeric reads convert between the numeric kinds (toward zero into integers); 0 otherwise.
  double AsNumber() const;
  std::int64_t AsInteger() const;
  std::uint64_t AsUInteger() const;
  // Text and Bytes; "" otherwise.
  const std::string& AsText() const;
  Ref<Object> AsObject() const;
  const InstanceHandle& AsInstance() const;
  LuaFunction AsFunction() const;
  LuaTable AsTable() const;
  // Array and List; null otherwise.
  HostArrayPtr AsArray() const;
  TypeHandle AsType() const;
  Floats AsFloats() const;

  // Plain equality: same kind and same content (references by referenced value, arrays and
  // lists by identity, numbers of different kinds by numeric value).
  bool operator==(const Value& o) const;

  // Short description for logs and error texts, e.g. "number 3", "text \"a\"".
  std::string Describe() const;
  static const char* KindName(Kind k);

 private:
  template <typename T>
  Value(Kind k, T v) : kind_(k), data_(std::move(v)) {}

  Kind kind_ = Kind::Nil;
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Ref<Object>,
               InstanceHandle, LuaFunction, LuaTable, HostArrayPtr, TypeHandle, Floats>
      data_;
};

// The first result converted to an array (see the table above). nullopt stands for null.
std::optional<HostArray> ToArray(const Value& v);

}  // namespace vorta::lua

namespace vorta::lua {

template <typename... Args>
std::vector<Value> LuaFunction::operator()(const Args&... args) const {
  if constexpr (sizeof...(Args) == 0) {
    return Call({});
  } else {
    const Value values[] = {Value(args)...};
    return Call(values);
  }
}

template <typename... Args>
Value LuaFunction::Invoke(const Args&... args) const {
  std::vector<Value> r = (*this)(args...);
  return r.empty() ? Value() : std::move(r.front());
}

}  // namespace vorta::lua
