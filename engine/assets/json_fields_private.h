#pragma once
// Internal to engine/assets. Strict reads of the JSON payloads that describe parts by type name
// (timelines, animator controllers); each failure names the part (`what`, such as
// "timeline: clip 0 of track 2") and the member.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/io/json.h"

namespace vorta::payload {

// Sets `error` (when given) and returns false.
inline bool Refuse(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The payload as a JSON object.
inline bool ParseObject(std::string_view text, nlohmann::json& out, std::string_view what,
                        std::string* error) {
  std::string why;
  std::optional<nlohmann::json> v = io::ParseJson(text, &why);
  if (!v) return Refuse(error, fmt::format("{}: not valid JSON: {}", what, why));
  if (!v->is_object()) return Refuse(error, fmt::format("{}: not a JSON object", what));
  out = std::move(*v);
  return true;
}

// An optional member of the target's JSON type.
template <class T>
bool ReadOptional(const nlohmann::json& object, const char* key, T& out, const std::string& what,
                  std::string* error) {
  if (io::ReadMember(object, key, out) == io::JsonRead::WrongType)
    return Refuse(error, fmt::format("{} has a bad '{}'", what, key));
  return true;
}

// An optional finite number within the target type's range.
template <class T>
bool ReadOptionalNumber(const nlohmann::json& object, const char* key, T& out,
                        const std::string& what, std::string* error) {
  double d = out;
  if (!ReadOptional(object, key, d, what, error)) return false;
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
    return Refuse(error, fmt::format("{} has a '{}' that is not a finite number", what, key));
  out = static_cast<T>(d);
  return true;
}

// Calls each(item, index) for the items of the list at `key` until one returns false; an
// absent or null member is an empty list.
template <class Each>
bool ForEachListed(const nlohmann::json& object, const char* key, const std::string& what,
                   std::string* error, Each&& each) {
  const nlohmann::json* list = io::FindMember(object, key);
  if (list == nullptr || list->is_null()) return true;
  if (!list->is_array())
    return Refuse(error, fmt::format("{} has a '{}' that is not a list", what, key));
  for (size_t i = 0; i < list->size(); ++i)
    if (!each((*list)[i], i)) return false;
  return true;
}

// {"type": registered name, "fields": {..}}: the type is required, the fields optional.
inline bool ReadTypedPart(const nlohmann::json& v, std::string& type, nlohmann::json& fields,
                          const std::string& what, std::string* error) {
  if (!v.is_object()) return Refuse(error, fmt::format("{} is not a JSON object", what));
  if (!ReadOptional(v, "type", type, what, error)) return false;
  if (type.empty()) return Refuse(error, fmt::format("{} has no 'type'", what));
  if (const nlohmann::json* f = io::FindMember(v, "fields"); f != nullptr && !f->is_null()) {
    if (!f->is_object())
      return Refuse(error, fmt::format("{} has 'fields' that are not an object", what));
    fields = *f;
  }
  return true;
}

}  // namespace vorta::payload
