// FolderSnapshot answers as vorta::io::FileExists does, from one listing per folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "patch/folder_snapshot.h"
#include "testing/temp_dir.h"

namespace {

using artifact::patch::FolderSnapshot;
namespace fs = std::filesystem;

class FolderSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.str();
    dir.Write("top.vorta3d", "t");
    dir.Write("Mixed.vorta3d", "m");
    dir.Write("sub/a.vorta3d", "a");
    dir.Write("sub/deep/b.vorta3d", "b");
    dir.Write("uni/\xc3\xa9.vorta3d", "e");
    fs::create_directories(dir / "sub/dir.vorta3d");
    fs::create_directories(dir / "empty");
    fs::create_symlink("sub/a.vorta3d", dir / "link.vorta3d");
    fs::create_symlink("nowhere.vorta3d", dir / "dangling.vorta3d");
    fs::create_symlink("sub", dir / "linkdir");
  }
  std::string At(const std::string& rel) const { return root + "/" + rel; }

  testing_support::TempDir dir;
  std::string root;
};

TEST_F(FolderSnapshotTest, AnswersAsFileExists) {
  const struct {
    std::string rel;
    bool exists;
  } cases[] = {
      {"top.vorta3d", true},
      {"missing.vorta3d", false},
      {"sub/a.vorta3d", true},
      {"sub/deep/b.vorta3d", true},
      {"sub/deep/missing.vorta3d", false},
      {"nope/x.vorta3d", false},         // missing subfolder
      {"nope/deeper/x.vorta3d", false},  // missing subfolders
      {"empty/x.vorta3d", false},
      {"sub/dir.vorta3d", false},  // a folder
      {"sub/deep", false},
      {"sub", false},
      {"sub/a.vorta3d/", false},  // a file taken as a folder
      {"top.vorta3d/x.vorta3d", false},
      {"sub/", false},
      {"sub/.", false},
      {"sub/..", false},
      {"sub/../top.vorta3d", true},
      {"sub/./a.vorta3d", true},
      {"sub//a.vorta3d", true},
      {"sub\\a.vorta3d", false},  // '\' is no separator
      {"link.vorta3d", true},     // links followed
      {"dangling.vorta3d", false},
      {"linkdir/a.vorta3d", true},
      {"linkdir/deep/b.vorta3d", true},
      {"Mixed.vorta3d", true},
      {"mixed.vorta3d", false},  // case-sensitive here
      {"MIXED.VORTA3D", false},
      {"uni/\xc3\xa9.vorta3d", true},
      {"uni/e.vorta3d", false},
      {"uni/E\xcc\x81.vorta3d", false},  // another normal form
  };
  FolderSnapshot snapshot;
  // Twice: the second round answers from the listings the first one made.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      const std::string path = At(c.rel);
      ASSERT_EQ(vorta::io::FileExists(path), c.exists) << c.rel;
      EXPECT_EQ(snapshot.FileExists(path), c.exists) << c.rel << " round " << round;
    }
  }
  // Paths that are no folder's entries are answered by the lookup itself.
  EXPECT_EQ(snapshot.FileExists(""), vorta::io::FileExists(""));
  EXPECT_EQ(snapshot.FileExists("/"), vorta::io::FileExists("/"));
  EXPECT_EQ(snapshot.FileExists(root), vorta::io::FileExists(root));
}

TEST_F(FolderSnapshotTest, ListsEachFolderOnceAndLooksUpNothing) {
  FolderSnapshot snapshot;
  for (int i = 0; i < 500; ++i) {
    EXPECT_FALSE(snapshot.FileExists(At("sub/m" + std::to_string(i) + ".vorta3d")));
    EXPECT_FALSE(snapshot.FileExists(At("nope/m" + std::to_string(i) + ".vorta3d")));
  }
  EXPECT_TRUE(snapshot.FileExists(At("sub/a.vorta3d")));
  EXPECT_TRUE(snapshot.FileExists(At("top.vorta3d")));
  EXPECT_EQ(snapshot.ListedFolders(), 3u);
  EXPECT_EQ(snapshot.Fallbacks(), 0u);
}

TEST_F(FolderSnapshotTest, FilesChangedAfterTheListingNeedANewSnapshot) {
  FolderSnapshot first;
  EXPECT_FALSE(first.FileExists(At("sub/late.vorta3d")));
  dir.Write("sub/late.vorta3d", "l");
  vorta::io::DeleteFile(At("sub/a.vorta3d"));
  EXPECT_FALSE(first.FileExists(At("sub/late.vorta3d")));
  FolderSnapshot second;
  EXPECT_TRUE(second.FileExists(At("sub/late.vorta3d")));
  EXPECT_FALSE(second.FileExists(At("sub/a.vorta3d")));
}

TEST_F(FolderSnapshotTest, AFolderThatCannotBeListedIsNotTakenAsEmpty) {
  FolderSnapshot snapshot(
      [](const std::string&) -> std::optional<std::vector<std::string>> { return std::nullopt; });
  EXPECT_TRUE(snapshot.FileExists(At("top.vorta3d")));
  EXPECT_TRUE(snapshot.FileExists(At("sub/a.vorta3d")));
  EXPECT_FALSE(snapshot.FileExists(At("missing.vorta3d")));
  EXPECT_EQ(snapshot.ListedFolders(), 0u);
  EXPECT_EQ(snapshot.Fallbacks(), 3u);
}

// Read without search permission lists names that cannot be looked up; search without read
// permission cannot be listed. Either way the answer is the lookup's.
TEST_F(FolderSnapshotTest, FoldersWithoutReadOrSearchPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  dir.Write("noread/x.vorta3d", "x");
  dir.Write("nosearch/x.vorta3d", "x");
  fs::permissions(dir / "noread", fs::perms::owner_write | fs::perms::owner_exec);
  fs::permissions(dir / "nosearch", fs::perms::owner_read | fs::perms::owner_write);
  FolderSnapshot snapshot;
  for (const char* rel : {"noread/x.vorta3d", "noread/y.vorta3d", "nosearch/x.vorta3d"}) {
    EXPECT_EQ(snapshot.FileExists(At(rel)), vorta::io::FileExists(At(rel))) << rel;
  }
  EXPECT_TRUE(snapshot.FileExists(At("noread/x.vorta3d")));
  EXPECT_FALSE(snapshot.FileExists(At("nosearch/x.vorta3d")));
  fs::permissions(dir / "noread", fs::perms::owner_all);
  fs::permissions(dir / "nosearch", fs::perms::owner_all);
}

// A listing whose file's other spelling is found though not listed, as on a case-insensitive
// file system: a name the listing lacks is looked up, not taken as missing.
TEST_F(FolderSnapshotTest, MissesInAFolderThatIgnoresCaseAreLookedUp) {
  dir.Write("ci/Ab.vorta3d", "a");
  dir.Write("ci/aB.VORTA3D", "a");
  dir.Write("ci/other.vorta3d", "o");
  const std::string folder = At("ci");
  FolderSnapshot snapshot([folder](const std::string& asked) {
    std::vector<std::string> files;
    if (asked == folder) files.push_back(folder + "/Ab.vorta3d");
    return std::optional(files);
  });
  EXPECT_TRUE(snapshot.FileExists(At("ci/Ab.vorta3d")));
  EXPECT_TRUE(snapshot.FileExists(At("ci/other.vorta3d")));
  EXPECT_FALSE(snapshot.FileExists(At("ci/missing.vorta3d")));
  EXPECT_EQ(snapshot.Fallbacks(), 2u);
}

}  // namespace
