// In-use files: the in-use rule, the temporary patch list and the swap at the next start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/json.h"
#include "patch/tests/unpack_fixture.h"

namespace patch_test {
namespace {

std::string ListPath(const std::string& folder) { return folder + "/TempPatch.json"; }

TEST_F(UnpackTest, CheckFileUsedChoosesTheNameAndDeletesNothing) {
  Info in = Entry("in", "new in");
  Info out = Entry("out", "new out");
  WriteBundle("in", "old in");
  WriteBundle("out", "old out");
  used = {"in"};
  RuntimePackageTools& t = Tools();
  std::string path, name;
  EXPECT_EQ(t.CheckFileUsed(*in, folder, path, name), RuntimePackageTools::AssetUsedResult::Used);
  EXPECT_EQ(name, "_in.vorta3d");
  EXPECT_EQ(path, folder + "/_in.vorta3d");
  EXPECT_EQ(t.CheckFileUsed(*in, folder, path, name),
            RuntimePackageTools::AssetUsedResult::UsedAndChecked);
  EXPECT_EQ(path, "");
  EXPECT_EQ(name, "");
  // The choice asking for it again makes it Used once more.
  t.TempPatchList()["in.vorta3d"] = RuntimePackageTools::AssetUsedResult::Used;
  EXPECT_EQ(t.CheckFileUsed(*in, folder, path, name), RuntimePackageTools::AssetUsedResult::Used);
  EXPECT_EQ(t.CheckFileUsed(*out, folder, path, name),
            RuntimePackageTools::AssetUsedResult::NotUsed);
  EXPECT_EQ(name, "out.vorta3d");
  EXPECT_EQ(path, BundlePath("out"));
  EXPECT_EQ(ReadBundle("out"), "old out");
  EXPECT_EQ(ReadBundle("in"), "old in");
}

// Two bundles in use are unpacked aside, listed, and swapped in at the next start.
TEST_F(UnpackTest, InUseCopiesAreListedAndSwapped) {
  const std::string u1 = Content("u1", 3000), u2 = Content("u2", 200), f = Content("f", 100);
  Info a = Entry("u1", u1);
  Info b = Entry("u2", u2);
  Info c = Entry("f", f);
  for (const char* name : {"u1", "u2", "f"}) WriteBundle(name, std::string("old ") + name);
  used = {"u1", "u2"};
  auto pack = Pack("p.pkg", {{"u1", u1}, {"u2", u2}, {"f", f}});
  RuntimePackageTools& t = Tools();
  Choose();
  ASSERT_TRUE(UnpackAll({pack}));
  EXPECT_EQ(ReadBundle("u1"), "old u1");
  EXPECT_EQ(ReadBundle("f"), f);
  EXPECT_EQ(usedList->size(), 2u);
  EXPECT_FALSE(Saved("u1", a));
  ASSERT_TRUE(t.SaveRenamedPatchAssets(folder));
  EXPECT_TRUE(Saved("u1", a));
  EXPECT_TRUE(Saved("u2", b));
  const auto list = vorta::io::ReadJsonFile(ListPath(folder));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (vorta::io::Json{"u1.vorta3d", "u2.vorta3d"}));
  EXPECT_EQ(*vorta::io::ReadAllText(ListPath(folder)), "[\n  \"u1.vorta3d\",\n  \"u2.vorta3d\"\n]");

