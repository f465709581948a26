// artifact-pack bundles: bundle files and "Manifest.bytes" from a folder of assets, read back
// with the runtime's readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bundles/asset_bundle_list.h"
#include "bundles/file_cache_info.h"
#include "bundles/file_digests.h"
#include "bundles/gimpl.h"
#include "client/script_pack.h"
#include "engine/assets/bundle_file.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleList;

// Parses the list with the same GImpl reader the client uses. The result is empty when there is no
// list to return, so callers assert on it before dereferencing.
std::optional<AssetBundleList> ReadList(const std::string& path) {
  return AssetSystem::GImpl::FromJsonFormatTxtFile<AssetBundleList>(
      std::optional<std::string>(path));
}

// Each top-level folder of the source becomes one bundle named after it, and the path below that
// folder, in lower case, becomes the asset path. The test packs two such folders and checks list,
// bundle file and folder contents against each other.
TEST(PackBundles, OneBundlePerFolderListedWithItsDigests) {
  testing_support::TempDir src;
  testing_support::TempDir out;
  src.Write("ui/Assets/ResourcesBuild/FirstBundle/UI/Login.txt", "login panel");
  src.Write("ui/Assets/ResourcesBuild/FirstBundle/UI/Main.txt", "main panel");
  // An empty asset is packed like the others: fx must still get its bundle and its list entry.
  src.Write("fx/Assets/ResourcesBuild/Fx/Spark.txt", "");

  // The source is passed with a trailing slash, which must not leak into the bundle names or the
  // asset paths.
  client::PackResult r = client::PackBundles(src.str() + "/", out.str());
  ASSERT_TRUE(r.ok) << r.error;
  // Bundles come out in name order, not in the order the folders were written. The lookup of ui at
  // index 1 below relies on this.
  EXPECT_EQ(r.entries, (std::vector<std::string>{"fx", "ui"}));

  std::optional<AssetBundleList> list = ReadList(out.str() + "/Manifest.bytes");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Bundles()->size(), 2u);
  EXPECT_GT(list->BuildTime().Ticks(), 0);
  const auto& ui = list->Bundles()->at(1);
  EXPECT_EQ(ui->Name(), "ui");
  EXPECT_EQ(ui->FileName(), "ui.vorta3d");
  // Packed without a version, the entries are tagged as shipped data; with --version the tag is
  // None, as the next test checks.
  EXPECT_EQ(ui->Tag(), eAssetTag::FromStreamingAssets);
  EXPECT_EQ(ui->Catalog(), static_cast<uint16_t>(AssetSystem::CatalogType::GameData));
  EXPECT_EQ(list->Version(), "");
  // The digest record is written only for a versioned pack, so its absence here is part of the
  // contract.
  EXPECT_FALSE(std::filesystem::exists(out / "ManifestCache.json"));
  // The sources were written with capitals, as in "FirstBundle/UI/Login.txt". Both the list and
  // the bundle must hold the lower-case form, and in the same order.
  const std::vector<std::string> paths = {"assets/resourcesbuild/firstbundle/ui/login.txt",
                                          "assets/resourcesbuild/firstbundle/ui/main.txt"};
  EXPECT_EQ(std::vector<std::string>(ui->Files()->begin(), ui->Files()->end()), paths);

  // The expected values are recomputed from the files on disk, so a digest taken before the final
  // bytes were written would show up here.
  for (const auto& entry : *list->Bundles()) {
    const std::string file = out.str() + "/" + *entry->FileName();
    EXPECT_EQ(entry->MD5(), artifact::bundles::FileMd5(file));
    EXPECT_EQ(entry->CRC(), artifact::bundles::FileCrc(file));
    EXPECT_EQ(entry->CRCLite(), artifact::bundles::FileCrcLite(file));
    EXPECT_EQ(entry->FileLength(), static_cast<int64_t>(std::filesystem::file_size(file)));
    EXPECT_EQ(entry->TotalLength(), entry->FileLength());
  }
  std::string error;
  auto bundle = vorta::BundleFile::ReadFile(out / "ui.vorta3d", &error);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(bundle->AssetPaths(), paths);
  const vorta::BundleEntry& login = bundle->Entries()[bundle->Find(paths[0])];
  EXPECT_EQ(login.type, vorta::AssetType::Text);
  EXPECT_EQ(bundle->PayloadText(login), "login panel");
  // Nothing but the bundles and the list, no temporary file left behind.
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(out.path())) {
    written.push_back(e.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted first. Upper case sorts
  // before lower case bytewise, which puts "Manifest.bytes" in front.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"Manifest.bytes", "fx.vorta3d", "ui.vorta3d"}));
}

TEST(PackBundles, ADataVersionMakesTheContentServersFolder) {
  testing_support::TempDir src;
  testing_support::TempDir out;
  src.Write("ui/Assets/ResourcesBuild/UI/Login.txt", "login panel");
  src.Write("fx/Assets/ResourcesBuild/Fx/Spark.txt", "spark");
  const std::string from = src.str(), to = out.str();
  // The count given to PackMain includes the program name, as in a normal main: six arguments
  // here.
  const char* argv[] = {"artifact-pack", "bundles", "--version", "1001", from.c_str(), to.c_str()};
  ASSERT_EQ(client::PackMain(6, argv), 0);

  std::optional<AssetBundleList> list = ReadList(out.str() + "/Manifest.bytes");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Version(), "1001");
  ASSERT_EQ(list->Bundles()->size(), 2u);
  for (const auto& entry : *list->Bundles()) {
    EXPECT_EQ(entry->Tag(), eAssetTag::None) << entry->Name();  // downloaded, not read in place
    EXPECT_EQ(entry->Catalog(), static_cast<uint16_t>(AssetSystem::CatalogType::GameData));
  }
  // The list's own digest, and the digest record the client compares it with.
  const std::string digest = AssetBundleSystem::FileCacheInfo::GetMD5(*list);
  // One digest has to appear in three places: recomputed from the parsed list, stored in the list
  // itself and stored in the record. The version and build time must agree between list and record
  // too.
  EXPECT_EQ(list->MD5(), digest);
  const auto record = vorta::io::OrderedJson::parse(out.Read("ManifestCache.json"));
  AssetBundleSystem::FileCacheInfo info;
  from_json(record, info);
  EXPECT_EQ(info.MD5, digest);
  EXPECT_EQ(info.Version, "1001");
  EXPECT_EQ(info.BuildTime, list->BuildTime());

  // A version that is no plain folder name, or none, packs nothing.
  testing_support::TempDir other;
  const std::string elsewhere = other.str();
  // The empty string is refused although leaving out --version altogether is allowed, so an empty
  // value does not fall back to an unversioned pack.
  for (const char* bad : {"../1001", "a/b", ""}) {
    const char* args[] = {"artifact-pack", "bundles",        "--version", bad,
                          from.c_str(),    elsewhere.c_str()};
    EXPECT_NE(client::PackMain(6, args), 0) << bad;
  }
  // Checked once after all three runs, so a file left by any of them fails the test.
  EXPECT_TRUE(std::filesystem::is_empty(other.path()));
}

