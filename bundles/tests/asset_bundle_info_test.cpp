/*
 * Pins down how a bundle entry forms its name, matches catalogue masks, changes its tag bits,
 * derives a group tag from its files and decides whether it needs a download. Many cases give tags
 * and catalogues as raw numbers, so they fix the bit values as well as the behaviour. Entries are
 * mostly built in place by setters; the download tests add a record pointing into a temporary
 * folder. That record carries the file state from one call to the next, so the order of steps
 * within those tests matters.
 */
#include "bundles/asset_bundle_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bundles/tests/hub_fixture.h"
#include "bundles/tests/list_fixture.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using bundles_test::HubTest;
using bundles_test::MakeEntry;

AssetBundleInfo WithCatalog(uint16_t catalog) {
  AssetBundleInfo info;
  info.SetCatalog(catalog);
  return info;
}

// The cast allows combinations that have no enumerator of their own, such as 17 for bits 16 and 1.
AssetBundleInfo WithTag(int32_t tag) {
  AssetBundleInfo info;
  info.SetTag(static_cast<eAssetTag>(tag));
  return info;
}

TEST(BundleEntry, NameJoinsTheVariantAndIsCachedAtFirstRead) {
  AssetBundleInfo plain;
  plain.SetBundleName("ui/main");
  // An empty variant adds no dot, and so counts the same as none.
  plain.SetVariantName("");
  EXPECT_EQ(plain.Name(), "ui/main");
  AssetBundleInfo variant;
  variant.SetBundleName("ui/main");
  variant.SetVariantName("hd");
  EXPECT_EQ(variant.Name(), "ui/main.hd");
  // The first read above has already fixed the name, so neither setter changes what Name returns.
  variant.SetBundleName("ui/other");
  variant.SetVariantName(std::nullopt);
  EXPECT_EQ(variant.Name(), "ui/main.hd");
  EXPECT_EQ(AssetBundleInfo().Name(), "");
}

TEST(BundleEntry, CatalogAndTagPredicates) {
  struct Catalogs {
    uint16_t catalog;
    uint16_t mask;
    bool included;
    bool overlaps;
  };
  // A catalogue is included when it has no bit outside the mask, and overlaps when they share a
  // bit. Catalogue 3 against mask 2 overlaps through bit 2 but isn't included, because of bit 1.
  // Catalogue 0 is included in each mask tried and overlaps none.
  for (const Catalogs& c :
       std::vector<Catalogs>{{2, 2, true, true},
                             {0, 2, true, false},
                             {3, 2, false, true},
                             {0, 0, true, false},
                             {6, 7, true, true},
                             {6, AssetBundleInfo::CATALOG_ALL, true, true},
                             {0x8000, AssetBundleInfo::CATALOG_ALL_FLAGS, false, false}}) {
    EXPECT_EQ(WithCatalog(c.catalog).IncludeInCatalogs(c.mask), c.included) << c.catalog;
    EXPECT_EQ(WithCatalog(c.catalog).OverlapCatalogs(c.mask), c.overlaps) << c.catalog;
  }
  // Bit 1 or bit 2 is enough to rule out a download. The value 17 is 16 with 1, while 28 is 4, 8
  // and 16 and has neither.
  for (const int32_t tag : {1, 2, 3, 17}) EXPECT_FALSE(WithTag(tag).NeedDownload()) << tag;
  for (const int32_t tag : {0, 4, 8, 16, 28}) EXPECT_TRUE(WithTag(tag).NeedDownload()) << tag;
  EXPECT_TRUE(WithTag(3).DeferredDownload());
  EXPECT_TRUE(WithTag(3).LoadFromStreamingAssets());
  EXPECT_FALSE(WithTag(4).DeferredDownload());
}

