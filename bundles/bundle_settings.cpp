/*
 * Derives the names under which an asset path can be looked up and hands each to a callback with
 * the unchanged path. The prefix picks one rule for the short keys; the lower-cased full path
 * follows as the last key in every case.
 */
#include "bundles/bundle_settings.h"

#include "app/utils/path_util.h"

namespace artifact::bundles {

// Each byte maps to one byte, so the length never changes and offsets into the original text also
// fit the result.
std::string LowerKey(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace artifact::bundles

namespace {

using Kestrune::Utilities::PathUtil;

// The text after the last '/' (the whole text when there is none).
std::string_view AfterLastSlash(std::string_view text) {
  const size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

}  // namespace

void BundleSettings::OnBuildPathMapping(const MapFunc& map, const std::string& path) {
  const std::string lower = artifact::bundles::LowerKey(path);
  const std::string first = artifact::bundles::LowerKey(FRIST_BUNDLE_PATH_SLASH);
  const std::string build = artifact::bundles::LowerKey(BUILD_PATH_SLASH);
  const std::string package = artifact::bundles::LowerKey(PACKAGE_PATH);
  // Tested before the build prefix, which also matches these paths.
  // "Assets/ResourcesBuild/FirstBundle/Scenes/Town.bin" gives "scenes/town", then "town".
  if (lower.starts_with(first)) {
    const std::string key = PathUtil::RemoveFileExtension(
        std::string_view(lower).substr(FRIST_BUNDLE_PATH_SLASH.size()));
    if (!key.empty()) map(key, path);
    if (path.find("Scenes") != std::string::npos) {
      const std::string bare = PathUtil::GetCurrentName(key);
      if (!bare.empty()) map(bare, path);
    }
  } else if (lower.starts_with(build)) {
    const std::string key = PathUtil::RemoveFileExtension(AfterLastSlash(lower));
    if (!key.empty()) map(key, path);
  } else if (lower.starts_with(package)) {
    const std::string_view name = AfterLastSlash(path);
    // Only the last dot cuts: "Packages/ui/Icon.Small.png" gives "Icon.Small".
    const size_t dot = name.rfind('.');
    const std::string key(dot == std::string_view::npos ? name : name.substr(0, dot));
    if (!key.empty()) map(key, path);
  }
  map(lower, path);
}
