#pragma once
// The composite formatter: the one way the system turns a quoted pattern and its arguments into
// text. It follows the invariant culture of engine/text/culture.h.
//
// Composite pattern: literal text with format items "{index[,alignment][:format]}".
//  - "{{" and "}}" stand for '{' and '}'; index is decimal (below 1,000,000); spaces may follow
//    the index and the alignment; alignment pads with spaces to that many UTF-16 code units,
//    on the left when positive and on the right when negative.
//  - Invalid: an unmatched '{' or '}', a non-digit index, an index without argument, an
//    empty alignment, a '{' inside the format, or a format the argument's type refuses.
//    TryFormat reports it as nullopt; Format returns the pattern unformatted.
// Arguments: null (empty text), bool ("True"/"False"), integers of each width, float, double,
// text (any format is ignored) and DateTime (date patterns, engine/text/date_time.h).
// Numeric formats:
//  - Standard: a letter and at most two digits of precision. C currency, D decimal (integers
//    only; digits are the minimum count), E scientific ("1.234560E+003", default 6), F fixed
//    (default 2), G general (fixed notation unless the exponent is below -4 or not below the
//    precision, then "1.5E+20"; by default all digits of an integer, 15 significant digits of a
//    double, 7 of a float), N grouped ("1,234.50"), P percent ("50.00 %"), R round-trip (a
//    double in 15 digits, or 17 when 15 do not read back; a float in 7 or 9; an integer in all
//    its digits), X hexadecimal (integers only, two's complement of the type's width, letter
//    case as the 'X'/'x'). Any other letter is invalid.
//  - Custom: anything else, e.g. "0.00", "#,##0.00", "#,#", "000.000", "0.0#", "00":
//    '0' digit or zero, '#' digit if any, the first '.' the decimal point, ',' between digit
//    placeholders a group separator and right before the point (or at the end) a division by
//    1000, '%' times 100, U+2030 times 1000, "E+0"/"E-0"/"E0" scientific, 'x' or "x" quoted
//    literals, '\' escapes one character, ';' separates positive, negative and zero sections.
//    Integer digits beyond the placeholders are all shown; rounding is half away from zero.
//  - NaN, infinities: "NaN", "Infinity", "-Infinity" whatever the format. A negative value
//    that rounds to zero shows no sign.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "engine/text/date_time.h"

namespace vorta::text {

class FormatArg {
 public:
  FormatArg() : value_(std::monostate{}) {}
  FormatArg(std::nullptr_t) : value_(std::monostate{}) {}
  FormatArg(bool v) : value_(v) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
      FormatArg(T v)
      : bytes_(sizeof(T)) {
    if constexpr (std::is_signed_v<T>) {
      value_ = static_cast<int64_t>(v);
    } else {
      value_ = static_cast<uint64_t>(v);
    }
  }
  FormatArg(char c) : value_(std::string(1, c)) {}
  FormatArg(float v) : value_(v) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(const char* s) : value_(s ? std::string(s) : std::string()) {}
  FormatArg(std::string_view s) : value_(std::string(s)) {}
  FormatArg(const std::string& s) : value_(s) {}
  FormatArg(std::string&& s) : value_(std::move(s)) {}
  FormatArg(const DateTime& t) : value_(t) {}

  using Value =
      std::variant<std::monostate, bool, int64_t, uint64_t, float, double, std::string, DateTime>;
  const Value& value() const { return value_; }
  int bytes() const { return bytes_; }  // width of an integer argument

 private:
  Value value_;
  int bytes_ = 8;
};

// One value with one format (empty: the general form); nullopt when the format is invalid for it.
std::optional<std::string> FormatValue(const FormatArg& value, std::string_view format);

std::optional<std::string> TryFormat(std::string_view pattern, std::span<const FormatArg> args);
// The formatted text, or the pattern itself when it is invalid for these arguments.
std::string FormatOrRaw(std::string_view pattern, std::span<const FormatArg> args);

template <typename... Args>
std::string Format(std::string_view pattern, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatOrRaw(pattern, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return FormatOrRaw(pattern, list);
  }
}

// The general text of a value (what "{0}" shows).
std::string ToText(const FormatArg& value);

}  // namespace vorta::text
