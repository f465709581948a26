/*
 * Checks how a bundle list is read from JSON, written back and looked up in memory. Text goes in
 * through GImpl, comes out as an optional list, and the tests compare its members, the errors
 * logged on the way and the text written again. A list that was read derives its lookup map from
 * Bundles. A save list, started with InitList(true), works the other way: entries go into its
 * working map, and BuildBunldes must turn that map into Bundles before the list is written.
 */
#include "bundles/asset_bundle_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "bundles/tests/list_fixture.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetSystem::GImpl;
using bundles_test::HubTest;
using bundles_test::MakeEntry;
using bundles_test::MakeList;
using bundles_test::PinnedTimeZone;

// Every member of both tables in file order, nulls and zeros included, dates with and without
// a fraction and a zone; written in UTC.
constexpr const char* kGolden = R"({
  "Bundles": [
    {
      "BundleName": "_sys_gen_/ui/main",
      "VariantName": null,
      "Tag": 18,
      "Catalog": 5,
      "FileName": "3f/ui_main.vorta3d",
      "CRC": 4023233417,
      "CRCLite": 1234567,
      "MD5": "9e107d9d372bb6826bd81d3542a419d6",
      "FileLength": 204800,
      "CompressedFileLength": 102400,
      "TotalLength": 409600,
      "Dependencies": null,
      "Files": [
        "Assets/UI/Main.prefab",
        "Assets/UI/Main.png"
      ],
      "FileTime": "2024-03-01T08:30:15.1234567+00:00"
    },
    {
      "BundleName": "fonts/tw",
      "VariantName": "hd",
      "Tag": 0,
      "Catalog": 0,
      "FileName": "fonts_tw.hd",
      "CRC": 0,
      "CRCLite": 0,
      "MD5": null,
      "FileLength": 0,
      "CompressedFileLength": 0,
      "TotalLength": 0,
      "Dependencies": [
        "_sys_gen_/ui/main"
      ],
      "Files": [],
      "FileTime": "0001-01-01T00:00:00"
    }
  ],
  "Version": "1.0.0.5",
  "BuildTime": "2024-03-01T08:30:15.5Z",
  "OnDownloading": true,
  "MD5": null
})";

class BundleListTest : public HubTest {
 protected:
  // Copies the messages at Error level in the order they were logged, so a test can index them and
  // lines of other levels do not shift the positions.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& e : log.Entries()) {
      if (e.level == vorta::LogLevel::Error) out.push_back(e.message);
    }
    return out;
  }
  testing_support::TempDir dir;
};

