// artifact-pack packages: package files and "Package.json" from two bundle lists, read back
// with the runtime's readers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bundles/settings.h"
#include "client/script_pack.h"
#include "engine/io/files.h"
#include "patch/package_file.h"
#include "patch/package_list.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

using AssetSystem::Settings;

// Builds the packer's inputs by hand: bundle files in one folder and list texts that refer to
// them. The bundle contents are plain text, since packing treats them as bytes, and `contents`
// keeps what was last written under each file name for comparison with the packages.
class PackPackages : public ::testing::Test {
 protected:
  // A bundle file and its entry in a list text.
  std::string Bundle(const std::string& name, const std::string& content, int catalog = 1) {
    const std::string path = (dir / "bundles" / (name + ".vorta3d")).string();
    vorta::io::CreateDirectories((dir / "bundles").string());
    vorta::io::WriteAllText(path, content);
    // Calling this again with the same name replaces the file and its expected content, while an
    // entry returned earlier keeps the old digest. That is how a test makes a changed bundle.
    contents[name + ".vorta3d"] = content;
    // The JSON is joined without escaping, so names must not contain quotes or backslashes.
    return "{\"BundleName\":\"" + name + "\",\"FileName\":\"" + name +
           ".vorta3d\",\"Catalog\":" + std::to_string(catalog) + ",\"MD5\":\"" +
           Settings::GetFileMD5(path) + "\",\"FileLength\":" + std::to_string(content.size()) + "}";
  }
  std::string List(const std::string& name, const std::string& version,
                   const std::vector<std::string>& entries) {
    std::string text = "{\"Version\":\"" + version + "\",\"Bundles\":[";
    // The comma goes before every entry but the first, so an empty vector still gives a valid
    // empty array.
    for (size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
    text += "]}";
    const std::string path = (dir / name).string();
    vorta::io::WriteAllText(path, text);
    return path;
  }
  // Runs the command as from a shell and returns its exit status. An old list of "-" means there
  // is none.
  int Pack(const std::string& oldList, const std::string& newList, const std::string& out) {
    const std::string bundles = (dir / "bundles").string();
    const char* argv[] = {"artifact-pack", "packages",      bundles.c_str(),
                          oldList.c_str(), newList.c_str(), out.c_str()};
    return client::PackMain(6, argv);
  }

  testing_support::TempDir dir;
  testing_support::LogCapture log;
  std::map<std::string, std::string> contents;
};

TEST_F(PackPackages, WritesPackagesOfTheChangedBundlesAndTheirList) {
  const std::string ui = Bundle("ui", "ui v1");
  const std::string town = Bundle("town", "town v1", 2);
  const std::string oldList = List("old.bytes", "1.0.0.4", {ui, town});
  const std::string hero = Bundle("hero", std::string(3000, 'h'), 4);
  // This overwrites the town file, so its new entry carries another digest than the one in the old
  // list. The ui entry is reused unchanged and must therefore stay out of the packages.
  const std::string town2 = Bundle("town", "town v2", 2);
  const std::string empty = Bundle("empty", "");
  const std::string newList = List("new.bytes", "1.0.0.5", {ui, town2, hero, empty});
  const std::string out = (dir / "out").string();

  ASSERT_EQ(Pack(oldList, newList, out), 0);
  std::optional<AssetSystem::PackageList> list =
      AssetSystem::PackageList::FromJsonFile(out + "/Package.json");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->OldVersion, "1.0.0.4");
  EXPECT_EQ(list->Version, "1.0.0.5");
  EXPECT_FALSE(list->IsBasePackage());
  EXPECT_EQ(list->MD5->size(), 24u);
  ASSERT_EQ(list->Packages.size(), 1u);
  const AssetSystem::Package& package = *list->Packages[0];
  EXPECT_EQ(package.FileName, "package_000.pkg");
  // The order follows the new list, with the unchanged ui skipped.
  EXPECT_EQ(package.Bundles, (std::vector<std::string>{"town", "hero", "empty"}));
  // town has 2, hero has 4 and empty takes the default 1, which together make 7.
  EXPECT_EQ(package.Catalog, 7);  // the catalogs of its bundles together
  ASSERT_TRUE(package.MD5);
  EXPECT_EQ(package.MD5->size(), 3u);

