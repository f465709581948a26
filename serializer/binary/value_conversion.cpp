#include "serializer/binary/value_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/text/date_time.h"
#include "engine/types/errors.h"
#include "engine/types/type_registry.h"

namespace artifact::serializer {

namespace {

enum class Code { Bool, Char, I8, U8, I16, U16, I32, U32, I64, U64, F32, F64, Text, Date, Other };

Code CodeOf(const vorta::Type* type) {
  if (!type) return Code::Other;
  // An enumeration takes the code of its underlying integer, so an int32-based one is later read
  // and written through an int32_t pointer.
  if (type->IsEnum()) type = type->UnderlyingType();
  auto& r = type->Registry();
  using B = vorta::BuiltIn;
  static constexpr std::pair<B, Code> kCodes[] = {
      {B::Boolean, Code::Bool}, {B::Char, Code::Char},  {B::SByte, Code::I8},
      {B::Byte, Code::U8},      {B::Int16, Code::I16},  {B::UInt16, Code::U16},
      {B::Int32, Code::I32},    {B::UInt32, Code::U32}, {B::Int64, Code::I64},
      {B::UInt64, Code::U64},   {B::Single, Code::F32}, {B::Double, Code::F64},
      {B::String, Code::Text}};
  for (const auto& [which, code] : kCodes) {
    if (r.BuiltInType(which) == type) return code;
  }
  if (type->CppType() == std::type_index(typeid(vorta::DateTime))) return Code::Date;
  return Code::Other;
}

// A number on its way between types.
struct Number {
  // Says which of s, u and d holds the value. After a text parse the others may keep part of it:
  // "12.5" leaves 12 in s and 12.5 in d.
  enum Kind { Signed, Unsigned, Floating } kind = Signed;
  int64_t s = 0;
  uint64_t u = 0;
  double d = 0;
};

[[noreturn]] void CannotConvert(const vorta::Type* from, const vorta::Type* to) {
  throw vorta::InvalidCastError("cannot convert " + from->QualifiedName() + " to " +
                                to->QualifiedName());
}

Number ParseNumber(const std::string& text, const vorta::Type* from, const vorta::Type* to) {
  Number n;
  const char* first = text.data();
  const char* last = first + text.size();
  // The order of attempts picks the narrowest exact form, and each must consume the whole text.
  // "42" is Signed, "9223372036854775808" overflows int64 and becomes Unsigned, "1.5" stops at the
  // point and ends as Floating. from_chars skips no spaces and takes no leading plus, so " 5" and
  // "+5" are refused.
  if (auto [p, ec] = std::from_chars(first, last, n.s); ec == std::errc() && p == last) return n;
  if (auto [p, ec] = std::from_chars(first, last, n.u); ec == std::errc() && p == last) {
    n.kind = Number::Unsigned;
    return n;
  }
  if (auto [p, ec] = std::from_chars(first, last, n.d); ec == std::errc() && p == last) {
    n.kind = Number::Floating;
    return n;
  }
  if (text == "True" || text == "true") return n.s = 1, n;
  // No digits matched, so s is still 0, which stands for false.
  if (text == "False" || text == "false") return n;
  CannotConvert(from, to);
}

Number Read(const vorta::Boxed& value, Code code, const vorta::Type* to) {
  const void* a = value.Address();
  Number n;
  auto sig = [&](int64_t v) { n.s = v; };
  switch (code) {
    case Code::Bool: sig(*static_cast<const bool*>(a) ? 1 : 0); break;
    case Code::Char: sig(*static_cast<const char16_t*>(a)); break;
    case Code::I8: sig(*static_cast<const int8_t*>(a)); break;
    case Code::U8: sig(*static_cast<const uint8_t*>(a)); break;
    case Code::I16: sig(*static_cast<const int16_t*>(a)); break;
    case Code::U16: sig(*static_cast<const uint16_t*>(a)); break;
    case Code::I32: sig(*static_cast<const int32_t*>(a)); break;
    case Code::U32: sig(*static_cast<const uint32_t*>(a)); break;
    case Code::I64: sig(*static_cast<const int64_t*>(a)); break;
    case Code::U64:
      // Only uint64 needs its own kind; the other integer types fit int64 without loss.
      n.kind = Number::Unsigned;
      n.u = *static_cast<const uint64_t*>(a);
      break;
    case Code::F32:
      n.kind = Number::Floating;
      n.d = *static_cast<const float*>(a);
      break;
    case Code::F64:
      n.kind = Number::Floating;
      n.d = *static_cast<const double*>(a);
      break;
    case Code::Text: return ParseNumber(*static_cast<const std::string*>(a), value.GetType(), to);
    default: CannotConvert(value.GetType(), to);
  }
  return n;
}

[[noreturn]] void OutOfRange(const vorta::Type* to) {
  throw vorta::OverflowError("value out of the range of " + to->QualifiedName());
}

// The number as an integer of range [lo, hi] (hi above INT64_MAX only for uint64).
template <class T>
T ToInteger(const Number& n, const vorta::Type* to) {
  using L = std::numeric_limits<T>;
  if (n.kind == Number::Floating) {
    // Rounding comes before the range check: for uint8, 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and is refused. L::digits leaves out the sign bit, so the exclusive upper bound
    // is 128 for int8 and 256 for uint8.
    const double r = std::nearbyint(n.d);
    // Both bounds are exact in a double except the upper one of 64-bit types, hence ">=".
    if (!std::isfinite(r) || r < double(L::min()) || r >= std::ldexp(1.0, L::digits)) {
      OutOfRange(to);
    }
    return T(r);
  }
  if (n.kind == Number::Unsigned) {
    if (n.u > uint64_t(L::max())) OutOfRange(to);
    return T(n.u);
  }
  if constexpr (std::is_signed_v<T>) {
    if (n.s < int64_t(L::min()) || n.s > int64_t(L::max())) OutOfRange(to);
  } else {
    // The sign is tested first because the cast would turn -1 into the largest uint64, which
    // passes as in range for T = uint64_t.
    if (n.s < 0 || uint64_t(n.s) > uint64_t(L::max())) OutOfRange(to);
  }
  return T(n.s);
}

// Integers beyond 2^53 may round to a neighbouring double: 9007199254740993 becomes
// 9007199254740992.
double ToDouble(const Number& n) {
  switch (n.kind) {
    case Number::Floating: return n.d;
    case Number::Unsigned: return double(n.u);
    default: return double(n.s);
  }
}

std::string ToText(const Number& n, Code from) {
  if (from == Code::Bool) return n.s ? "True" : "False";
  if (n.kind == Number::Unsigned) return std::to_string(n.u);
  if (n.kind == Number::Signed) return std::to_string(n.s);
  char buffer[32];
  // A float source is narrowed back before formatting, so 0.1f prints as "0.1" and not as the
  // longer digits of its double value.
  auto [p, ec] = from == Code::F32 ? std::to_chars(buffer, buffer + sizeof buffer, float(n.d))
                                   : std::to_chars(buffer, buffer + sizeof buffer, n.d);
  return std::string(buffer, p);
}

}  // namespace

// A true result concerns the type alone. ConvertValue can still refuse the pair or the value, as
// it does for DateTime to text.
bool IsConvertible(const vorta::Type* type) {
  if (!type) return false;
  if (type->IsPrimitive() || type->IsEnum()) return true;
  const Code code = CodeOf(type);
  return code == Code::Text || code == Code::Date;
}

vorta::Boxed ConvertValue(const vorta::Boxed& value, const vorta::Type* target) {
  const vorta::Type* from = value.GetType();
  if (!from) throw vorta::NullReferenceError("missing value");
  // This is the one way through for DateTime, since the checks below refuse it in any pair of
  // different types.
  if (from == target) return value;
  const Code source = CodeOf(from);
  const Code code = CodeOf(target);
  if (source == Code::Other || code == Code::Other || source == Code::Date || code == Code::Date) {
    CannotConvert(from, target);
  }
  // A UTF-16 unit converts to and from integers only, although a Number could carry it to a bool
  // or a float as well.
  if ((source == Code::Char && (code == Code::Bool || code == Code::F32 || code == Code::F64)) ||
      (code == Code::Char &&
       (source == Code::Bool || source == Code::F32 || source == Code::F64))) {
    CannotConvert(from, target);
  }
  if (code == Code::Text) {
    // The reverse direction is open but parses a number: the text "65" gives the unit 65, while
    // "A" is an error.
    if (source == Code::Char) {
      throw vorta::InvalidCastError("cannot convert a UTF-16 unit to text");
    }
    vorta::Boxed out = target->Create();
    *static_cast<std::string*>(out.Address()) = ToText(Read(value, source, target), source);
    return out;
  }
  // Reading first means that text that fails to parse throws before a target object is created.
  const Number n = Read(value, source, target);
  if (!target->CanCreate()) CannotConvert(from, target);
  vorta::Boxed out = target->Create();
  void* a = out.Address();
  switch (code) {
    // Nonzero is true without rounding, so 0.5 is true, and so is NaN.
    case Code::Bool:
      *static_cast<bool*>(a) = n.kind == Number::Floating ? n.d != 0 : (n.s != 0 || n.u != 0);
      break;
    case Code::Char: *static_cast<char16_t*>(a) = ToInteger<char16_t>(n, target); break;
    case Code::I8: *static_cast<int8_t*>(a) = ToInteger<int8_t>(n, target); break;
    case Code::U8: *static_cast<uint8_t*>(a) = ToInteger<uint8_t>(n, target); break;
    case Code::I16: *static_cast<int16_t*>(a) = ToInteger<int16_t>(n, target); break;
    case Code::U16: *static_cast<uint16_t*>(a) = ToInteger<uint16_t>(n, target); break;
    case Code::I32: *static_cast<int32_t*>(a) = ToInteger<int32_t>(n, target); break;
    case Code::U32: *static_cast<uint32_t*>(a) = ToInteger<uint32_t>(n, target); break;
    case Code::I64: *static_cast<int64_t*>(a) = ToInteger<int64_t>(n, target); break;
    case Code::U64: *static_cast<uint64_t*>(a) = ToInteger<uint64_t>(n, target); break;
    case Code::F32: {
      const double d = ToDouble(n);
      // Infinity and NaN exist in float and pass through. A finite 1e39 must be stopped here,
      // because casting a double outside float's range is undefined.
      if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max())) {
        OutOfRange(target);
      }
      *static_cast<float*>(a) = float(d);
      break;
    }
    case Code::F64: *static_cast<double*>(a) = ToDouble(n); break;
    default: CannotConvert(from, target);
  }
  return out;
}

}  // namespace artifact::serializer
