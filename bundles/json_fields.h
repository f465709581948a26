#pragma once
// Typed reading and writing of the members of the bundle runtime's JSON records (the bundle
// list, the list digest file, the configuration data).
//
// Reading takes members by name (vorta::io::FindMember: exact, then ignoring ASCII case) and is
// strict about types (vorta::io::ReadValue): no number-text conversions, integers within the
// target's range. An absent member leaves its target as it is; JSON null does too, except that
// it makes an optional target null. Date-times are ISO 8601 texts (vorta::DateTime::
// ParseIso8601). Members that are not read are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/io/json.h"
#include "engine/text/date_time.h"

namespace artifact::bundles {

using Json = vorta::io::OrderedJson;

// Reads one JSON value into a target; false when the value has another type.
bool ReadJsonValue(const Json& value, std::string& out);
bool ReadJsonValue(const Json& value, vorta::DateTime& out);
bool ReadJsonValue(const Json& value, std::vector<std::string>& out);
template <class T>
requires(std::is_arithmetic_v<T>) bool ReadJsonValue(const Json& value, T& out) {
  return vorta::io::ReadValue(value, out) != vorta::io::JsonRead::WrongType;
}
template <class E>
requires(std::is_enum_v<E>) bool ReadJsonValue(const Json& value, E& out) {
  std::underlying_type_t<E> number = static_cast<std::underlying_type_t<E>>(out);
  if (!ReadJsonValue(value, number)) return false;
  out = static_cast<E>(number);
  return true;
}
template <class T>
bool ReadJsonValue(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  T read{};
  if (!ReadJsonValue(value, read)) return false;
  out = std::move(read);
  return true;
}
// Vector-derived lists (vorta::List).
template <class L>
requires(std::is_base_of_v<std::vector<std::string>, L> &&
         !std::is_same_v<L, std::vector<std::string>>) bool ReadJsonValue(const Json& value,
                                                                          L& out) {
  return ReadJsonValue(value, static_cast<std::vector<std::string>&>(out));
}

// The members of one object, read in turn; the first member of the wrong type is remembered
// and the rest are still read.
class JsonFields {
 public:
  explicit JsonFields(const Json& object) : object_(object) {}

  template <class T>
  JsonFields& Read(std::string_view name, T& out) {
    const Json* member = vorta::io::FindMember(object_, name);
    if (member && !ReadJsonValue(*member, out) && wrong_.empty()) wrong_ = std::string(name);
    return *this;
  }

  bool Ok() const { return wrong_.empty(); }
  // "member <name> has the wrong type", or empty.
  std::string Problem() const;

 private:
  const Json& object_;
  std::string wrong_;
};

// Writing: a null optional as JSON null, date-times as ISO 8601 texts.
inline Json ToJsonValue(const vorta::DateTime& value) { return value.ToIso8601(); }
template <class T>
Json ToJsonValue(const T& value) {
  return Json(value);
}
template <class T>
Json ToJsonValue(const std::optional<T>& value) {
  if (!value) return nullptr;
  return ToJsonValue(*value);
}
template <class L>
requires(std::is_base_of_v<std::vector<std::string>, L>) Json ToJsonValue(const L& value) {
  return Json(static_cast<const std::vector<std::string>&>(value));
}

}  // namespace artifact::bundles
