#pragma once
// BundleSettings: the build-path constants and the rule that derives the lookup keys of one
// full asset path for the front's name map (bundles/asset_bundle_loader.h).
//
// Keys of a path P, with L the ASCII-lower-cased P (the prefix tests ignore case):
//   "Assets/ResourcesBuild/FirstBundle/..."  L after the prefix, without its last '.'-extension
//                                            (when non-empty); when P contains "Scenes" (case
//                                            as written, anywhere) also that key's last name;
//   "Assets/ResourcesBuild/..."              the last name of L without its extension;
//   "Packages..."                            the last name of P without its extension, case kept;
// then, for every path, L itself.
#include <functional>
#include <string>
#include <string_view>

class BundleSettings {
 public:
  static constexpr std::string_view BUILD_PATH = "Assets/ResourcesBuild";
  static constexpr std::string_view BUILD_PATH_REGEX = "Assets\\/ResourcesBuild";
  static constexpr std::string_view FIRST_BUNDLE_FOLDER = "FirstBundle";
  static constexpr std::string_view BUILD_PATH_SLASH = "Assets/ResourcesBuild/";
  static constexpr std::string_view FRIST_BUNDLE_PATH = "Assets/ResourcesBuild/FirstBundle";
  static constexpr std::string_view FRIST_BUNDLE_PATH_SLASH = "Assets/ResourcesBuild/FirstBundle/";
  static constexpr std::string_view PACKAGE_PATH = "Packages";

  using MapFunc = std::function<void(const std::string& key, const std::string& path)>;

  // Calls `map` with each lookup key of `path` and the path itself.
  static void OnBuildPathMapping(const MapFunc& map, const std::string& path);
};

namespace artifact::bundles {

// The one lower-casing rule of name keys and lookups: ASCII letters only; other bytes (UTF-8
// sequences included) are kept as they are.
std::string LowerKey(std::string_view text);

}  // namespace artifact::bundles