// The zone is pinned first because the written text is compared byte for byte and must not depend
// on the zone of the machine. The members are checked before writing, so a reading mistake shows
// up as such and not just as a text difference.
TEST_F(BundleListTest, GoldenManifestRoundTripsByteForByte) {
  const PinnedTimeZone utc("UTC");
  const std::optional<AssetBundleList> list = GImpl::FromJson<AssetBundleList>(kGolden);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Bundles()->size(), 2u);
  const AssetBundleInfo& main = *list->Bundles()->at(0);
  EXPECT_EQ(main.Name(), "_sys_gen_/ui/main");
  EXPECT_EQ(main.VariantName(), std::nullopt);
  EXPECT_EQ(main.Dependencies(), std::nullopt);
  // 4023233417 is above 2147483647, so a signed 32-bit member would turn it negative.
  EXPECT_EQ(main.CRC(), 4023233417);
  // The seven fraction digits are whole ticks: .1234567 of a second is 1234567 ticks, with nothing
  // rounded away.
  EXPECT_EQ(main.FileTime().TicksOfSecond(), 1234567);
  const AssetBundleInfo& font = *list->Bundles()->at(1);
  // Name joins BundleName and VariantName with a dot, here "fonts/tw" and "hd". With a null
  // variant it is the bundle name alone, as for the first entry.
  EXPECT_EQ(font.Name(), "fonts/tw.hd");
  EXPECT_EQ(font.MD5(), std::nullopt);
  // An empty array and null stay different values: Files is present with no elements, while
  // Dependencies of the first entry has no value. Merging the two would change the text written
  // below.
  ASSERT_TRUE(font.Files());
  EXPECT_TRUE(font.Files()->empty());
  EXPECT_EQ(font.FileTime(), vorta::DateTime::MinValue());
  EXPECT_EQ(list->BuildTime().Kind(), vorta::DateTimeKind::Utc);
  EXPECT_TRUE(list->OnDownloading());
  EXPECT_EQ(list->MD5(), std::nullopt);

  EXPECT_EQ(GImpl::ToJson(*list, {}, true), kGolden);
  const std::string path = dir.str() + "/AssetBundles/Manifest.bytes";
  // The test does not create the AssetBundles folder beforehand, so the writer has to make it.
  GImpl::ToJsonFormatTxtFile(path, *list);
  EXPECT_EQ(dir.Read("AssetBundles/Manifest.bytes"), kGolden);
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(BundleListTest, DatesInEveryWrittenFormReadAsTheSameInstant) {
  // The same instant in every form the build may write, fractions of 1 to 7 digits included.
  const std::vector<std::pair<std::string, std::string>> same = {
      {"2024-03-01T08:30:15.5Z", "2024-03-01T08:30:15.5000000Z"},
      {"2024-03-01T08:30:15.5Z", "2024-03-01T16:30:15.50+08:00"},
      {"2024-03-01T08:30:15.5Z", "2024-03-01T03:30:15.500-05:00"},
      {"2024-03-01T08:30:15.5Z", "2024-03-01T08:30:15.5000+00:00"},
      {"2024-03-01T08:30:15.1234567Z", "2024-03-01T09:30:15.1234567+01:00"},
      {"2024-02-29T23:59:59.99Z", "2024-03-01T07:59:59.990000+08:00"},
  };
  // Puts one date into both BuildTime and FileTime, since the list and its entries each have a
  // date to parse, and returns both as UTC ticks. For 16:30:15.50+08:00 eight hours come off,
  // giving the ticks of 08:30:15.5Z. The pair of -1 just avoids touching a list that could not be
  // read.
  const auto read = [](const std::string& date) {
    const std::string json = R"({"BuildTime": ")" + date + R"(", "Bundles": [{"FileName": "a",
        "FileTime": ")" + date +
                             R"("}]})";
    std::optional<AssetBundleList> list = GImpl::FromJson<AssetBundleList>(json);
    EXPECT_TRUE(list) << date;
    if (!list || list->Bundles()->size() != 1) return std::pair<int64_t, int64_t>(-1, -1);
    return std::pair(list->BuildTime().ToUniversalTime().Ticks(),
                     list->Bundles()->at(0)->FileTime().ToUniversalTime().Ticks());
  };
  constexpr int64_t kHour = 3600 * vorta::DateTime::kTicksPerSecond;
  // In these POSIX zone strings the sign counts westward: XST-8 lies eight hours east of UTC, so
  // its offset is +8 hours, and YST5 lies five hours west. Neither has a daylight saving rule, so
  // one offset holds for all the dates above.
  for (const auto& [zone, offset] : std::vector<std::pair<const char*, int64_t>>{
           {"UTC", 0}, {"XST-8", 8 * kHour}, {"YST5", -5 * kHour}}) {
    const PinnedTimeZone pinned(zone);
    // Proves that the pin took effect. Without this check the loop could run three times in the
    // same zone and still pass.
    ASSERT_EQ(vorta::DateTime::FromParts(2024, 3, 1, 0, 0, 0, 0, vorta::DateTimeKind::Local)
                  ->UtcOffsetTicks(),
              offset)
        << zone;
    for (const auto& [a, b] : same) {
      EXPECT_EQ(read(a), read(b)) << a << " vs " << b << " in " << zone;
    }
  }
  EXPECT_TRUE(Errors().empty());
}

// Tells the defaults of a save list from those of a list that was read: Version is an empty string
// here, but has no value when the text leaves it out. Bundles is written as an empty array and not
// as null, so it has a value again after reading.
TEST_F(BundleListTest, EmptySaveListIsWrittenAsDefinedAndReadsBackEmpty) {
  const PinnedTimeZone utc("UTC");
  AssetBundleList save;
  // Save mode has to be set before BuildBunldes, which does nothing on a list that is not in it.
  save.InitList(true);
  save.BuildBunldes();
  EXPECT_EQ(GImpl::ToJson(save, {}, true), R"({
  "Bundles": [],
  "Version": "",
  "BuildTime": "0001-01-01T00:00:00",
  "OnDownloading": false,
  "MD5": null
})");
  const std::string path = dir.str() + "/Manifest.bytes";
  GImpl::ToJsonFormatTxtFile(path, save);
  const std::optional<AssetBundleList> back = GImpl::FromJsonFormatTxtFile<AssetBundleList>(path);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->Bundles());
  EXPECT_TRUE(back->Bundles()->empty());
  EXPECT_EQ(back->Version(), "");
  EXPECT_FALSE(back->OnDownloading());
  EXPECT_EQ(back->MD5(), std::nullopt);
}

