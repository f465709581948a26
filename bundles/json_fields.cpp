/*
 * Reads strings, date-times and string lists from JSON values for JsonFields, which remembers the
 * name of the first member whose reader returns false. Null counts as success, so an absent value
 * is no problem to report.
 */
#include "bundles/json_fields.h"

namespace artifact::bundles {

bool ReadJsonValue(const Json& value, std::string& out) {
  return vorta::io::ReadValue(value, out) != vorta::io::JsonRead::WrongType;
}

bool ReadJsonValue(const Json& value, vorta::DateTime& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  const std::optional<vorta::DateTime> parsed =
      vorta::DateTime::ParseIso8601(value.get_ref<const std::string&>());
  // Text that does not parse as a date is reported like a wrong type.
  if (!parsed) return false;
  out = *parsed;
  return true;
}

bool ReadJsonValue(const Json& value, std::vector<std::string>& out) {
  if (value.is_null()) return true;
  if (!value.is_array()) return false;
  // Collected aside, so ["a", 1] fails without leaving out half filled.
  std::vector<std::string> read;
  read.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) return false;
    read.push_back(item.get_ref<const std::string&>());
  }
  out = std::move(read);
  return true;
}

std::string JsonFields::Problem() const {
  if (wrong_.empty()) return {};
  return "member " + wrong_ + " has the wrong type";
}

}  // namespace artifact::bundles
