/*
 * Parses JSON text and connects it to the file helpers. Reading loads the whole file, drops a
 * byte-order mark, scans the nesting depth and only then runs the parser, whose exceptions become
 * an empty result with a message. Writing dumps the value and replaces the file atomically.
 */
#include "engine/io/json.h"

#include "engine/io/files.h"
#include "engine/text/utf.h"

namespace vorta::io {

namespace detail {
// Only A to Z are folded; bytes of non-ASCII characters must be equal, and the locale plays no
// part.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace detail

// Counts brackets without checking that they pair up, which is left to the parser. With a limit of
// 1, "[[" fails at the second bracket.
bool JsonNestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets after it are still ignored.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

template <typename J>
std::optional<J> ParseJson(std::string_view text, std::string* error) {
  if (text.starts_with(text::kUtf8Bom)) text.remove_prefix(text::kUtf8Bom.size());
  // Must come before the parse, so that no over-deep value is ever built.
  if (!JsonNestingWithin(text)) {
    if (error) *error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return std::nullopt;
  }
  try {
    return J::parse(text);
  } catch (const nlohmann::json::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

template <typename J>
std::optional<J> ReadJsonFile(const std::string& path, std::string* error) {
  auto text = ReadAllText(path, error);
  if (!text) return std::nullopt;
  auto parsed = ParseJson<J>(*text, error);
  // Parser messages do not know the file, so its path is put in front.
  if (!parsed && error) *error = path + ": " + *error;
  return parsed;
}

template <typename J>
bool WriteJsonFile(const std::string& path, const J& value, bool indented, std::string* error) {
  return WriteAllText(path, DumpJson(value, indented), error);
}

// The template bodies are visible only here, so these instantiations are what other sources link
// against. Another JSON type needs its own lines.
template std::optional<Json> ParseJson<Json>(std::string_view, std::string*);
template std::optional<OrderedJson> ParseJson<OrderedJson>(std::string_view, std::string*);
template std::optional<Json> ReadJsonFile<Json>(const std::string&, std::string*);
template std::optional<OrderedJson> ReadJsonFile<OrderedJson>(const std::string&, std::string*);
template bool WriteJsonFile<Json>(const std::string&, const Json&, bool, std::string*);
template bool WriteJsonFile<OrderedJson>(const std::string&, const OrderedJson&, bool,
                                         std::string*);

}  // namespace vorta::io
