/*
 * Turns downloaded JSON text into a version lookup or a store link. Both readers first pass the
 * text through one shape check, which rejects it as a whole, and then judge rows one by one,
 * skipping those that don't fit. An empty optional from the version reader therefore means a
 * malformed text, while an empty map means no usable row.
 */
#include "resources/version_map.h"

#include <utility>

#include "engine/io/json.h"
#include "engine/io/safe_name.h"
#include "engine/log/engine_log.h"

namespace artifact::resources {
namespace {

using vorta::io::Json;

// The array of objects the text holds, or none.
std::optional<Json> ParseRows(std::string_view text) {
  std::optional<Json> json = vorta::io::ParseJson(text);
  if (!json || !json->is_array()) return std::nullopt;
  // One element that is not an object rejects the entire list.
  for (const Json& row : *json) {
    if (!row.is_object()) return std::nullopt;
  }
  return json;
}

// The pointer refers into the row and is valid only while the parsed document lives.
const std::string* StringMember(const Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::optional<std::map<std::string, std::string>> ParseVersionMap(std::string_view text) {
  std::optional<Json> rows = ParseRows(text);
  if (!rows) return std::nullopt;
  std::map<std::string, std::string> map;
  for (const Json& row : *rows) {
    const std::string* exe = StringMember(row, "ExeVer");
    const std::string* data = StringMember(row, "DataVer");
    if (exe == nullptr || data == nullptr) continue;
    // The name comes from outside and serves as a folder, so anything but a plain name is refused.
    if (!vorta::io::IsPlainFileName(*data)) {
      vorta::EngineLog::Error("Version map: refused data version folder \"" + *data + "\" for " +
                              *exe);
      continue;
    }
    map.emplace(*exe, *data);  // keeps the first row of a version
  }
  return map;
}

std::optional<std::string> FindStoreLink(std::string_view text, std::string_view variant) {
  std::optional<Json> rows = ParseRows(text);
  if (!rows) return std::nullopt;
  std::optional<std::string> link;
  for (const Json& row : *rows) {
    const std::string* version = StringMember(row, "Version");
    const std::string* url = StringMember(row, "Url");
    // Later matches overwrite earlier ones.
    if (version != nullptr && url != nullptr && *version == variant) link = *url;
  }
  return link;
}

bool IsOpenableStoreLink(std::string_view url) {
  constexpr std::string_view kHttps = "https://";
  // The prefix alone fails, and the comparison is case-sensitive.
  return url.size() > kHttps.size() && url.substr(0, kHttps.size()) == kHttps;
}

}  // namespace artifact::resources
