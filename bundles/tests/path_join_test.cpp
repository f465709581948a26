/*
 * Checks how paths are joined and split as text, and how the numbered hash folders are made on
 * disk. The join tests run tables of inputs through Impl and repeat a case through the Settings
 * slot of the same name, so both entry points are held to one result. Only the folder test touches
 * the file system, inside a temporary directory, and it runs on the shared hub fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bundles/impl.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/io/safe_name.h"
#include "engine/types/errors.h"
#include "testing/temp_dir.h"

namespace {

using AssetSystem::Impl;
using AssetSystem::Settings;

TEST(PathJoin, CombineNoChecks) {
  struct Row {
    const char* path1;
    const char* path2;
    const char* joined;
  };
  // An empty side yields the other side unchanged, and "/" is added only when path1 does not
  // already end in one. A path2 that starts with "/" wins outright, so "a" + "/b" is "/b".
  const std::vector<Row> rows = {
      {"a", "", "a"},
      {"", "b", "b"},
      {"", "", ""},
      {"a/", "b", "a/b"},
      {"a", "b", "a/b"},
      {"a", "/b", "/b"},
      {"root", "x/y", "root/x/y"},
      {"site/", "V/ResourcesAndroid/AssetBundle", "site/V/ResourcesAndroid/AssetBundle"},
      // "\\" is no separator here.
      {"a\\", "b", "a\\/b"},
      {"a", "\\b", "a/\\b"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Impl::CombineNoChecks(row.path1, row.path2), row.joined)
        << row.path1 << " + " << row.path2;
  }
  EXPECT_EQ(Settings::Combine("a", "b"), "a/b");
  // Only a leading "/" makes a path rooted; a drive prefix such as "C:/" counts as a relative
  // name.
  EXPECT_TRUE(Impl::IsPathRooted("/x"));
  EXPECT_FALSE(Impl::IsPathRooted(""));
  EXPECT_FALSE(Impl::IsPathRooted("C:/x"));
  EXPECT_FALSE(Impl::IsPathRooted("x/"));
}

TEST(PathJoin, RootedNamesFromOutsideNeverPassTheNameCheck) {
  // A rooted part replaces the folder, so names from lists are checked before any join.
  for (const char* name : {"/etc/passwd", "../x", "a/../../x"}) {
    EXPECT_FALSE(vorta::io::IsSafeRelativeName(name)) << name;
  }
  EXPECT_EQ(Impl::CombineNoChecks("/data/AssetBundles", "/etc/passwd"), "/etc/passwd");
}

TEST(PathJoin, CombineWithHashFolder) {
  struct Row {
    const char* path1;
    const char* path2;
    int count;
    const char* joined;
  };
  // The first count characters of path2 become a folder in between: "abcdef" with 2 gives
  // "ab/abcdef". The result is a plain join when count is 0 or negative, when path2 is no longer
  // than count, or when a "/" falls within those characters. In the last row the literal is split
  // because "b", "c" and "d" are hex digits and would be read into the escape.
  const std::vector<Row> rows = {
      {"root", "abcdef", 2, "root/ab/abcdef"},
      {"root/", "abcdef", 2, "root/ab/abcdef"},
      {"root", "a/bcdef", 2, "root/a/bcdef"},
      {"root", "ab", 2, "root/ab"},
      {"", "abcdef", 0, "abcdef"},
      {"", "abcdef", 2, "ab/abcdef"},
      {"root", "abcdef", 0, "root/abcdef"},
      {"root", "abcdef", -1, "root/abcdef"},
      {"root", "", 2, "root"},
      {"root", "/abs", 2, "/abs"},
      // Counted in characters: "é" is one.
      {"root",
       "\xC3\xA9"
       "bcd",
       1,
       "root/\xC3\xA9/\xC3\xA9"
       "bcd"},
  };
  // One buffer serves every row and starts dirty, so text left from an earlier call must not leak
  // into the next result.
  std::string sb = "left over";
  for (const Row& row : rows) {
    EXPECT_EQ(Impl::CombineWithHashFolder(row.path1, row.path2, row.count, sb), row.joined)
        << row.path1 << " + " << row.path2 << " / " << row.count;
  }
  EXPECT_EQ(Settings::CombineWithHashFolder("root", "abcdef", 3, sb), "root/abc/abcdef");
  // After the call the caller's buffer holds the joined path too, not just the return value.
  EXPECT_EQ(sb, "root/abc/abcdef");
}

TEST(PathJoin, GetFileNameWithoutExtension) {
  // Only the last extension goes, so "b.tar.gz" keeps ".tar". A name whose only dot comes first,
  // or a path ending in "/", gives empty text.
  for (const auto& [path, name] : std::vector<std::pair<const char*, const char*>>{
           {"a/b.tar.gz", "b.tar"}, {"a/b", "b"}, {"b.x", "b"}, {"a/.hidden", ""}, {"a/b/", ""}}) {
    EXPECT_EQ(Settings::GetFileNameWithoutExtension(path), name) << path;
  }
}

class HashFolderTest : public bundles_test::HubTest {};

TEST_F(HashFolderTest, BuildHashFolder) {
  testing_support::TempDir dir;
  const std::string root = dir.str() + "/AssetBundles";
  // Without a count only the root itself is created.
  Settings::BuildHashFolder(root);
  EXPECT_TRUE(std::filesystem::is_directory(root));
  EXPECT_TRUE(std::filesystem::is_empty(root));

  // A folder that is already there must be accepted, not reported as a failure or made twice.
  std::filesystem::create_directory(root + "/0a");
  Settings::BuildHashFolder(root, 1);
  size_t folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    EXPECT_TRUE(entry.is_directory());
    ++folders;
  }
  EXPECT_EQ(folders, 16u);  // "00".."0f", the existing "0a" among them
  EXPECT_TRUE(std::filesystem::is_directory(root + "/00"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/0f"));
  EXPECT_THROW(Settings::BuildHashFolder(root, 9), vorta::ArgumentError);
}

}  // namespace
