/*
 * Reads a tagged value back as the C++ type a caller wants, and compares, describes and converts
 * such values. The tag in kind_ decides which alternative of data_ is valid, so each read tests
 * the tag before std::get. A read of the wrong kind yields zero, an empty value or null instead of
 * throwing. Equality, Describe and ToArray are built on these reads, so they rely on tag and
 * stored alternative agreeing.
 */
#include "engine/lua/value.h"

#include <cmath>

#include <fmt/format.h>

namespace vorta::lua {

// An empty reference leaves the defaults in place, so the value becomes Nil and not an Object
// holding nothing.
Value::Value(Ref<Object> o) {
  if (o) {
    kind_ = Kind::Object;
    data_ = std::move(o);
  }
}

double Value::AsNumber() const {
  switch (kind_) {
    case Kind::Integer:
    case Kind::Int64: return static_cast<double>(std::get<std::int64_t>(data_));
    case Kind::UInt64: return static_cast<double>(std::get<std::uint64_t>(data_));
    case Kind::Number: return std::get<double>(data_);
    default: return 0.0;
  }
}

namespace {
template <typename I>
I TruncateDouble(double d) {
  // NaN fails both range tests below, and casting it to an integer is undefined, so it is mapped
  // to 0 first.
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  // The largest int64 rounds up to 2^63 as a double, so the test must be >=: 2^63 itself is
  // clamped, and what passes fits the cast. For uint64, -5.0 has already become 0 above, and 3.9
  // becomes 3 below.
  if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(d);
}
}  // namespace

std::int64_t Value::AsInteger() const {
  switch (kind_) {
    case Kind::Integer:
    case Kind::Int64: return std::get<std::int64_t>(data_);
    // Values above the signed range wrap: UInt64 2^64-1 reads as -1.
    case Kind::UInt64: return static_cast<std::int64_t>(std::get<std::uint64_t>(data_));
    case Kind::Number: return TruncateDouble<std::int64_t>(std::get<double>(data_));
    default: return 0;
  }
}

std::uint64_t Value::AsUInteger() const {
  switch (kind_) {
    case Kind::Integer:
    case Kind::Int64: return static_cast<std::uint64_t>(std::get<std::int64_t>(data_));
    case Kind::UInt64: return std::get<std::uint64_t>(data_);
    case Kind::Number: return TruncateDouble<std::uint64_t>(std::get<double>(data_));
    default: return 0;
  }
}

const std::string& Value::AsText() const {
  // The static gives other kinds something to refer to. For text, the reference points into this
  // Value and lasts only while its content does.
  static const std::string empty;
  return IsText() ? std::get<std::string>(data_) : empty;
}

Ref<Object> Value::AsObject() const {
  return kind_ == Kind::Object ? std::get<Ref<Object>>(data_) : Ref<Object>();
}

const InstanceHandle& Value::AsInstance() const {
  static const InstanceHandle empty;
  return kind_ == Kind::Instance ? std::get<InstanceHandle>(data_) : empty;
}

LuaFunction Value::AsFunction() const {
  return kind_ == Kind::Function ? std::get<LuaFunction>(data_) : LuaFunction();
}

LuaTable Value::AsTable() const {
  return kind_ == Kind::Table ? std::get<LuaTable>(data_) : LuaTable();
}

HostArrayPtr Value::AsArray() const {
  return IsArrayLike() ? std::get<HostArrayPtr>(data_) : HostArrayPtr();
}

TypeHandle Value::AsType() const {
  return kind_ == Kind::Type ? std::get<TypeHandle>(data_) : nullptr;
}

Value::Floats Value::AsFloats() const { return IsMath() ? std::get<Floats>(data_) : Floats{}; }

bool Value::operator==(const Value& o) const {
  if (IsNumeric() && o.IsNumeric()) {
    // A Number on either side makes the comparison one of doubles, so Integer 3 equals Number 3.0
    // and NaN equals nothing. Without the sign test further down, Int64 -1 would match UInt64
    // 2^64-1, since both read the same as unsigned.
    if (kind_ == Kind::Number || o.kind_ == Kind::Number) return AsNumber() == o.AsNumber();
    if (kind_ == Kind::UInt64 || o.kind_ == Kind::UInt64) {
      // Equal only when both read the same as unsigned and neither is a negative signed.
      bool neg = (kind_ != Kind::UInt64 && AsInteger() < 0) ||
                 (o.kind_ != Kind::UInt64 && o.AsInteger() < 0);
      return !neg && AsUInteger() == o.AsUInteger();
    }
    return AsInteger() == o.AsInteger();
  }
  if (IsText() && o.IsText()) return AsText() == o.AsText();
  if (kind_ != o.kind_) return false;
  return data_ == o.data_;
}

const char* Value::KindName(Kind k) {
  // Indexed by the enum's numeric value, so the order must follow Kind exactly; a new kind needs
  // its name at the same position.
  static const char* const names[] = {"nil",      "boolean", "integer", "Int64",      "UInt64",
                                      "number",   "text",    "bytes",   "object",     "instance",
                                      "function", "table",   "array",   "list",       "type",
                                      "Vector2",  "Vector3", "Vector4", "Quaternion", "Color"};
  return names[static_cast<int>(k)];
}

std::string Value::Describe() const {
  switch (kind_) {
    case Kind::Boolean: return AsBool() ? "boolean true" : "boolean false";
    case Kind::Integer:
    case Kind::Int64: return fmt::format("{} {}", KindName(kind_), AsInteger());
    case Kind::UInt64: return fmt::format("UInt64 {}", AsUInteger());
    case Kind::Number: return fmt::format("number {}", AsNumber());
    case Kind::Text: return fmt::format("text \"{}\"", AsText());
    case Kind::Bytes: return fmt::format("bytes ({})", AsText().size());
    case Kind::Array:
    case Kind::List: return fmt::format("{} ({})", KindName(kind_), AsArray()->size());
    default: return KindName(kind_);
  }
}

std::optional<HostArray> ToArray(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil: return std::nullopt;
    case Value::Kind::Array:
    // Copies the elements, so growing or shrinking the result leaves the shared array alone.
    case Value::Kind::List: return *v.AsArray();
    case Value::Kind::Table: {
      LuaTable t = v.AsTable();
      HostArray out;
      std::size_t n = t.Length();
      out.reserve(n);
      // Lua sequences start at 1, so t[1] lands in out[0].
      for (std::size_t i = 1; i <= n; ++i) out.push_back(t.Get(static_cast<std::int64_t>(i)));
      return out;
    }
    default: return HostArray{v};
  }
}

}  // namespace vorta::lua