// The unknown member Extra holds a nested object with an array, so skipping it means skipping the
// whole value and carrying on with bundles behind it.
TEST_F(BundleListTest, AbsentMembersKeepDefaultsAndUnknownOnesAreIgnored) {
  const std::optional<AssetBundleList> list = GImpl::FromJson<AssetBundleList>(
      R"({"Extra": {"x": [1, 2]}, "bundles": [{"fileName": "a.bin", "Unknown": 1}]})");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Bundles()->size(), 1u);
  const AssetBundleInfo& entry = *list->Bundles()->at(0);
  EXPECT_EQ(entry.FileName(), "a.bin");  // names match ignoring case when not exact
  EXPECT_EQ(entry.BundleName(), std::nullopt);
  EXPECT_EQ(entry.Tag(), eAssetTag::None);
  EXPECT_EQ(entry.Files(), std::nullopt);
  EXPECT_EQ(entry.FileTime(), vorta::DateTime::MinValue());
  EXPECT_EQ(list->Version(), std::nullopt);
  EXPECT_FALSE(list->OnDownloading());

  const std::optional<AssetBundleList> no_bundles = GImpl::FromJson<AssetBundleList>("{}");
  ASSERT_TRUE(no_bundles);
  // Without the member Bundles has no value at all, so code that reads such a list must test it
  // before taking its size.
  EXPECT_EQ(no_bundles->Bundles(), std::nullopt);
}

// A fault inside one entry costs that entry alone. Of the 14 entries, numbers 1 to 12 are refused
// and the first and last are kept. Members are not converted: a CRC in quotes, a Tag of 1.5 and a
// Dependencies array with one number in it each refuse their entry. Catalog 70000 is a whole
// number but exceeds 65535, the largest 16-bit value.
TEST_F(BundleListTest, BadEntriesAreRefusedOneByOneAndTheRestKept) {
  // In this raw string the two backslashes reach the parser as they stand, and JSON decodes them
  // to one, so the name tested is a\b.bin.
  const std::string text = R"({"Version": "2", "Bundles": [
    {"BundleName": "good/one", "FileName": "good_one.bin"},
    {"BundleName": "up", "FileName": "../../outside.bin"},
    {"BundleName": "rooted", "FileName": "/etc/passwd"},
    {"BundleName": "backslash", "FileName": "a\\b.bin"},
    {"BundleName": "nofile"},
    42,
    "text",
    null,
    {"BundleName": "crc", "FileName": "crc.bin", "CRC": "123"},
    {"BundleName": "tag", "FileName": "tag.bin", "Tag": 1.5},
    {"BundleName": "catalog", "FileName": "catalog.bin", "Catalog": 70000},
    {"BundleName": "deps", "FileName": "deps.bin", "Dependencies": ["a", 1]},
    {"BundleName": "time", "FileName": "time.bin", "FileTime": "yesterday"},
    {"BundleName": "good/two", "FileName": "sub/good_two.bin"}
  ]})";
  const std::filesystem::path file = dir.Write("Manifest.bytes", text);
  const std::optional<AssetBundleList> list =
      GImpl::FromJsonFormatTxtFile<AssetBundleList>(file.generic_string());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Bundles()->size(), 2u);
  EXPECT_EQ(list->Bundles()->at(0)->Name(), "good/one");
  EXPECT_EQ(list->Bundles()->at(1)->Name(), "good/two");
  EXPECT_EQ(list->Version(), "2");

  // Entry numbers in the messages count from 0 over the original array, refused entries included.
  // Entry 0 is good, so errors[i] belongs to entry i + 1: errors[3] is about entry 4.
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 12u);
  EXPECT_EQ(errors[0],
            "Bundle list: entry 1 (up) refused: FileName \"../../outside.bin\" is not a safe "
            "relative name");
  EXPECT_NE(errors[1].find("entry 2 (rooted)"), std::string::npos);
  EXPECT_NE(errors[3].find("entry 4 (nofile) refused: it has no FileName"), std::string::npos);
  // The number 42 has no BundleName to show, hence the empty brackets. The position is what
  // identifies such an entry.
  EXPECT_EQ(errors[4], "Bundle list: entry 5 () refused: it is not an object");
  EXPECT_EQ(errors[7], "Bundle list: entry 8 (crc) refused: member CRC has the wrong type");
  // The word "member" in front keeps the search on the member that was refused. Exactly one match
  // means that an entry is reported once and that no other entry is blamed for the same member.
  for (const char* member : {"Tag", "Catalog", "Dependencies", "FileTime"}) {
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const std::string& e) {
                              return e.find(std::string("member ") + member) != std::string::npos;
                            }),
              1)
        << member;
  }
  // Reading wrote nothing: the folder holds the list as it was.
  EXPECT_EQ(dir.Read("Manifest.bytes"), text);
  // A default-made directory_iterator is the end position, so the distance is the number of items
  // in the folder. One item means no backup or temporary file was left beside the manifest.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Unlike a bad entry, a wrong type in a member of the list itself refuses the whole list. The
