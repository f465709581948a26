#pragma once
// JSON helpers over nlohmann::json. Use OrderedJson where member order matters (files whose
// member order is fixed, such as the bundle list), Json elsewhere.
//
// Reading rules shared by the readers of the project's JSON files:
// - FindMember matches a member name exactly first, otherwise ignoring ASCII letter case
//   (the first such member in document order).
// - ReadMember is strict about types: no text-to-number or number-to-text conversion, a number
//   with a fraction is not an integer, and an integer outside the target type's range is
//   refused. An absent member or JSON null leaves the target untouched.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vorta::io {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that ParseJson accepts. Copying and dumping a value
// recurse once per level, so a deeper text from outside would exhaust the stack.
inline constexpr int kMaxJsonDepth = 512;
// Whether the arrays and objects of a JSON text nest at most `limit` deep (strings skipped).
bool JsonNestingWithin(std::string_view text, int limit = kMaxJsonDepth);

// Parses a whole text (a leading UTF-8 byte-order mark is skipped); nullopt on a syntax error
// or on nesting deeper than kMaxJsonDepth.
template <typename J = Json>
std::optional<J> ParseJson(std::string_view text, std::string* error = nullptr);

// Compact text, or indented by two spaces per level with one member per line. Non-ASCII text is
// written as UTF-8; invalid UTF-8 inside strings is written as U+FFFD.
template <typename J>
std::string DumpJson(const J& value, bool indented = false) {
  return value.dump(indented ? 2 : -1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

template <typename J = Json>
std::optional<J> ReadJsonFile(const std::string& path, std::string* error = nullptr);
// Writes UTF-8 without a byte-order mark, atomically; the folder must exist.
template <typename J>
bool WriteJsonFile(const std::string& path, const J& value, bool indented,
                   std::string* error = nullptr);

// Exact name first, then the first member equal ignoring ASCII case; null when `object` is not
// an object or has no such member.
template <typename J>
const J* FindMember(const J& object, std::string_view name);

enum class JsonRead {
  Ok,
  Absent,     // no such member, or null: the target is unchanged
  WrongType,  // present with another JSON type, or outside the target's range
};

template <typename J, typename T>
JsonRead ReadValue(const J& value, T& out);

template <typename J, typename T>
JsonRead ReadMember(const J& object, std::string_view name, T& out) {
  const J* member = FindMember(object, name);
  return member == nullptr ? JsonRead::Absent : ReadValue(*member, out);
}

// ---- implementation of the templates ----

template <typename J, typename T>
JsonRead ReadValue(const J& value, T& out) {
  if (value.is_null()) return JsonRead::Absent;
  if constexpr (std::is_same_v<T, J>) {
    out = value;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return JsonRead::WrongType;
    out = value.template get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (value.is_number_unsigned()) {
      auto v = value.template get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return JsonRead::WrongType;
      out = static_cast<T>(v);
    } else if (value.is_number_integer()) {
      auto v = value.template get<int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0 || static_cast<uint64_t>(v) > std::numeric_limits<T>::max())
          return JsonRead::WrongType;
      } else {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
          return JsonRead::WrongType;
      }
      out = static_cast<T>(v);
    } else {
      return JsonRead::WrongType;
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return JsonRead::WrongType;
    out = value.template get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return JsonRead::WrongType;
    out = value.template get_ref<const std::string&>();
  } else {
    static_assert(std::is_same_v<T, J>, "ReadValue: unsupported target type");
  }
  return JsonRead::Ok;
}

namespace detail {
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
}  // namespace detail

template <typename J>
const J* FindMember(const J& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto exact = object.find(name);
  if (exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (detail::EqualsIgnoreAsciiCase(it.key(), name)) return &*it;
  }
  return nullptr;
}

}  // namespace vorta::io