TEST(BundleEntry, UpdateAndUseCurrentTouchOnlyTheirBits) {
  auto entry = std::make_shared<AssetBundleInfo>();
  // 18 is 16 with 2; the update clears bit 2 and leaves 16.
  entry->SetTag(static_cast<eAssetTag>(18));
  EXPECT_EQ(entry->OnUpdate().get(), entry.get());
  EXPECT_EQ(static_cast<int32_t>(entry->Tag()), 16);
  AssetBundleInfo zero = WithTag(0);
  zero.OnUpdate();  // not held by a shared_ptr: updated all the same
  EXPECT_EQ(zero.Tag(), eAssetTag::None);

  // Only bit 16 is taken over from the other entry, in both directions. 13 with 18 gives 29, as
  // bit 2 is ignored; then 3, which lacks bit 16, takes it back to 13. SetUsedInSceneOnly copies
  // the same single bit even from 31.
  AssetBundleInfo target = WithTag(1 | 4 | 8);
  target.OnUseCurrent(WithTag(16 | 2));
  EXPECT_EQ(static_cast<int32_t>(target.Tag()), 1 | 4 | 8 | 16);
  target.OnUseCurrent(WithTag(1 | 2));
  EXPECT_EQ(static_cast<int32_t>(target.Tag()), 1 | 4 | 8);
  target.SetUsedInSceneOnly(WithTag(31));
  EXPECT_EQ(static_cast<int32_t>(target.Tag()), 1 | 4 | 8 | 16);
}

TEST(BundleEntry, DumpInfoNamesASingleTagAndCountsDependencies) {
  AssetBundleInfo info;
  info.SetBundleName("ui/main");
  info.SetFileName("ui_main.bin");
  info.SetCatalog(6);
  info.SetTag(eAssetTag::ForceSyncLoad);
  EXPECT_EQ(info.DumpInfo(),
            "Name:ui/main File:ui_main.bin Catalog:6 Tag:ForceSyncLoad DepCount:0");
  // Tag 3 combines two bits and has no single name, so it is printed as a number.
  info.SetTag(static_cast<eAssetTag>(3));
  info.SetDependencies(std::vector<std::string>{"a", "b"});
  EXPECT_EQ(info.DumpInfo(), "Name:ui/main File:ui_main.bin Catalog:6 Tag:3 DepCount:2");
  EXPECT_EQ(WithTag(0).DumpInfo(), "Name: File: Catalog:0 Tag:None DepCount:0");
}

class GroupTagTest : public HubTest {};

TEST_F(GroupTagTest, GroupTagRules) {
  struct Case {
    const char* bundle;
    std::optional<std::vector<std::string>> files;
    const char* tag;
  };
  // A name outside _sys_gen_/ is its own tag, whatever its files. A generated bundle falls back to
  // its name without files, then takes its only file, a controller, or a lone prefab, with letter
  // case ignored in the extension. Otherwise files in one folder give that folder without a slash,
  // and files in several give the majority prefix, which may end in one.
  const std::vector<Case> cases = {
      {"ui/main", std::vector<std::string>{"Assets/a.prefab"}, "ui/main"},
      {"_sys_gen_/x", std::nullopt, "_sys_gen_/x"},
      {"_sys_gen_/x", std::vector<std::string>{}, "_sys_gen_/x"},
      {"_sys_gen_/x", std::vector<std::string>{"Assets/only.png"}, "Assets/only.png"},
      {"_sys_gen_/x", std::vector<std::string>{"A/m.png", "B/hero.PREFAB", "C/t.png"},
       "B/hero.PREFAB"},
      {"_sys_gen_/x", std::vector<std::string>{"A/1.prefab", "B/2.prefab", "C/run.Controller"},
       "C/run.Controller"},
      {"_sys_gen_/x", std::vector<std::string>{"Assets/Fx/a.png", "Assets/Fx/b.png", "Assets/Fx/c"},
       "Assets/Fx"},
      {"_sys_gen_/x",
       std::vector<std::string>{"Assets/Fx/a.png", "Assets/Fx/b.png", "Assets/Fy/c.png"},
       "Assets/Fx/"},
      // Two prefabs and no controller: neither rule picks one.
      {"_sys_gen_/x", std::vector<std::string>{"Z/a.prefab", "Z/b.prefab", "Z/c.mat"}, "Z"},
  };
  for (const Case& c : cases) {
    AssetBundleInfo info;
    info.SetBundleName(c.bundle);
    // Leaving the files unset is a case of its own, distinct from setting an empty list.
    if (c.files) info.SetFiles(vorta::List<std::string>(c.files->begin(), c.files->end()));
    EXPECT_EQ(info.GetGroupTag(), c.tag) << c.bundle << " " << (c.files ? c.files->size() : 0);
  }
}