// cases cover a root that is not an object, text that breaks off, and Bundles, Version, BuildTime
// and OnDownloading with unfitting values.
TEST_F(BundleListTest, TextThatIsNotAListGivesNoneAndAnError) {
  for (const char* text :
       {"[1, 2]", "\"Manifest\"", "{", "{\"Bundles\": {}}", "{\"Bundles\": \"x\"}",
        "{\"Version\": 5}", "{\"BuildTime\": \"soon\"}", "{\"OnDownloading\": 1}"}) {
    // Cleared per text, so that an error from an earlier round cannot stand in for one this text
    // failed to raise.
    log.Clear();
    EXPECT_EQ(GImpl::FromJson<AssetBundleList>(text), std::nullopt) << text;
    EXPECT_FALSE(Errors().empty()) << text;
  }
}

// The dictionary counts as built when it has as many keys as Bundles has entries. The check
// compares numbers and not contents, so a change that keeps the count goes unnoticed until
// SetDictionaryDirty is called. The path map is not refreshed on access even when the counts
// differ.
TEST_F(BundleListTest, DictionaryIsRebuiltWhenStaleAndThePathMapIsNot) {
  AssetBundleList list = MakeList({MakeEntry("a"), MakeEntry("b"), MakeEntry("a", "m2")});
  EXPECT_FALSE(list.IsDictionaryBuild());
  // A later entry of the same Name replaces an earlier one.
  EXPECT_EQ(list.Dictionary().size(), 2u);
  EXPECT_EQ(list.Dictionary().at("a")->MD5(), "m2");
  EXPECT_FALSE(list.IsDictionaryBuild());  // two keys for three entries

  // As many keys as entries: kept as it is until marked dirty.
  list.Bundles()->pop_back();
  // Dropping the last entry leaves two entries for two keys, so the map passes as built. Its "a"
  // is still the dropped entry with m2, kept alive by the map's shared pointer.
  EXPECT_TRUE(list.IsDictionaryBuild());
  EXPECT_EQ(list.Dictionary().at("a")->MD5(), "m2");
  // Swapping b for c leaves the count at two, so the lookup below still misses c.
  list.Bundles()->at(1) = MakeEntry("c");
  EXPECT_EQ(list.Dictionary().count("c"), 0u);
  list.SetDictionaryDirty();
  // The rebuild finds just the first "a", whose MD5 is the "m" that MakeEntry gives by default.
  EXPECT_EQ(list.Dictionary().at("a")->MD5(), "m");
  EXPECT_EQ(list.Dictionary().count("c"), 1u);
  EXPECT_EQ(list.BuildTempDictionary().size(), 2u);

  EXPECT_EQ(list.PathDictionary().count("c.vorta3d"), 1u);
  list.Bundles()->push_back(MakeEntry("d"));
  EXPECT_EQ(list.PathDictionary().count("d.vorta3d"), 0u);
  // The flag does report the mismatch after the push. Refreshing is left to the caller, through
  // BuildPathDictionary.
  EXPECT_FALSE(list.IsPathDictionaryBuild());
  list.BuildPathDictionary();
  EXPECT_EQ(list.PathDictionary().count("d.vorta3d"), 1u);

  // A list that has had no Bundles set still hands out empty containers, so callers can loop over
  // them without a test.
  AssetBundleList none;
  EXPECT_TRUE(none.Dictionary().empty());
  EXPECT_TRUE(none.ContentList().empty());
}

