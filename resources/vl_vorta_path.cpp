/*
 * Joins path fragments onto the absolute application data folder, one part at a time. Cutting at
 * both separator kinds turns a leading slash into an empty part, which is dropped, so it cannot
 * act as a root and replace the folder.
 */
#include "resources/vl_vorta_path.h"

#include <filesystem>
#include <string_view>

#include "engine/core/platform.h"
#include "engine/types/errors.h"

namespace VL {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string VortaPath::ApplicationDataPathCombine(
    const std::optional<std::vector<std::string>>& paths) {
  constexpr const char* kName = "ApplicationDataPathCombine";
  if (!paths) throw vorta::ArgumentError("Value cannot be null. (Parameter 'paths')", kName);
  // Looks anywhere in the last element, not only at its end: {"a/b"} also gives a path ending in a
  // separator.
  const bool trailing = !paths->empty() && paths->back().find_first_of("/\\") != std::string::npos;
  std::filesystem::path result = std::filesystem::absolute(vorta::Platform::AppDataFolder());
  for (const std::string& element : *paths) {
    std::string_view rest = Trim(element);
    while (!rest.empty()) {
      const size_t cut = rest.find_first_of("/\\");
      const std::string_view part = rest.substr(0, cut);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
      if (Trim(part).empty()) continue;
      if (part == "..") {
        throw vorta::ArgumentError(std::string(kName) + ": \"..\" would leave the folder", kName);
      }
      result /= std::string(part);
    }
  }
  // Normalising drops "." parts but can leave a slash behind them; the size test keeps a bare "/"
  // intact.
  std::string text = result.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (trailing) text.push_back(static_cast<char>(std::filesystem::path::preferred_separator));
  return text;
}

}  // namespace VL
