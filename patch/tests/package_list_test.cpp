// The package list: its JSON form, maps and digest.
#include "patch/package_list.h"

#include <gtest/gtest.h>

#include <string>

#include "bundles/file_cache_info.h"
#include "bundles/tests/hub_fixture.h"
#include "bundles/tests/list_fixture.h"
#include "bundles/text_md5.h"
#include "patch/tools/package_writer.h"
#include "testing/temp_dir.h"

namespace {

using AssetSystem::Package;
using AssetSystem::PackageList;

class PackageListTest : public bundles_test::HubTest {};

// The CRC is the largest 32-bit unsigned value, which a signed 32-bit member could not hold.
// "Extra" is an unknown member that must not fail the parse, and both "p0.pkg" and "ui" occur
// twice to show which one the maps keep.
constexpr const char* kList = R"({
  "Packages": [
    {"Catalog": 3, "FileName": "p0.pkg", "CRC": 4294967295, "FileLength": 120,
     "Bundles": ["ui", "town"], "MD5": ["m-ui", "m-town"], "Flag": 1, "Extra": true},
    {"FileName": "sub/p1.pkg", "Bundles": ["hero"]},
    {"FileName": "p0.pkg", "Bundles": ["ui"], "MD5": ["m-ui2"]}
  ],
  "OldVersion": "1.0.0.4",
  "Version": "1.0.0.5",
  "BuildTime": "2026-03-04T05:06:07Z",
  "MD5": "digest=="
})";

TEST_F(PackageListTest, ParsesMembersAndMapsLaterPackagesOverEarlier) {
  std::optional<PackageList> list = PackageList::FromJson(kList);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Packages.size(), 3u);
  const Package& p0 = *list->Packages[0];
  EXPECT_EQ(p0.Catalog, 3);
  EXPECT_EQ(p0.CRC, 4294967295);
  EXPECT_EQ(p0.FileLength, 120);
  EXPECT_EQ(p0.Flag, AssetSystem::PackageFlag::DeferredDownload);
  EXPECT_EQ(p0.MD5, (std::vector<std::string>{"m-ui", "m-town"}));
  EXPECT_FALSE(list->Packages[1]->MD5);  // no "MD5": absent
  EXPECT_EQ(list->Version, "1.0.0.5");
  EXPECT_EQ(list->MD5, "digest==");
  EXPECT_FALSE(list->IsBasePackage());

  // The later of two packages of one FileName wins, as does the later holder of a bundle.
  EXPECT_EQ(list->Dictionary().size(), 2u);
  // Pointers are compared: the maps share the Package objects of the list and do not copy them.
  EXPECT_EQ(list->Dictionary().at("p0.pkg"), list->Packages[2]);
  const PackageList::Map byBundle = list->BuildBundleNameDictionary();
  EXPECT_EQ(byBundle.at("ui"), list->Packages[2]);
  // The first package is gone from Dictionary() but stays reachable here through "town", which no
  // later package holds.
  EXPECT_EQ(byBundle.at("town"), list->Packages[0]);
  EXPECT_EQ(byBundle.at("hero"), list->Packages[1]);
}

TEST_F(PackageListTest, BaseListWhenOldVersionIsAbsentNullOrEmpty) {
  const struct {
    const char* text;
    bool base;
  } cases[] = {{R"({"Version": "2"})", true},
               {R"({"OldVersion": null})", true},
               {R"({"OldVersion": ""})", true},
               {R"({"OldVersion": "1"})", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<PackageList> list = PackageList::FromJson(c.text);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->IsBasePackage(), c.base);
    // A list without "Packages" is a valid empty one, not a refused text.
    EXPECT_TRUE(list->Packages.empty());
    EXPECT_TRUE(list->Dictionary().empty());
  }
}

TEST_F(PackageListTest, RefusesTextsThatAreNoListAndUnsafePackageNames) {
  // One wrong type at each level: the text itself, the root, "Packages", "Version", a member of a
  // package, and an element of "Packages".
  for (const char* text : {"not json", "[1, 2]", R"({"Packages": 3})", R"({"Version": 5})",
                           R"({"Packages": [{"CRC": "x"}]})", R"({"Packages": [7]})"}) {
    SCOPED_TRACE(text);
    log.Clear();
    EXPECT_FALSE(PackageList::FromJson(text));
    EXPECT_GE(log.Count(vorta::LogLevel::Error), 1u);
  }
  log.Clear();
  // A bad name costs its own package and not the list: of three packages one stays, and the parent
  // path and the empty name are logged once each.
  std::optional<PackageList> list = PackageList::FromJson(
      R"({"Packages": [{"FileName": "../evil.pkg"}, {"FileName": "ok.pkg"}, {"FileName": ""}]})");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Packages.size(), 1u);
  EXPECT_EQ(list->Packages[0]->FileName, "ok.pkg");
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "is not a safe relative name"), 2u);

  testing_support::TempDir dir;
  EXPECT_FALSE(PackageList::FromJsonFile((dir / "Package.json").string()));
}