// A list entry of another kind, which a save list must not write.
class ForeignContent : public AssetSystem::IFileContent {
 public:
  const std::string& Name() const override { return name_; }
  const std::optional<std::string>& FileName() const override { return text_; }
  int64_t FileLength() const override { return 0; }
  int64_t CRCLite() const override { return 0; }
  int64_t CompressedFileLength() const override { return 0; }
  const std::optional<std::string>& MD5() const override { return text_; }
  vorta::DateTime FileTime() const override { return {}; }
  void SetFileTime(vorta::DateTime) override {}
  bool IncludeInCatalogs(uint16_t) const override { return true; }
  bool OverlapCatalogs(uint16_t) const override { return true; }
  bool DeferredDownload() const override { return false; }
  bool NeedDownload() const override { return true; }
  bool LoadFromStreamingAssets() const override { return false; }
  std::shared_ptr<IFileContent> OnUpdate() override { return nullptr; }
  void OnUseCurrent(const IFileContent&) override {}
  std::string GetGroupTag() const override { return {}; }
  std::string DumpInfo() const override { return {}; }

 private:
  // Differs from the key "d" it is stored under below, so the expected error text shows that
  // BuildBunldes names the key and not the content.
  std::string name_ = "foreign";
  // Stays without a value and serves both FileName and MD5. Those return references, so they need
  // a member to refer to.
  std::optional<std::string> text_;
};

TEST_F(BundleListTest, SaveListWritesItsWorkingMapAndLeavesOutWhatIsNotAnEntry) {
  AssetBundleList save;
  save.InitList(true);
  // This is a reference to the list's own map, so the entries put in here are what BuildBunldes
  // later reads. A copy would leave the save list empty.
  AssetSystem::FileContentMap& working = save.Dictionary();
  for (const char* name : {"c", "a", "b"}) working[name] = MakeEntry(name);
  // In save mode the working map is never rebuilt from Bundles.
  EXPECT_EQ(save.Dictionary().size(), 3u);
  save.BuildBunldes();
  ASSERT_EQ(save.Bundles()->size(), 3u);
  // The entries went in as c, a, b and come out sorted by key, so the written order does not
  // depend on the order of insertion.
  EXPECT_EQ(save.Bundles()->at(0)->Name(), "a");
  EXPECT_EQ(save.Bundles()->at(2)->Name(), "c");

  working["d"] = std::make_shared<ForeignContent>();
  working["e"] = nullptr;
  // A second build replaces Bundles instead of adding to it, or the size would be six. The foreign
  // and the null value are skipped with one error each, and the three good entries are still
  // written.
  save.BuildBunldes();
  EXPECT_EQ(save.Bundles()->size(), 3u);
  EXPECT_EQ(Errors().size(), 2u);
  EXPECT_TRUE(log.Contains("BuildBunldes: d is not a bundle entry"));
  const std::optional<std::string> text = GImpl::ToJson(save);
  ASSERT_TRUE(text);
  EXPECT_EQ(GImpl::FromJson<AssetBundleList>(*text)->Bundles()->size(), 3u);

  // Not in save mode: nothing happens.
  AssetBundleList read = MakeList({MakeEntry("x")});
  read.BuildBunldes();
  EXPECT_EQ(read.Bundles()->size(), 1u);
}

// Version parts compare as numbers: 1.0.2 is below 1.0.10, although as plain text it would sort
// after it. The build time set on the first list does not change that, because it counts just when
// the versions are equal.
TEST_F(BundleListTest, VersionCompareTakesVersionThenBuildTime) {
  AssetBundleList a = MakeList({});
  AssetBundleList b = MakeList({});
  a.SetVersion("1.0.2");
  b.SetVersion("1.0.10");
  a.SetBuildTime(*vorta::DateTime::FromParts(2024, 5, 1));
  EXPECT_LT(AssetBundleList::VersionCompare(a, b), 0);
  b.SetVersion("1.0.2");
  b.SetBuildTime(*vorta::DateTime::FromParts(2024, 5, 1));
  EXPECT_EQ(AssetBundleList::VersionCompare(a, b), 0);
  b.SetBuildTime(*vorta::DateTime::FromParts(2024, 5, 2));
  EXPECT_LT(AssetBundleList::VersionCompare(a, b), 0);
  // Swapping the arguments must flip the sign, which sorting by this comparison relies on.
  EXPECT_GT(AssetBundleList::VersionCompare(b, a), 0);
}

}  // namespace
