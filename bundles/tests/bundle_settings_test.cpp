/*
 * Checks under which lookup keys an asset path is mapped. The mapping calls back once for each key
 * with the unchanged path, and the tests compare the collected keys in that order: the short key,
 * a bare name for some scene paths, then the whole path in lower case.
 */
#include "bundles/bundle_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps order and repeats, so a key given twice or in another place fails the comparison.
std::vector<std::string> KeysOf(const std::string& path) {
  std::vector<std::string> keys;
  BundleSettings::OnBuildPathMapping(
      [&](const std::string& key, const std::string& full) {
        EXPECT_EQ(full, path);
        keys.push_back(key);
      },
      path);
  return keys;
}

TEST(BundleSettings, LookupKeysOfAPath) {
  class Case {
   public:
    std::string path;
    std::vector<std::string> keys;
  };
  // In the first case the prefix and ".png" are cut and the rest is lowered, giving "ui/login".
  // "Scenes" in a path adds the part after the last slash, such as "town".
  const std::vector<Case> cases = {
      {"Assets/ResourcesBuild/FirstBundle/UI/Login.png",
       {"ui/login", "assets/resourcesbuild/firstbundle/ui/login.png"}},
      {"Assets/ResourcesBuild/FirstBundle/Scenes/Town.bytes",
       {"scenes/town", "town", "assets/resourcesbuild/firstbundle/scenes/town.bytes"}},
      // "Scenes" is matched with its case, anywhere; the prefix ignores case.
      {"assets/resourcesbuild/firstbundle/scenes/Town.bytes",
       {"scenes/town", "assets/resourcesbuild/firstbundle/scenes/town.bytes"}},
      {"Assets/ResourcesBuild/FirstBundle/Data/MyScenes/Map.txt",
       {"data/myscenes/map", "map", "assets/resourcesbuild/firstbundle/data/myscenes/map.txt"}},
      // A short key without '/' has no bare name; one without '.' is not mapped.
      {"Assets/ResourcesBuild/FirstBundle/Scenes.bytes",
       {"scenes", "assets/resourcesbuild/firstbundle/scenes.bytes"}},
      {"Assets/ResourcesBuild/FirstBundle/noext", {"assets/resourcesbuild/firstbundle/noext"}},
      {"Assets/ResourcesBuild/Model/Hero.bytes",
       {"hero", "assets/resourcesbuild/model/hero.bytes"}},
      {"Packages/Tools/Icon.asset", {"Icon", "packages/tools/icon.asset"}},
      {"packages/Tools/README", {"README", "packages/tools/readme"}},
      {"Assets/Other/Thing.txt", {"assets/other/thing.txt"}},
      // Only ASCII letters are lowered, in keys as in lookups.
      {"Assets/ResourcesBuild/Model/ÄRZTE.bytes",
       {"Ärzte", "assets/resourcesbuild/model/Ärzte.bytes"}},
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeysOf(c.path), c.keys) << c.path;
  // 7 for "Assets/", 15 for "ResourcesBuild/" and 12 for "FirstBundle/", with the final slash
  // counted.
  EXPECT_EQ(BundleSettings::FRIST_BUNDLE_PATH_SLASH.size(), 34u);
}

}  // namespace
