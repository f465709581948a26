/*
 * Exercises the bundle configuration: its defaults, the download expression, catalog rules, the
 * list of shipped bundle names, the JSON form and the shared instance. Apart from the last test,
 * which goes through Inst, the tests build local ConfigData objects and share only the captured
 * log and the Settings::Get hook. Expressions are compiled at their first use, so tests that
 * change one afterwards depend on the order of their calls. The fixture drops the shared instance
 * and resets the built-in resources after every test, so that nothing one test loaded reaches the
 * next.
 */
#include "bundles/config_data.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/assets/resources.h"
#include "testing/temp_dir.h"

namespace {

using AssetSystem::CatalogType;
using AssetSystem::GImpl;
using AssetSystem::Settings;
using bundles_test::HubTest;

class ConfigDataTest : public HubTest {
 protected:
  // The shared instance and the resource folder outlive a test object, so both are cleared here,
  // before the base fixture takes down its own state.
  void TearDown() override {
    ConfigData::DropInst();
    vorta::BuiltinResources::Reset();
    HubTest::TearDown();
  }
  // Replaces the settings hook with one that answers only OriginalLanguage and gives an empty text
  // for other flags. The language is captured by value because the hook is called after this
  // method has returned.
  void SetLanguage(std::string language) {
    Settings::Get = [language](eVarFlag flag) {
      return flag == eVarFlag::OriginalLanguage ? language : std::string();
    };
  }
};

// Searches anywhere in the name, so an expression has to bring its own ^ and $ where it means the
// whole name.
bool Matches(const std::regex& expression, const std::string& name) {
  return std::regex_search(name, expression);
}

// Sets three members first, so that the ones Reset clears can be told from the ones it leaves: the
// manual list ends empty, the automatic list and the download expression survive.
TEST_F(ConfigDataTest, ResetGivesTheDefaultsAndKeepsTheRest) {
  ConfigData config;
  config.DefferedDownload = "^later/";
  config.SetAssetBundlesInStreamingAssetsAuto(std::vector<std::string>{"auto/a"});
  config.SetAssetBundlesInStreamingAssetsManual(std::vector<std::string>{"manual/a"});
  config.Reset();

  // An assertion rather than an expectation, because the lines below index the list.
  ASSERT_EQ(config.Fonts().size(), 3u);
  EXPECT_EQ(config.Fonts()[0].FontName, "");
  EXPECT_EQ(config.Fonts()[0].MatchBundleRegex, R"(^(\w+\/)+font\/((?!fonts).)*$)");
  EXPECT_EQ(config.Fonts()[1].FontName, "TW");
  EXPECT_EQ(config.Fonts()[1].MatchBundleRegex, R"(^(\w+\/)+font\/tw\/fonts.*$)");
  EXPECT_EQ(config.Fonts()[2].FontName, "CN");  // the TW expression, kept as written
  EXPECT_EQ(config.Fonts()[2].MatchBundleRegex, config.Fonts()[1].MatchBundleRegex);
  for (const FontInfo& font : config.Fonts()) EXPECT_TRUE(font.BundleNames.empty());
  // The expressions are valid ECMAScript and mean what they say.
  const std::regex any_font(config.Fonts()[0].MatchBundleRegex);
  EXPECT_TRUE(Matches(any_font, "ui/font/main"));
  // The lookahead refuses "fonts" at each position after "font/". Here it fails at once, the
  // repeated group takes nothing, and $ cannot match before "fonts_big".
  EXPECT_FALSE(Matches(any_font, "ui/font/fonts_big"));
  EXPECT_TRUE(Matches(std::regex(config.Fonts()[1].MatchBundleRegex), "ui/font/tw/fonts_a"));

  ASSERT_EQ(config.Catalogs().size(), 1u);
  EXPECT_EQ(config.Catalogs()[0].BundleName, "data/example");
  EXPECT_EQ(config.Catalogs()[0].Catalog, CatalogType::GameData);
  EXPECT_EQ(config.ResourcesBundleName, "resources");
  EXPECT_EQ(config.ShadersBundleDefaultName, "shaders");
  EXPECT_EQ(config.ShadersVariantCollectionPath,
            "Assets/ShaderVariantCollection/shaders.shadervariants");
  EXPECT_TRUE(config.AssetBundlesInStreamingAssetsManual().empty());
  EXPECT_EQ(config.PackageResourcesAssetBundlePath(),
            std::vector<std::string>{
                "Packages/com.vorta.postprocessing/PostProcessing/PostProcessResources.asset"});
  EXPECT_EQ(config.DefferedDownload, "^later/");
  EXPECT_EQ(config.AssetBundlesInStreamingAssetsAuto(), std::vector<std::string>{"auto/a"});
}

// A blank expression, including one of white space only, still gives a usable regex: it finds
// "ui/what?" but not an ordinary name such as "ui/main".
TEST_F(ConfigDataTest, DeferredDownloadExpression) {
  for (const char* blank : {"", " \t\n"}) {
    // A new object for each round, since the expression is compiled once per object.
    ConfigData config;
    config.DefferedDownload = blank;
    EXPECT_TRUE(Matches(config.DefferedDownloadMatch(), "ui/what?"));
    EXPECT_FALSE(Matches(config.DefferedDownloadMatch(), "ui/main"));
  }
  ConfigData config;
  config.DefferedDownload = "^later/";
  EXPECT_TRUE(Matches(config.DefferedDownloadMatch(), "later/map01"));
  config.DefferedDownload = "map";  // compiled once: no effect
  // "map" would be found in "ui/map", so the false result shows that the first expression,
  // "^later/", is still in use.
  EXPECT_FALSE(Matches(config.DefferedDownloadMatch(), "ui/map"));

  // An expression that does not compile must not throw out of the getter. The result does not
  // match this name, and one error line quotes the expression.
  ConfigData broken;
  broken.DefferedDownload = "([a-";
  EXPECT_FALSE(Matches(broken.DefferedDownloadMatch(), "ui/main"));
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "([a-"), 1u);
}

