/*
 * Table tests for path splitting and version ordering. Each path row checks name and parent from
 * the same input, and each version row is compared in both directions, so a result that does not
 * flip its sign when the arguments are swapped fails.
 */
#include "app/utils/path_util.h"
#include "app/utils/version_util.h"

#include <gtest/gtest.h>

namespace {

using Kestrune::Utilities::PathUtil;
using Kestrune::Utilities::VersionUtil;

TEST(PathUtilTest, NameAndParentDropOneTrailingSlash) {
  struct Case {
    const char* path;
    const char* name;
    const char* parent;
  };
  // Only one trailing slash is dropped: "a/b//" still ends in '/', so its name is empty and its
  // parent is "a/b".
  for (const Case c :
       {Case{"a/b/c.txt", "c.txt", "a/b"}, Case{"a\\b\\c", "c", "a/b"}, Case{"a/b/", "b", "a"},
        Case{"a/", "", ""}, Case{"abc", "", ""}, Case{"/x", "x", ""}, Case{"a/b//", "", "a/b"},
        Case{"", "", ""}, Case{"/", "", ""}}) {
    EXPECT_EQ(PathUtil::GetCurrentName(c.path), c.name) << c.path;
    EXPECT_EQ(PathUtil::GetParentFolder(c.path), c.parent) << c.path;
  }
  EXPECT_EQ(PathUtil::GetShortFolder("a\\b/c\\"), "a/b/c/");
}

TEST(PathUtilTest, RemoveFileExtensionCutsAtTheLastDot) {
  EXPECT_EQ(PathUtil::RemoveFileExtension("a.b.c"), "a.b");
  EXPECT_EQ(PathUtil::RemoveFileExtension("name"), "");
  EXPECT_EQ(PathUtil::RemoveFileExtension(".hidden"), "");
  EXPECT_EQ(PathUtil::RemoveFileExtension("dir.d/file"), "dir");
}

TEST(VersionUtilTest, ComparesPartsAsNumbersWhenTheyDiffer) {
  struct Case {
    const char* first;
    const char* second;
    int sign;
  };
  // "2a" does not parse as a number, so "1.2a" beats "1.10" by text order. "1..2" loses its empty
  // part and equals "1.2". "A" ranks above "a" under the culture's order, the reverse of their
  // character codes.
  for (const Case c : {Case{"2.0", "10.0", -1}, Case{"1.0", "1.0.0", -1}, Case{"1 0", "1.0", 0},
                       Case{"1.10", "1.9", 1}, Case{"1.2", "1. 2", 0}, Case{"01.1", "1.1", 0},
                       Case{"1.2.0", "1.2", 1}, Case{"1..2", "1.2", 0}, Case{"", "", 0},
                       Case{"", "0", -1}, Case{"1.-1", "1.0", -1}, Case{"1.b", "1.a", 1},
                       Case{"1.2a", "1.10", 1}, Case{"1.A", "1.a", 1}}) {
    const int r = VersionUtil::VersionCompare(c.first, c.second);
    // Only the sign is promised, so the result is reduced to -1, 0 or 1 before comparing.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.first << " vs " << c.second;
    const int back = VersionUtil::VersionCompare(c.second, c.first);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.second << " vs " << c.first;
  }
}

}  // namespace