TEST(BundleEntry, MajorityPrefix) {
  struct Case {
    std::vector<std::string> files;
    const char* prefix;
  };
  // The prefix grows while at least half of the whole list agrees, not half of those still
  // matching. After "ab" in the first row, c and d have one file each out of three, so it stops.
  // With two files one is enough, and the earlier file wins the tie, giving "only".
  for (const Case& c : std::vector<Case>{
           {{"abc1", "abd2", "xyz"}, "ab"},
           {{"only", "other"}, "only"},
           {{"solo"}, "solo"},
           {{}, ""},
           {{"a/b/1", "a/b/2", "a/c/3", "q"}, "a/b/"},  // half 2: 'b' held by 2 goes on
           {{"same", "same", "same"}, "same"},
           {{"ab", "abc", "abd"}, "ab"},  // "ab" ends: the rest go on alone
           {{"x1", "y1", "z1"}, ""},
           {{"é1", "é2", "éx"}, "é"},  // characters, not bytes
       }) {
    // The message reads the first file, so the empty row needs its own branch.
    EXPECT_EQ(AssetBundleInfo::GetMaxMatchedPath(c.files), c.prefix)
        << (c.files.empty() ? "" : c.files[0]);
  }
}

class NeedDownloadTest : public HubTest {
 protected:
  // Only the path is set; no file is created. Each test decides with dir.Write whether the file
  // exists before the first check.
  std::shared_ptr<AssetBundleInfo> Registered(const std::string& file, eAssetTag tag) {
    auto info = MakeEntry("ui/main");
    info->SetTag(tag);
    info->Record = std::make_shared<AssetBundleRecord>();
    info->Record->Path = dir.str() + "/" + file;
    return info;
  }
  testing_support::TempDir dir;
};

TEST_F(NeedDownloadTest, FileStateIsSettledOnceAndShippedBundlesNeverDownload) {
  auto missing = Registered("missing.bin", eAssetTag::None);
  EXPECT_TRUE(missing->NeedDownloadOnLoading());
  EXPECT_EQ(missing->Record->FileState, FileState::NotExist);
  dir.Write("missing.bin", "now here");
  EXPECT_TRUE(missing->NeedDownloadOnLoading());  // settled: not checked again

  dir.Write("present.bin", "bytes");
  auto present = Registered("present.bin", eAssetTag::None);
  EXPECT_FALSE(present->NeedDownloadOnLoading());
  EXPECT_EQ(present->Record->FileState, FileState::Exist);

  // The file isn't in the folder and the state says so, yet the answer is no: the tag outweighs
  // the missing file.
  auto shipped = Registered("shipped.bin", eAssetTag::FromStreamingAssets);
  EXPECT_FALSE(shipped->NeedDownloadOnLoading());
  EXPECT_EQ(shipped->Record->FileState, FileState::NotExist);

  auto downloading = Registered("missing.bin", eAssetTag::None);
  // A state set beforehand is taken as it is, so a bundle already on its way isn't requested
  // again.
  downloading->Record->FileState = FileState::Downloading;
  EXPECT_FALSE(downloading->NeedDownloadOnLoading());
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(NeedDownloadTest, WithoutARecordLogsTheEntryAndNeedsADownload) {
  // This entry is given no record, so there is no path to check. The answer falls back to
  // downloading, with one error that names the bundle.
  auto entry = MakeEntry("ui/orphan");
  EXPECT_TRUE(entry->NeedDownloadOnLoading());
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "ui/orphan"), 1u);
}

TEST(BundleEntry, DependenciesRefHoldsOnlyLiveEntries) {
  auto a = MakeEntry("a");
  auto b = MakeEntry("b");
  a->DependenciesRef = {b, a};  // a cycle keeps nothing alive
  // This drops the last owner of b, since the reference in a doesn't count as one. The lookup then
  // leaves b out and returns only a, which is still held here.
  b.reset();
  const std::vector<std::shared_ptr<AssetBundleInfo>> live = a->GetDependenciesRef();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0], a);
}

}  // namespace