TEST(PackBundles, RefusedSourcesLeaveTheOutputAsItWas) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* error;
  };
  // Each case has at least one file under ui next to the offending one. "ui/A.txt" and "ui/a.txt"
  // clash because asset paths are lower-cased; "ui/Icon.txt" and "fx/icon.txt" clash because the
  // bundle folder is not part of the path, so both become "icon.txt". The case and backslash
  // entries need a file system that keeps such names apart.
  const Case cases[] = {
      {"a loose file", {{"ui/a.txt", "a"}, {"loose.txt", "x"}}, "'loose.txt' is not inside"},
      {"one path twice", {{"ui/A.txt", "a"}, {"ui/a.txt", "b"}}, "bundle ui:"},
      {"one path in two bundles",
       {{"ui/Icon.txt", "a"}, {"fx/icon.txt", "b"}},
       "asset path 'icon.txt' is in bundles fx and ui"},
      {"a backslash", {{"ui/a.txt", "a"}, {"ui/b\\c.txt", "b"}}, "not a safe relative name"},
  };
  for (const Case& c : cases) {
    testing_support::TempDir src;
    testing_support::TempDir out;
    // An earlier list is put in place so that a refusal can be seen to leave it alone.
    out.Write("Manifest.bytes", "old list");
    for (const auto& [rel, bytes] : c.files) src.Write(rel, bytes);
    client::PackResult r = client::PackBundles(src.str(), out.str());
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(out.Read("Manifest.bytes"), "old list") << c.what;
    // A ui bundle here would mean that writing started before the whole source was checked.
    EXPECT_FALSE(std::filesystem::exists(out / "ui.vorta3d")) << c.what;
  }

  // A missing source: status 1 and no list; an output inside the source is refused.
  testing_support::TempDir root;
  const std::string none = root.str() + "/none", dest = root.str() + "/out";
  const char* missing[] = {"artifact-pack", "bundles", none.c_str(), dest.c_str()};
  EXPECT_EQ(client::PackMain(4, missing), 1);
  EXPECT_FALSE(std::filesystem::exists(root / "out/Manifest.bytes"));
  root.Write("src/ui/a.txt", "a");
  client::PackResult inside = client::PackBundles(root.str() + "/src", root.str() + "/src/ui");
  EXPECT_FALSE(inside.ok);
  EXPECT_FALSE(std::filesystem::exists(root / "src/ui/Manifest.bytes"));
}

}  // namespace
