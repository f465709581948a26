// The bookkeeping records: the catalogue file, RMSData's tables and helpers, UriHelper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/debug_log/d.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/text_asset.h"
#include "engine/net/download_target.h"
#include "engine/net/web_request.h"
#include "engine/types/errors.h"
#include "resources/rms_global.h"
#include "resources/rms_records.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

// Read in binary mode, so line ends are compared byte for byte. A file that cannot be opened
// yields an empty string and shows up as a failed comparison.
std::string Golden() {
  std::ifstream in(std::string(RESOURCES_SOURCE_DIR) + "/tests/catalogue.golden.txt",
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two records whose keys are out of alphabetical order, one with non-ASCII text.
AssetInfoList Catalogue() {
  AssetInfoList list;
  list.Version = "1.2";
  // The checksum lies above 2147483647, the largest signed 32-bit value, and the next record has
  // -1, so both ends of the field are exercised.
  list.AddAssetsInfo("zeta", AssetsInfo("zeta", "ui/zeta.png", "Zeta", 3735928559, 1024));
  // The key differs from the record's own name here, so a mix-up of the two would show.
  list.AddAssetsInfo("alpha", AssetsInfo("圖示", "ui/alpha.txt", "Alpha", -1, 0));
  return list;
}

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    was_debug_ = D::IsDebugMode();
    // The mode is global state, so the earlier value is kept and put back in TearDown.
    D::SetDebugMode(true);
  }
  void TearDown() override { D::SetDebugMode(was_debug_); }

  testing_support::TempDir dir;
  testing_support::LogCapture log;
  bool was_debug_ = false;
};

TEST_F(Records, CatalogueSavesAsIndentedJsonInOrderAndLoadsBack) {
  // Neither folder exists yet; Save has to create the whole path, and it appends ".txt" to the
  // name itself.
  const std::string folder = dir.str() + "/made/here";
  Catalogue().Save(folder, "catalog", false);
  EXPECT_EQ(dir.Read("made/here/catalog.txt"), Golden());
  EXPECT_TRUE(log.Contains("filePath = " + folder + "/catalog.txt"));

  const std::shared_ptr<AssetInfoList> back = AssetInfoList::Load(folder + "/catalog.txt");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Version, "1.2");
  std::vector<std::string> keys;
  for (const auto& [key, info] : back->Infos) keys.push_back(key);
  // The order of insertion survives the round trip. Sorted keys would put "alpha" first.
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha"}));
  EXPECT_EQ(*back->Infos.Find("zeta"), *Catalogue().Infos.Find("zeta"));
  EXPECT_EQ(*back->Infos.Find("alpha"), *Catalogue().Infos.Find("alpha"));

  // Saving again replaces the file whole.
  AssetInfoList small;
  // The new text is shorter than the old one. Bytes left over from the longer file would break the
  // parse or bring records back.
  small.Save(folder, "catalog", false);
  EXPECT_EQ(AssetInfoList::Load(folder + "/catalog.txt")->Infos.Count(), 0u);
}

