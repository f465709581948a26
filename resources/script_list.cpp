/*
 * Reads the list in one pass over string views and copies only the fields it keeps. Each path has
 * its slashes converted and its ends trimmed before the prefix and name check, so the text that is
 * checked is the text that is stored. Digests keep their case here; SameDigest ignores it when two
 * are compared.
 */
#include "resources/script_list.h"

#include <algorithm>
#include <cctype>

#include "engine/io/safe_name.h"

namespace artifact::resources {
namespace {

std::string_view Trim(std::string_view s) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<ScriptListEntry> ParseScriptList(std::string_view text,
                                             std::vector<std::string>* refused) {
  std::vector<ScriptListEntry> entries;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // The last line may lack an LF: find then gives npos, the line takes the rest, and the emptied
    // text ends the loop.
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (line.empty()) continue;
    ScriptListEntry entry;
    const size_t bar = line.find('|');
    entry.path = std::string(line.substr(0, bar));
    std::replace(entry.path.begin(), entry.path.end(), '\\', '/');
    if (bar != std::string_view::npos) {
      std::string_view rest = line.substr(bar + 1);
      entry.digest = std::string(Trim(rest.substr(0, rest.find('|'))));
      entry.hasDigest = true;
    }
    // The local path is trimmed before use, so the check sees the trimmed form.
    entry.path = std::string(Trim(entry.path));
    // A line of blanks, such as the lone CR of a CRLF file, is skipped silently, while "|abc" has
    // a bar and is refused.
    if (entry.path.empty() && bar == std::string_view::npos && Trim(line).empty()) continue;
    if (entry.path.size() <= 4 || entry.path.compare(0, 4, "Lua/") != 0 ||
        !vorta::io::IsSafeRelativeName(entry.path)) {
      if (refused) refused->emplace_back(line);
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool SameDigest(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace artifact::resources