// A non-empty expression decides alone, even when BundleName equals the name (second row). Without
// one, the whole names are compared with case ignored, and an empty BundleName matches nothing,
// not even an empty name.
TEST_F(ConfigDataTest, CatalogRuleMatching) {
  struct Case {
    const char* regex;
    const char* bundle;
    const char* name;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {"^ui/", "data/x", "ui/main", true},  // the expression beats the name
           {"^ui/", "data/x", "data/x", false},
           {"font", "", "ui/font/a", true},  // anywhere in the name
           {"", "Data/Example", "data/example", true},
           {"", "Data/Example", "data/example2", false},
           {"", "", "", false},
           {"", "x", "", false},
       }) {
    // Each row needs its own rule, because the expression is prepared at the first IsMatch.
    CatalogInfo rule;
    rule.BundleNameRegex = c.regex;
    rule.BundleName = c.bundle;
    EXPECT_EQ(rule.IsMatch(c.name), c.match) << c.regex << " " << c.bundle << " " << c.name;
  }
  CatalogInfo rule;
  rule.BundleNameRegex = "^ui/";
  EXPECT_TRUE(rule.IsMatch("ui/a"));
  rule.BundleNameRegex = "";  // prepared at the first call: no effect
  EXPECT_TRUE(rule.IsMatch("ui/b"));
  CatalogInfo by_name;
  EXPECT_FALSE(by_name.IsMatch("a"));
  by_name.BundleName = "A";  // read at every call
  EXPECT_TRUE(by_name.IsMatch("a"));
  CatalogInfo broken;
  broken.BundleNameRegex = "(";
  EXPECT_FALSE(broken.IsMatch("("));
  // Counts the errors of the whole test: the one broken expression logs once, and the empty ones
  // in the table log nothing.
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 1u);

  // A rule that keeps its default catalog is included under every mask tried, even 0.
  CatalogInfo none;
  for (const uint16_t mask : {0, 2, 65535}) EXPECT_TRUE(none.IncludeIn(mask)) << mask;
  CatalogInfo six;
  // All bits of the catalog must be in the mask, an overlap is not enough: 6 & 7 is 6, so it is
  // included; 6 & 2 is 2, so it is not.
  six.Catalog = static_cast<CatalogType>(6);
  EXPECT_TRUE(six.IncludeIn(7));
  EXPECT_FALSE(six.IncludeIn(2));
}

// The names come in a fixed order: manual list, fonts of one rule, automatic list. Duplicates
// stay, as "dup" shows. Until a language is set, the rule with the empty FontName applies.
TEST_F(ConfigDataTest, ShippedNamesTakeTheFirstFontRuleOfTheLanguage) {
  ConfigData config;
  config.SetAssetBundlesInStreamingAssetsManual(std::vector<std::string>{"m1", "dup"});
  config.SetAssetBundlesInStreamingAssetsAuto(std::vector<std::string>{"dup", "a1"});
  config.SetFonts(std::vector<FontInfo>{
      {"", "", {"f/default"}}, {"TW", "", {"f/tw1", "f/tw1b"}}, {"tw", "", {"f/tw2"}}});
  EXPECT_EQ(config.AssetBundlesInStreamingAssets(),
            (std::vector<std::string>{"m1", "dup", "f/default", "dup", "a1"}));
  // Languages are compared with case ignored, so "tw" already takes the "TW" rule and the later
  // "tw" rule is not reached.
  SetLanguage("tw");
  EXPECT_EQ(config.AssetBundlesInStreamingAssets(),
            (std::vector<std::string>{"m1", "dup", "f/tw1", "f/tw1b", "dup", "a1"}));
  // A language without a rule does not fall back to the rule with the empty name; the font part is
  // simply left out.
  SetLanguage("fr");
  EXPECT_EQ(config.AssetBundlesInStreamingAssets(),
            (std::vector<std::string>{"m1", "dup", "dup", "a1"}));

  // Reset clears the manual list but keeps "dup" and "a1" in the automatic one. With "m1" set
  // again, the rules are one configured catalog plus three shipped names, which makes four.
  config.Reset();
  config.SetAssetBundlesInStreamingAssetsManual(std::vector<std::string>{"m1"});
  const std::vector<CatalogInfo> rules = config.GetCatalogs();  // language "fr": no font rule
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].BundleName, "data/example");
  EXPECT_EQ(rules[0].Catalog, CatalogType::GameData);
  // Starts after the configured rule; the empty text in slot 0 only keeps the expected names in
  // step with the index.
  for (size_t i = 1; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i].BundleName, (std::vector<std::string>{"", "m1", "dup", "a1"}[i]));
    EXPECT_EQ(rules[i].Catalog, CatalogType::FirstLoad);
    EXPECT_EQ(rules[i].BundleNameRegex, "");
    EXPECT_EQ(rules[i].AssetTag, eAssetTag::None);
  }
}