TEST_F(Records, DuplicateKeyKeepsTheFirstRecordAndAMissingKeyIsLogged) {
  RMSData data;
  data.AddData("k", AssetsInfo("first", "p", "a", 1, 1));
  data.AddData("k", AssetsInfo("second", "p", "a", 2, 2));
  data.AddData(std::nullopt, AssetsInfo("none", "p", "a", 3, 3));
  EXPECT_EQ(log.Count(vorta::LogLevel::Warning, "Repeat to add : k"), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Add Data Error : "), 1u);
  ASSERT_EQ(data.assetInfoList->Infos.Count(), 1u);
  EXPECT_EQ(data.assetInfoList->Infos.Find("k")->Name, "first");

  data.SetDataCRC("k", 77);
  // Setting a checksum under an unknown key is ignored and does not create a record, so the count
  // below stays at 1.
  data.SetDataCRC("unknown", 5);
  EXPECT_EQ(data.assetInfoList->Infos.Find("k")->CRC, 77);
  EXPECT_EQ(data.assetInfoList->Infos.Count(), 1u);
}

TEST_F(Records, EncipheredCatalogueIsNotReadBackByLoad) {
  Catalogue().Save(dir.str(), "secret", true);
  const std::string written = dir.Read("secret.txt");
  EXPECT_EQ(written, RMSGlobal::DEScrypt(Golden()));
  EXPECT_EQ(RMSGlobal::DESdecrypt(written), Golden());
  // Load does not decipher, so it takes the enciphered text for malformed JSON. A caller has to
  // run DESdecrypt on it first.
  EXPECT_THROW(AssetInfoList::Load(dir.str() + "/secret.txt"), vorta::InvalidDataError);
}

TEST_F(Records, UnreadableOrMalformedCataloguesRaiseAndAnEmptyOneIsNone) {
  // An empty file is not an error but gives a null list, so callers must check the result. A
  // missing file raises instead.
  EXPECT_EQ(AssetInfoList::Load(dir.Write("empty.txt", "").string()), nullptr);
  EXPECT_THROW(AssetInfoList::Load(dir.str() + "/absent.txt"), vorta::IoError);
  // One text is cut off in the middle, one has an array at the top, and the rest have a field of
  // the wrong type, down to a fractional size.
  const char* malformed[] = {
      R"({"Version": "1", "Infos": {)",
      R"([1, 2])",
      R"({"Version": 5})",
      R"({"Infos": []})",
      R"({"Infos": {"k": 3}})",
      R"({"Infos": {"k": {"CRC": "12"}}})",
      R"({"Infos": {"k": {"Size": 1.5}}})",
  };
  for (const char* text : malformed) {
    EXPECT_THROW(AssetInfoList::Load(dir.Write("bad.txt", text).string()), vorta::InvalidDataError)
        << text;
  }
}

TEST_F(Records, FailedSaveRaisesAndLeavesTheOldFile) {
  dir.Write("catalog.txt", "old");
  // A child limited to 10-byte files: the write of the new text fails.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // return an error, which Save can turn into an exception.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      Catalogue().Save(dir.str(), "catalog", false);
    } catch (const vorta::IoError&) {
      // Leaves at once, without destructors or exit handlers, so the child neither runs the
      // fixture's clean-up nor reports test results of its own.
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.Read("catalog.txt"), "old");
  // A single entry in the folder: the failed save left no partial or temporary file beside the old
  // one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(RMSDataGetSubString, LastOccurrenceAboveZero) {
  // With -1 the result is the part before the last separator; otherwise it starts that many places
  // after it. In "a/b/c" the last "/" is at 3, so 0 gives "/c" and 1 gives "c". A separator at
  // position 0 counts as not found: -1 then gives an empty string and the others the whole path.
  const struct {
    const char* path;
    const char* chk;
    int32_t kind;
    const char* expected;
  } cases[] = {
      {"a/b/c", "/", -1, "a/b"}, {"a/b/c", "/", 1, "c"},     {"a/b/c", "/", 0, "/c"},
      {"a/b/c", "#", -1, ""},    {"a/b/c", "#", 0, "a/b/c"}, {"/abc", "/", -1, ""},
      {"/abc", "/", 1, "/abc"},  {"x/語/y", "/", 1, "y"},    {"語/y", "/", -1, "語"},
      {"a//b", "//", 2, "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RMSData::GetSubString(c.path, c.chk, c.kind), c.expected)
        << c.path << " " << c.chk << " " << c.kind;
  }
  // A start at 3 + 5 = 8 lies beyond the five characters, which raises an error and is not cut to
  // an empty string.
  EXPECT_THROW(RMSData::GetSubString("a/b/c", "/", 5), vorta::ArgumentError);
}

TEST(RMSDataProgress, FreshIsZeroAndFollowsTheCounts) {
  RMSData data;
  // No files are expected yet, so a plain division would be 0 / 0. The result has to be zero, not
  // NaN.
  EXPECT_EQ(data.totalProgress(), 0.0f);
  EXPECT_FALSE(data.loadStarted());
  EXPECT_EQ(data.aLocalResourceList, nullptr);
  ASSERT_NE(data.assetInfoList, nullptr);
  data.totalFile = 4;
  data.downloadFile = 1;
  EXPECT_FLOAT_EQ(data.totalProgress(), 0.25f);
  data.mLoadStarted = data.mLoadFinished = true;
  data.ClearLoad();
  EXPECT_FALSE(data.loadStarted());
  EXPECT_FALSE(data.loadFinished());
}

TEST(RMSDataUnload, UnLockUnloadsOnlyLockedNamesAndKeepsTheLoadedObjects) {
  testing_support::TempDir dir;
  vorta::BundleWriter writer;
  writer.Add("Assets/x.txt", vorta::AssetType::Text, "x");
  std::string error;
  ASSERT_TRUE(writer.WriteFile(dir.str() + "/x.vorta3d", &error)) << error;
  vorta::Bundle* bundle = vorta::Bundle::OpenFile(dir.str() + "/x.vorta3d");
  ASSERT_NE(bundle, nullptr);
  const vorta::Ref<vorta::TextAsset> text(bundle->Load<vorta::TextAsset>("Assets/x.txt"));
  ASSERT_NE(text, nullptr);
  // Never sent. Its target only serves to show whether the unload reached the request.
  auto request = std::make_shared<vorta::WebRequest>(vorta::WebMethod::Get, "http://127.0.0.1/");
  request->SetTarget(std::make_shared<vorta::MemoryTarget>());

  RMSData data;
  data.mUsingAssetsList["x"].Asset = bundle;
  data.mUsingWWWList["x"].www = request;
  data.UnLock("x");  // never locked
  EXPECT_EQ(vorta::Bundle::OpenBundles().size(), 1u);
  EXPECT_NE(request->Target(), nullptr);
  EXPECT_EQ(data.mUsingAssetsList.size(), 1u);

  data.Lock("x");
  data.Lock("x");
  // Locks are not counted: one UnLock undoes two Locks and unloads at once.
  data.UnLock("x");
  EXPECT_TRUE(vorta::Bundle::OpenBundles().empty());
  EXPECT_TRUE(data.mUsingAssetsList.empty());
  EXPECT_TRUE(data.mUsingWWWList.empty());
  EXPECT_EQ(request->Target(), nullptr);
  EXPECT_TRUE(data.mLockAssetsList.empty());
  ASSERT_NE(text, nullptr);
  // The text was loaded before its bundle was closed and stays usable afterwards, so unloading a
  // bundle does not destroy its objects.
  EXPECT_EQ(text->Text(), "x");
  data.UnloadAssets("x");  // nothing left: nothing happens
  // Those surviving objects would otherwise remain in the store for later tests.
  vorta::AssetStore::DestroyAll();
}

TEST(UriHelperFromHex, EveryDigitInBothCasesAndAnArgumentErrorOtherwise) {
  const std::u16string digits = u"0123456789abcdef";
  const std::u16string upper = u"0123456789ABCDEF";
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(UriHelper::FromHex(digits[i]), i);
    EXPECT_EQ(UriHelper::FromHex(upper[i]), i);
  }
  // Mostly the direct neighbours of the valid ranges, such as "/" before "0" and ":" after "9",
  // then two digits outside ASCII. The length of 12 is given because the embedded null would
  // otherwise end the string early.
  for (char16_t c : std::u16string(u"gG/:@`xZ \0\u0660\uff11", 12)) {
    EXPECT_THROW(UriHelper::FromHex(c), vorta::ArgumentError) << int(c);
  }
}

}  // namespace