  const std::string path = out + "/" + package.FileName;
  EXPECT_EQ(package.FileLength, vorta::io::FileLength(path));
  EXPECT_EQ(package.CRC, Settings::GetFileCRC(path));
  const artifact::patch::PackageRead read =
      artifact::patch::ReadPackageHeaderFile(path, package.FileName, 3);
  ASSERT_TRUE(read.header) << read.problem;
  const std::vector<uint8_t> bytes = *vorta::io::ReadAllBytes(path);
  // The offsets count from the start of the package file, not from the end of its header, and the
  // entry names include the extension, as the keys of `contents` do. For the empty bundle the
  // range has no bytes.
  for (const auto& entry : read.header->entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(std::string(bytes.begin() + entry.offset, bytes.begin() + entry.offset + entry.size),
              contents.at(entry.name));
  }

  // Without an old list every bundle is packed, in a base package list.
  const std::string base = (dir / "base").string();
  // The same new list now yields all four bundles, ui included, because there is nothing to
  // compare them with.
  ASSERT_EQ(Pack("-", newList, base), 0);
  list = AssetSystem::PackageList::FromJsonFile(base + "/Package.json");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->IsBasePackage());
  EXPECT_EQ(list->Packages.at(0)->Bundles.size(), 4u);
  EXPECT_EQ(list->GetMD5(), list->MD5);  // the pairs of the whole list
}

TEST_F(PackPackages, NoPackageFileIsLargerThanTheLimit) {
  // Together the two bundles fit the limit; with the package headers they do not.
  const size_t half = Settings::MAX_PACKAGE_SIZE / 2 - 10;
  const std::string list =
      List("new.bytes", "3",
           {Bundle("big0", std::string(half, 'a')), Bundle("big1", std::string(half, 'b'))});
  const std::string out = (dir / "out").string();
  ASSERT_EQ(Pack("-", list, out), 0);
  std::optional<AssetSystem::PackageList> packages =
      AssetSystem::PackageList::FromJsonFile(out + "/Package.json");
  ASSERT_TRUE(packages);
  ASSERT_EQ(packages->Packages.size(), 2u);
  for (const auto& package : packages->Packages) {
    EXPECT_LE(package->FileLength, Settings::MAX_PACKAGE_SIZE) << package->FileName;
    // The recorded length is also compared with the real file, so the limit is not checked against
    // a wrong number.
    EXPECT_EQ(package->FileLength, vorta::io::FileLength(out + "/" + package->FileName));
  }
}

TEST_F(PackPackages, AMissingInputExitsNonZeroAndWritesNothing) {
  const std::string ui = Bundle("ui", "ui");
  // The entry itself is readable, but no such file was written to the bundles folder.
  const std::string gone = "{\"BundleName\":\"gone\",\"FileName\":\"gone.vorta3d\",\"MD5\":\"x\"}";
  const std::string list = List("new.bytes", "2", {ui, gone});
  // A list whose bundle exists, so that in the second run the missing old list is the only reason
  // to fail.
  const std::string good = List("good.bytes", "2", {ui});
  const std::string out = (dir / "out").string();
  EXPECT_EQ(Pack("-", list, out), 1);                            // a bundle file
  EXPECT_EQ(Pack((dir / "none.bytes").string(), good, out), 1);  // the old list
  EXPECT_EQ(Pack("-", (dir / "none.bytes").string(), out), 1);   // the new list
  // Even the output folder must not exist after the three runs, so inputs have to be checked
  // before it is created.
  EXPECT_FALSE(vorta::io::DirectoryExists(out));
}

}  // namespace