TEST_F(PackageListTest, WriterOutputReadsBackTheSame) {
  // Keeps the BuildTime comparison below independent of the time zone of the machine.
  bundles_test::PinnedTimeZone utc("UTC");
  std::optional<PackageList> list = PackageList::FromJson(kList);
  ASSERT_TRUE(list);
  testing_support::TempDir dir;
  const std::string path = (dir / "Package.json").string();
  ASSERT_TRUE(artifact::patch_tools::WritePackageList(path, *list));
  std::optional<PackageList> back = PackageList::FromJsonFile(path);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Packages.size(), 3u);
  EXPECT_EQ(back->Packages[0]->Bundles, list->Packages[0]->Bundles);
  EXPECT_EQ(back->Packages[0]->MD5, list->Packages[0]->MD5);
  // An absent "MD5" has to come back absent, not as an empty array.
  EXPECT_FALSE(back->Packages[1]->MD5);
  EXPECT_EQ(back->OldVersion, "1.0.0.4");
  EXPECT_EQ(back->BuildTime, list->BuildTime);
  // The text is no real digest of these packages, so this also shows that the writer stores the
  // member as it is and does not compute it.
  EXPECT_EQ(back->MD5, "digest==");
}

TEST_F(PackageListTest, DigestEqualsTheBundleListDigestOfTheSamePairs) {
  // Enough pairs for several 4,096-character chunks, spread over packages out of order.
  AssetBundleSystem::AssetBundleList bundles = bundles_test::MakeList({});
  PackageList list;
  for (int p = 0; p < 3; ++p) {
    auto package = std::make_shared<Package>();
    package->FileName = "p" + std::to_string(p);
    package->MD5.emplace();
    // Both lists receive the pairs in the same order. A name has 10 to 12 characters and an MD5
    // text 32, so 450 pairs come to some 19,000 characters, more than four chunks. The "é" takes
    // two bytes in UTF-8, which makes character and byte counts differ.
    for (int i = 0; i < 150; ++i) {
      // Some names repeat across packages with another MD5 text: i = 0 of package 0 and i = 64 of
      // package 2 both give number 0, since 64 * 7 + 2 = 450.
      const std::string name = "bundle_" + std::to_string((i * 7 + p) % 450) + "_é";
      const std::string md5 = "0123456789abcdef0123456789abcde" + std::to_string(p);
      package->Bundles.push_back(name);
      package->MD5->push_back(md5);
      bundles.Bundles()->push_back(bundles_test::MakeEntry(name, md5));
    }
    list.Packages.push_back(package);
  }
  const std::optional<std::string> digest = list.GetMD5();
  ASSERT_TRUE(digest);
  // Base64 turns the 16 digest bytes into 24 characters, padding included.
  EXPECT_EQ(digest->size(), 24u);
  EXPECT_EQ(*digest, AssetBundleSystem::FileCacheInfo::GetMD5(bundles));
  EXPECT_EQ(*digest, AssetBundleSystem::FileCacheInfo::GetMD5LowMemory(bundles, 4096));

  PackageList empty;
  // A list without packages still has a digest; none is kept for lists that cannot be digested.
  EXPECT_EQ(empty.GetMD5(), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

TEST_F(PackageListTest, DigestOfAnUnusableListIsNoneAndLogged) {
  PackageList list;
  auto full = std::make_shared<Package>();
  full->Bundles = {"a"};
  full->MD5 = std::vector<std::string>{"m"};
  // Two bundles but one MD5: the pairs cannot be matched up, and this one package voids the digest
  // although `full` is complete.
  auto shortList = std::make_shared<Package>();
  shortList->FileName = "short.pkg";
  shortList->Bundles = {"b", "c"};
  shortList->MD5 = std::vector<std::string>{"m"};
  list.Packages = {full, shortList};
  EXPECT_FALSE(list.GetMD5());
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "package short.pkg has no MD5"), 1u);
  // No MD5 array at all ends the same way as one that is too short.
  shortList->MD5.reset();
  EXPECT_FALSE(list.GetMD5());

  // Another chunked digest in progress: none, and that digest goes on untouched.
  shortList->MD5 = std::vector<std::string>{"m", "n"};
  std::array<uint8_t, 16> out{};
  int owner = 0;
  // Leaves a chunked digest open on the hasher shared through the hub, under the address of
  // `owner`. GetMD5 needs the same hasher and has to give way.
  artifact::bundles::HubTextMd5().Feed(false, "x", 1, &owner, out);
  log.Clear();
  EXPECT_FALSE(list.GetMD5());
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "another chunked digest is in progress"), 1u);
  EXPECT_TRUE(artifact::bundles::HubTextMd5().InProgress());
  // Frees the shared hasher, without which the next call would be refused again and the open
  // digest would outlast this test.
  artifact::bundles::HubTextMd5().Reset();
  EXPECT_TRUE(list.GetMD5());
}

}  // namespace