// Setting a list to none leaves it as it was, while setting an empty list really empties it.
// Callers can therefore read the lists without a null check.
TEST_F(ConfigDataTest, ListsNeverGoMissing) {
  ConfigData config;
  config.Reset();
  config.SetFonts(std::nullopt);
  EXPECT_EQ(config.Fonts().size(), 3u);
  config.SetCatalogs(std::nullopt);
  config.SetPackageResourcesAssetBundlePath(std::nullopt);
  EXPECT_EQ(config.Catalogs().size(), 1u);
  EXPECT_EQ(config.PackageResourcesAssetBundlePath().size(), 1u);
  config.SetFonts(std::vector<FontInfo>{});
  EXPECT_TRUE(config.Fonts().empty());

  // Null in the JSON form keeps the list too; a fresh object has empty ones.
  const std::optional<ConfigData> read = GImpl::FromJson<ConfigData>(
      R"({"Fonts": null, "Catalogs": [{"BundleName": "ui/a", "Catalog": 6, "AssetTag": 1}],
          "ResourcesBundleName": null, "DefferedDownload": "^later/", "Unknown": 1})");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->Fonts().empty());
  ASSERT_EQ(read->Catalogs().size(), 1u);
  EXPECT_EQ(read->Catalogs()[0].Catalog, static_cast<CatalogType>(6));
  EXPECT_EQ(read->Catalogs()[0].AssetTag, eAssetTag::DeferredDownload);
  EXPECT_EQ(read->ResourcesBundleName, "");
  EXPECT_EQ(read->DefferedDownload, "^later/");
}

// Changes a few members from their defaults first, so that losing one on the way would show. The
// second text is compared with the first, which covers each member the JSON form carries.
TEST_F(ConfigDataTest, JsonFormRoundTripsAndRefusesWrongTypes) {
  ConfigData config;
  config.Reset();
  config.DefferedDownload = "^later/";
  config.Fonts()[1].BundleNames = {"ui/font/tw/fonts_a"};
  config.Catalogs()[0].AssetTag = eAssetTag::ForceSyncLoad;
  const std::optional<std::string> text = GImpl::ToJson(config, {}, true);
  ASSERT_TRUE(text);
  const std::optional<ConfigData> back = GImpl::FromJson<ConfigData>(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(GImpl::ToJson(*back, {}, true), text);
  EXPECT_TRUE(log.Entries().empty());

  // Each text has one value of the wrong kind, the last one at the root. One such value refuses
  // the whole configuration; no half-filled object comes back.
  for (const char* bad :
       {R"({"Fonts": {}})", R"({"Fonts": [3]})", R"({"Catalogs": [{"Catalog": "GameData"}]})",
        R"({"ShadersBundleDefaultName": 1})", R"({"DefferedDownloadExceptList": "a"})", "[]"}) {
    EXPECT_EQ(GImpl::FromJson<ConfigData>(bad), std::nullopt) << bad;
  }
}

TEST_F(ConfigDataTest, InstLoadsTheBuiltInResourceAndRetriesWhileItIsMissing) {
  testing_support::TempDir folder;
  vorta::BuiltinResources::SetFolder(folder.str());
  // Asked twice on purpose: a failed load is not remembered, so the file written below is found by
  // the next call.
  EXPECT_EQ(ConfigData::Inst(), nullptr);
  EXPECT_EQ(ConfigData::Inst(), nullptr);

  folder.Write("AssetBundlesConfig_Android.json",
               R"({"ResourcesBundleName": "res", "AssetBundlesInStreamingAssetsManual": ["m"]})");
  ConfigData* config = ConfigData::Inst();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->ResourcesBundleName, "res");
  // The file gives no fonts and no automatic list, so only the manual name is left.
  EXPECT_EQ(config->AssetBundlesInStreamingAssets(), std::vector<std::string>{"m"});
  // After a successful load the same object is returned, so pointers from earlier calls stay in
  // use.
  EXPECT_EQ(ConfigData::Inst(), config);
}

}  // namespace