  bool found = false;
  EXPECT_TRUE(RuntimePackageTools::RenamePatchedAssets(folder, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(ReadBundle("u1"), u1);
  EXPECT_EQ(ReadBundle("u2"), u2);
  EXPECT_FALSE(vorta::io::FileExists(ListPath(folder)));
  EXPECT_FALSE(vorta::io::FileExists(folder + "/_u1.vorta3d"));
  // Swapping again finds nothing and changes nothing.
  EXPECT_TRUE(RuntimePackageTools::RenamePatchedAssets(folder, found));
  EXPECT_FALSE(found);
  EXPECT_EQ(ReadBundle("u1"), u1);
}

// A bundle in use that a second choice on the same tool asks for again is written aside
// twice; the list names it once, so the swap keeps the verified copy.
TEST_F(UnpackTest, InUseCopyWrittenTwiceIsSwappedOnce) {
  const std::string u = Content("u", 500);
  Entry("u", u);
  WriteBundle("u", "old u");
  used = {"u"};
  RuntimePackageTools& t = Tools();
  for (const char* file : {"p1.pkg", "p2.pkg"}) {
    packList.Packages.clear();
    auto pack = Pack(file, {{"u", u}});
    Choose();
    ASSERT_TRUE(UnpackAll({pack}));
  }
  ASSERT_EQ(usedList->size(), 2u);
  ASSERT_TRUE(t.SaveRenamedPatchAssets(folder));
  EXPECT_EQ(*vorta::io::ReadJsonFile(ListPath(folder)), vorta::io::Json::array({"u.vorta3d"}));
  bool found = false;
  EXPECT_TRUE(RuntimePackageTools::RenamePatchedAssets(folder, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(ReadBundle("u"), u);
}

// Copies written but none verified: an empty list, and true. None written: nothing, false.
TEST_F(UnpackTest, SaveRenamedPatchAssetsWithoutVerifiedCopies) {
  Info a = Entry("w", Content("w", 100));
  WriteBundle("w", "old w");
  used = {"w"};
  auto pack = Pack("p.pkg", {{"w", Content("other", 100)}});
  RuntimePackageTools& t = Tools();
  Choose();
  ASSERT_TRUE(UnpackAll({pack}));
  EXPECT_FALSE(vorta::io::FileExists(folder + "/_w.vorta3d"));
  EXPECT_TRUE(t.SaveRenamedPatchAssets(folder));
  EXPECT_EQ(*vorta::io::ReadJsonFile(ListPath(folder)), vorta::io::Json::array());
  EXPECT_FALSE(Saved("w", a));

  vorta::io::DeleteFile(ListPath(folder));
  RuntimePackageTools& fresh = Tools();
  EXPECT_FALSE(fresh.SaveRenamedPatchAssets(folder));
  EXPECT_FALSE(vorta::io::FileExists(ListPath(folder)));
}

TEST_F(UnpackTest, RenamePatchedAssetsCases) {
  class Case {
   public:
    Case(std::string l, bool f, bool r, bool k)
        : list(std::move(l)), found(f), result(r), kept(k) {}
    std::string list;  // the file's text
    bool found, result;
    bool kept;  // the list file stays
  };
  const std::vector<Case> cases = {
      Case("null", false, true, true),
      Case("not json", false, true, true),
      Case("[1, 2]", false, true, true),
      Case("{\"a\": 1}", false, true, true),
      // The copy of "gone" is missing: its target is deleted, the result false.
      Case("[\"gone.vorta3d\", \"here.vorta3d\"]", true, false, false),
      // A name that is not a safe relative name is refused; the file outside stays.
      Case("[\"../outside.vorta3d\", \"here.vorta3d\"]", true, false, false),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    WriteBundle("gone", "old gone");
    WriteBundle("here", "old here");
    WriteBundle("_here", "new here");
    const std::string outside = folder + "/../outside.vorta3d";
    vorta::io::WriteAllText(outside, "outside");
    vorta::io::WriteAllText(ListPath(folder), c.list);
    bool found = !c.found;
    EXPECT_EQ(RuntimePackageTools::RenamePatchedAssets(folder, found), c.result);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(vorta::io::FileExists(ListPath(folder)), c.kept);
    if (c.kept) {
      EXPECT_EQ(*vorta::io::ReadAllText(ListPath(folder)), c.list);
      EXPECT_EQ(ReadBundle("here"), "old here");
    } else {
      EXPECT_EQ(ReadBundle("here"), "new here");
    }
    if (c.list.find("gone") != std::string::npos) {
      EXPECT_FALSE(vorta::io::FileExists(BundlePath("gone")));
    } else {
      EXPECT_EQ(ReadBundle("gone"), "old gone");
    }
    EXPECT_EQ(vorta::io::ReadAllText(outside).value_or(""), "outside");
    vorta::io::DeleteFile(ListPath(folder));
  }
  bool found = true;
  EXPECT_TRUE(RuntimePackageTools::RenamePatchedAssets(folder, found));
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace patch_test
