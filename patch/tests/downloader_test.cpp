// The update driver: the message rule, the list comparison and save, the main-version rule, and
// its small tasks against a loopback HTTPS content server laid out by data version.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/gimpl.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "patch/download_size_sink.h"
#include "patch/downloader.h"
#include "patch/tests/download_fixture.h"
#include "testing/http_certificates.h"

namespace patch_test {
namespace {

using artifact::patch::DownloadSizeSink;
using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetBundleSystem::Downloader;

// Checks a driver object whose tasks are coroutines that report through three channels: messages
// to a handler, sizes to an installed sink, and files in the persistent folder. The plain tests
// call its rules directly. The fixture tests write files into a content tree served over HTTPS,
// run one task to its end and then read what the channels recorded. Hub slots, the sink, the
// configuration and the platform are process-wide state, so SetUp points them at this fixture
// before any task starts. A second task run on the same driver sees what the first left behind,
// which several tests rely on.
constexpr const char* kVersion = "1.0.3";
// Catalogs are bit masks. An entry marked kGameData | kStage is 10, so it matches mask 2 as well
// as mask 8, and 255 matches both kinds.
constexpr uint16_t kGameData = 2;
constexpr uint16_t kStage = 8;

// What the driver told the size sink.
class SinkRecord {
 public:
  std::vector<int64_t> small, big, down;
  bool confirmed = true;
};

// Installing hands the sink over to its new owner, so what it hears goes into a shared record that
// the test can still read and change. SetDownSize also withdraws the confirmation, so a wait
// started by it holds until the test sets confirmed again.
class RecordingSink : public DownloadSizeSink {
 public:
  explicit RecordingSink(std::shared_ptr<SinkRecord> r) : record_(std::move(r)) {}
  void SetSmallDownSize(int64_t bytes) override { record_->small.push_back(bytes); }
  void SetBigDownSize(int64_t bytes) override { record_->big.push_back(bytes); }
  void SetDownSize(int64_t bytes) override {
    record_->down.push_back(bytes);
    record_->confirmed = false;
  }
  void UPdateDownSize(uint64_t) override {}
  bool StartConfirmed() const override { return record_->confirmed; }
  int32_t AssetBundleNum() const override { return 0; }

 private:
  std::shared_ptr<SinkRecord> record_;
};

// Entries start out tagged as shipped with the application, which lets a test see whether the
// driver clears that mark on what it picks for download.
std::shared_ptr<AssetBundleInfo> Bundle(const std::string& name, uint16_t catalog, int64_t length,
                                        std::optional<std::string> md5) {
  auto info = std::make_shared<AssetBundleInfo>();
  info->SetBundleName(name);
  info->SetFileName(name + ".vorta3d");
  info->SetCatalog(catalog);
  info->SetFileLength(length);
  info->SetMD5(std::move(md5));
  info->SetTag(eAssetTag::FromStreamingAssets);
  return info;
}

// Fills the list form directly, so order and repeated names stay as given; a dictionary would fold
// the duplicates together.
AssetBundleList ListOf(std::vector<std::shared_ptr<AssetBundleInfo>> entries) {
  AssetBundleList list;
  list.InitList(false);
  for (auto& e : entries) list.Bundles()->push_back(std::move(e));
  return list;
}

std::string JsonOf(const AssetBundleList& list) {
  return *AssetSystem::GImpl::ToJson(list, {}, true);
}

std::vector<std::string> NamesOf(const std::vector<Downloader::Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e->Name());
  return names;
}

TEST(DownloaderRules, MainVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.2.37", "1.2.0"},    {"1.2.3.4", "1.2.0"},   {"1.2.3a", "1.2.0a"}, {"1.2.", "1.2.0"},
      {"1.2", "1.2"},         {"10.4.120", "10.4.0"}, {"1", "1"},           {"", ""},
      {"1.2.3.4.5", "1.2.0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Downloader::GetMainVersion(in), out) << in;
}

// Error is sticky and CurrentError follows the latest message: after a network error and then a
// completion the first is still true and the second false. A completion alone raises neither.
TEST(DownloaderRules, ErrorFlagsFollowTheMessages) {
  Downloader d;
  std::vector<eDownloadMessage> seen;
  d.SetOnMessage([&](eDownloadMessage m) { seen.push_back(m); });
  d.SetOnMessage(nullptr);  // keeps the handler
  d.Message(eDownloadMessage::NetworkError);
  EXPECT_TRUE(d.Error());
  EXPECT_TRUE(d.CurrentError());
  d.Message(eDownloadMessage::DownloadCompleted);
  EXPECT_TRUE(d.Error());
  EXPECT_FALSE(d.CurrentError());
  EXPECT_EQ(seen, (std::vector<eDownloadMessage>{eDownloadMessage::NetworkError,
                                                 eDownloadMessage::DownloadCompleted}));
  Downloader fresh;
  fresh.Message(eDownloadMessage::DownloadCompleted);
  EXPECT_FALSE(fresh.Error());
  EXPECT_FALSE(fresh.CurrentError());
}

// Traced by name: "same" and "nulls" match in length and MD5 and drop out, "longer" is 11 against
// 10, and "case" differs because MD5 texts are compared case-sensitively. "stage" has catalog 8,
// and 8 & 2 is 0, so the mask skips it although it is new.
TEST(DownloaderRules, CompareDifferenceKeepsOnlyChangedEntriesOfTheCatalog) {
  const AssetBundleList oldList = ListOf({
      Bundle("same", kGameData, 10, "aaaa"), Bundle("longer", kGameData, 10, "bbbb"),
      Bundle("case", kGameData, 10, "cccc"), Bundle("nulls", kGameData, 10, std::nullopt),
      Bundle("dup", kGameData, 10, "old"),
      Bundle("dup", kGameData, 10, "dddd"),  // a later entry of a name replaces an earlier one
  });
  const AssetBundleList newList = ListOf({
      Bundle("new", kGameData, 5, "eeee"),
      Bundle("same", kGameData, 10, "aaaa"),
      Bundle("stage", kStage, 7, "ffff"),
      Bundle("longer", kGameData, 11, "bbbb"),
      Bundle("case", kGameData | kStage, 10, "CCCC"),
      Bundle("nulls", kGameData, 10, std::nullopt),
      Bundle("dup", kGameData, 10, "dddd"),
  });
  // The results are appended to, not replaced: the entry already there must stay in front,
  // followed by the changed ones in the order of the new list.
  std::vector<Downloader::Entry> results = {Bundle("earlier", kGameData, 1, "x")};
  Downloader::CompareDifference(oldList, newList, results, kGameData);
  EXPECT_EQ(NamesOf(results), (std::vector<std::string>{"earlier", "new", "longer", "case"}));
  // Starts at 1 because entry 0 was put there by the test and keeps its shipped tag. The added
  // ones must have lost it, or they would be loaded from the application instead of the downloaded
  // file.
  for (size_t i = 1; i < results.size(); ++i) {
    EXPECT_FALSE(results[i]->LoadFromStreamingAssets()) << results[i]->Name();
  }

  std::vector<Downloader::Entry> all;
  AssetBundleList empty;
  empty.InitList(false);
  // Against an empty old list each of the seven new entries counts as changed, and mask 255 lets
  // the stage entry through too.
  Downloader::CompareDifference(empty, newList, all, 255);
  EXPECT_EQ(all.size(), 7u);
}

TEST(DownloaderRules, SavedListReplacesTheOldFileInOneStep) {
  testing_support::TempDir dir;
  Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir.str());
  const std::string folder = dir.str() + "/AssetBundles";
  const std::string path = folder + "/Manifest.bytes";
  ASSERT_TRUE(WriteFile(path, "old list"));
  std::ifstream before(path);  // a reader of the old file sees it whole

  AssetBundleList save;
  save.InitList(true);
  // "b" goes in before "a", yet the file is expected to list "a" first: the saved order comes from
  // the names, not from the order of insertion.
  save.Dictionary()["b"] = Bundle("b", kGameData, 3, "bb");
  save.Dictionary()["a"] = Bundle("a", kGameData, 2, "aa");
  EXPECT_TRUE(Downloader::SaveAssetBundleList(save, true));

  // The stream was opened before the save but is read only now. A save that truncated or rewrote
  // the file in place would show up here as missing or new text; a replaced file leaves the open
  // one intact.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "old list");
  const auto read = AssetSystem::GImpl::FromJsonFormatTxtFile<AssetBundleList>(path);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->OnDownloading());
  ASSERT_EQ(read->Bundles()->size(), 2u);
  EXPECT_EQ(*(*read->Bundles())[0]->BundleName(), "a");
  // The list must be the sole file in the folder, so a temporary file used for the save may not be
  // left behind.
  EXPECT_EQ(vorta::io::ListFiles(folder), (std::vector<std::string>{path}));

  Downloader d;
  // With AutoSaveFile off the call must not touch the disk: "a" is gone from memory but the file
  // still holds two entries. Switched on, the same call writes the single remaining one.
  d.AutoSaveFile = false;
  save.Dictionary().erase("a");
  d.SaveAssetBundleListCheckAuto(save);
  EXPECT_EQ(AssetSystem::GImpl::FromJsonFormatTxtFile<AssetBundleList>(path)->Bundles()->size(),
            2u);
  d.AutoSaveFile = true;
  d.SaveAssetBundleListCheckAuto(save);
  EXPECT_EQ(AssetSystem::GImpl::FromJsonFormatTxtFile<AssetBundleList>(path)->Bundles()->size(),
            1u);

  // A write that cannot replace the target says so and leaves it.
  std::filesystem::remove(path);
  // A folder that is not empty now stands where the list should go. A file cannot be moved over
  // it, which forces the failure without relying on permissions.
  std::filesystem::create_directories(path + "/keep");
  std::string error;
  EXPECT_FALSE(Downloader::SaveAssetBundleList(save, true, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(path + "/keep"));
  // The path is process-wide and the temporary folder goes away with this test, so later tests
  // must not inherit it.
  Kestrune::Utilities::ThreadApplication::SetPersistentDataPath("");
}

// The driver's tasks against an HTTPS server holding two roots: "/original/" and "/site/",
// each laid out as <version>/ResourcesAndroid/<kind>/.
class DriverTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    Kestrune::Utilities::ThreadApplication::SetPlatform(
        static_cast<int>(vorta::PlatformId::Android));
    // The loopback server uses a certificate made for the tests, so the client needs its issuer as
    // an extra authority before a TLS connection can succeed.
    vorta::WebRequest::SetExtraCaFile(certs.CaFile());
    secure.ServeFolder(content.path());
    // The two roots differ in their path alone, so a test can serve different text under each and
    // tell from the result which one a task asked.
    Settings::ResourceFacade.SiteRoot = [this] { return secure.Url("/site/"); };
    Settings::ResourceFacade.OriginalSiteRoot = [this] { return secure.Url("/original/"); };
    Settings::ResourceFacade.DataVersion = [] { return std::string(kVersion); };
    DownloadSizeSink::Install(std::make_unique<RecordingSink>(sink));
    d.SetOnMessage([this](eDownloadMessage m) { messages.push_back(m); });
    // The configuration is a singleton. It is reset here and again in TearDown, so values loaded
    // by one test do not reach another.
    KRConfig::Instance().jsonData = KRConfig::JsonData();
  }
  void TearDown() override {
    DownloadSizeSink::Install(nullptr);
    KRConfig::Instance().jsonData = KRConfig::JsonData();
    D::SetDebugMode(false);
    DownloadTest::TearDown();
  }
  // Requests in these tests go to the HTTPS server, so its count is the one to report to the base
  // fixture.
  int ServerInFlight() const override { return secure.InFlight(); }

  // Writes a file of the content tree below root ("original" or "site").
  void Serve(const std::string& root, const std::string& kindFolder, const std::string& name,
             const std::string& body) {
    // Gives for example original/1.0.3/ResourcesAndroid/AssetBundle/Manifest.bytes. An empty kind
    // folder places the file straight in the platform folder, where config.txt is looked for.
    std::string rel = root + "/" + kVersion + "/ResourcesAndroid/";
    if (!kindFolder.empty()) rel += kindFolder + "/";
    content.Write(rel + name, body);
  }
  // Starts the task as a hub coroutine and drives frames until it has ended, so the checks after a
  // call see its final state.
  void RunTask(vorta::Enumerator task) {
    bool ended = false;
    Settings::StartCoroutine(Track(std::move(task), &ended));
    ASSERT_TRUE(Drive([&] { return ended; }));
  }
  // Yielding the task makes the runner finish it before resuming here, so the flag is set only
  // after its last step.
  static vorta::Enumerator Track(vorta::Enumerator task, bool* ended) {
    co_yield std::move(task);
    *ended = true;
  }
  std::string LocalList() const { return Folder("persistent") + "/AssetBundles/Manifest.bytes"; }

  // The server holds a pointer to the certificates. Members are built in order and destroyed in
  // reverse, so the certificates must stay declared above it.
  testing_support::TestCertificates certs;
  testing_support::HttpServer secure{&certs};
  testing_support::TempDir content;
  std::shared_ptr<SinkRecord> sink = std::make_shared<SinkRecord>();
  std::vector<eDownloadMessage> messages;
  Downloader d;
};

// Both roots hold a digest with different text, so reading "digest-1" shows that the selected root
// was not asked.
TEST_F(DriverTest, ListDigestComesFromTheOriginalRootAndNeverGoesStale) {
  Serve("original", "AssetBundle", "ManifestCache.json",
        R"({"MD5": "digest-1", "Version": "1.0.3"})");
  Serve("site", "AssetBundle", "ManifestCache.json", R"({"MD5": "from the selected root"})");
  RunTask(d.DownloadFileCacheInfo());
  ASSERT_TRUE(d.FileCacheInfo());
  EXPECT_EQ(d.FileCacheInfo()->MD5, "digest-1");
  EXPECT_EQ(messages, std::vector<eDownloadMessage>{eDownloadMessage::DownloadCompleted});
  EXPECT_FALSE(d.Error());

  // An empty text, a text that is no digest record and a missing file each leave no digest.
  long_frames = true;
  // Each round first loads a good digest, so there is one to go stale, then spoils the source and
  // downloads again. The null entry stands for a deleted file. Keeping the earlier digest would
  // let an outdated list pass as current.
  for (const char* body : std::vector<const char*>{"", "not json", nullptr}) {
    SCOPED_TRACE(body ? body : "missing");
    Serve("original", "AssetBundle", "ManifestCache.json", R"({"MD5": "digest-1"})");
    RunTask(d.DownloadFileCacheInfo());
    ASSERT_TRUE(d.FileCacheInfo());
    const std::string file = content.str() + "/original/" + kVersion +
                             "/ResourcesAndroid/AssetBundle/ManifestCache.json";
    if (body) {
      Serve("original", "AssetBundle", "ManifestCache.json", body);
    } else {
      std::filesystem::remove(file);
    }
    RunTask(d.DownloadFileCacheInfo());
    EXPECT_FALSE(d.FileCacheInfo());
  }
}

TEST_F(DriverTest, ConfigurationFromTheOriginalPlatformFolder) {
  // The URL line checked further down is looked for with debug mode on; TearDown switches it off
  // again.
  D::SetDebugMode(true);
  Serve("original", "", "config.txt", R"({"EnableUpdateData": false, "AssetBundleNum": 9})");
  RunTask(d.DownloadConfigTxt());
  EXPECT_FALSE(KRConfig::Instance().EnableUpdateData());
  EXPECT_EQ(KRConfig::Instance().AssetBundleNum(), 9);
  const std::string url = secure.Url("/original/") + kVersion + "/ResourcesAndroid/config.txt";
  EXPECT_TRUE(quiet.Contains("DownloadConfigTxt url " + url));

  // An empty text keeps the values.
  Serve("original", "", "config.txt", "");
  RunTask(d.DownloadConfigTxt());
  // The first download set 9. An empty text must be ignored rather than parsed into default
  // values.
  EXPECT_EQ(KRConfig::Instance().AssetBundleNum(), 9);
}

TEST_F(DriverTest, DownloadSizesOfBothCatalogMasks) {
  const AssetBundleList server = ListOf({
      Bundle("data1", kGameData, 100, "a1"),
      Bundle("data2", kGameData, 2000, "a2"),
      Bundle("stage", kStage, 30000, "s1"),
      Bundle("both", kGameData | kStage, 400000, "b1"),
  });
  Serve("site", "AssetBundle", "Manifest.bytes", JsonOf(server));
  // The original root's copy must not be the one read.
  Serve("original", "AssetBundle", "Manifest.bytes", JsonOf(ListOf({})));

  // Without a local list every entry counts.
  RunTask(d.CheckDownloadSize(kGameData, 255));
  // Mask 2 takes 100 + 2000 + 400000 = 402100, and mask 255 adds the 30000 of "stage". The entry
  // with both catalogs counts once in each sum.
  EXPECT_EQ(sink->small, std::vector<int64_t>{402100});
  EXPECT_EQ(sink->big, std::vector<int64_t>{432100});

  // With one, only the entries that changed.
  ASSERT_TRUE(
      WriteFile(LocalList(), JsonOf(ListOf({Bundle("data1", kGameData, 100, "a1"),
                                            Bundle("both", kGameData | kStage, 400000, "B1")}))));
  RunTask(d.CheckDownloadSize(kGameData, kStage));
  // "data1" is now unchanged, and "both" differs by b1 against B1. The small sum is 2000 + 400000,
  // and the big one, now with mask 8, is 30000 + 400000.
  EXPECT_EQ(sink->small.back(), 402000);
  EXPECT_EQ(sink->big.back(), 430000);
  EXPECT_FALSE(d.Error());
}

TEST_F(DriverTest, DownloadSizesOfAHostileListStayInRange) {
  // Lengths no file has: a negative one counts nothing, a sum past the range stops at its top.
  constexpr int64_t kTop = std::numeric_limits<int64_t>::max();
  Serve("site", "AssetBundle", "Manifest.bytes",
        JsonOf(ListOf({
            Bundle("negative", kGameData, std::numeric_limits<int64_t>::min(), "n"),
            Bundle("data", kGameData, 100, "d"),
            Bundle("huge1", kStage, kTop, "h1"),
            Bundle("huge2", kStage, kTop, "h2"),
        })));
  RunTask(d.CheckDownloadSize(kGameData, 255));
  EXPECT_EQ(sink->small, std::vector<int64_t>{100});
  // Adding huge1 to the 100 of "data" would already overflow, so the sum stops at the top of the
  // range, and huge2 leaves it there.
  EXPECT_EQ(sink->big, std::vector<int64_t>{kTop});
}

TEST_F(DriverTest, AServerListThatIsNoListReportsManifestError) {
  const std::string local = JsonOf(ListOf({Bundle("data1", kGameData, 100, "a1")}));
  ASSERT_TRUE(WriteFile(LocalList(), local));
  for (const char* body : {"{ not a list", "", "[1, 2]"}) {
    SCOPED_TRACE(body);
    messages.clear();
    // Cleared with the messages, so that the failure line found below belongs to this body and not
    // to an earlier round.
    lines.clear();
    Serve("site", "AssetBundle", "Manifest.bytes", body);
    RunTask(d.CheckDownloadSize(kGameData, 255));
    // The transfer itself succeeds, so completion is reported first, and the error follows once
    // the text proves to be no list. That order also leaves CurrentError true.
    EXPECT_EQ(messages, (std::vector<eDownloadMessage>{eDownloadMessage::DownloadCompleted,
                                                       eDownloadMessage::ManifestError}));
    EXPECT_TRUE(d.CurrentError());
    EXPECT_TRUE(HasLine("Download bundle manifest " + secure.Url("/site/") + kVersion +
                        "/ResourcesAndroid/AssetBundle/Manifest.bytes failed."));
  }
  // Checked after the three bodies: a bad server list sends no size, not even zero, and leaves the
  // local list as it was.
  EXPECT_TRUE(sink->small.empty());
  EXPECT_TRUE(sink->big.empty());
  EXPECT_EQ(*vorta::io::ReadAllText(LocalList()), local);

  // A list that never arrives has reported its own failure, and nothing more.
  messages.clear();
  long_frames = true;
  std::filesystem::remove(content.str() + "/site/" + kVersion +
                          "/ResourcesAndroid/AssetBundle/Manifest.bytes");
  RunTask(d.CheckDownloadSize(kGameData, 255));
  // ManifestError is kept for a list that arrived but cannot be read. A failed transfer must not
  // add it as a second message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0], eDownloadMessage::ManifestError);
  EXPECT_NE(messages[0], eDownloadMessage::DownloadCompleted);
}

TEST_F(DriverTest, WithoutASinkSizesAreDroppedAndNothingWaits) {
  DownloadSizeSink::Install(nullptr);
  Serve("site", "AssetBundle", "Manifest.bytes",
        JsonOf(ListOf({Bundle("data1", kGameData, 100, "a1")})));
  RunTask(d.CheckDownloadSize(kGameData, 255));
  EXPECT_TRUE(HasLine("no download-size sink"));
  // With no sink there is nobody to confirm, so even a size above zero must end on the first step;
  // waiting would never finish.
  vorta::Enumerator notice = d.NoticeDownload(1 << 20, {});
  EXPECT_FALSE(notice.MoveNext());
}

TEST_F(DriverTest, ConfirmationWaitsForThePlayer) {
  // Nothing to report: no size is sent and the wait ends at once.
  vorta::Enumerator none = d.NoticeDownload(0, {});
  EXPECT_FALSE(none.MoveNext());
  EXPECT_TRUE(sink->down.empty());

  vorta::Enumerator wait = d.NoticeDownload(4096, {});
  // The first step sends the size, which withdraws the confirmation, and the later ones only ask
  // again. The single recorded 4096 after five frames shows that it is not sent anew each frame.
  for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(wait.MoveNext());
  EXPECT_EQ(sink->down, std::vector<int64_t>{4096});
  sink->confirmed = true;
  EXPECT_FALSE(wait.MoveNext());

  // An earlier confirmation still pending holds even a wait with nothing to report.
  sink->confirmed = false;
  vorta::Enumerator pending = d.NoticeDownload(0, {});
  EXPECT_TRUE(pending.MoveNext());
  sink->confirmed = true;
  EXPECT_FALSE(pending.MoveNext());
  // Still one: the wait with zero bytes held for the pending confirmation without sending a size.
  EXPECT_EQ(sink->down.size(), 1u);
}

TEST_F(DriverTest, NoticeEndsWithTheHubsPair) {
  std::vector<std::optional<std::string>> finished;
  auto record = [&](const std::optional<std::string>& text) { finished.push_back(text); };
  // The default pair reports finished at once.
  vorta::Enumerator byDefault = d.Notice(NoticeInfo::OldServerFiles, "p", record);
  EXPECT_FALSE(byDefault.MoveNext());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_FALSE(finished[0]);

  // A host's pair: asked at once and each frame until it reports.
  int asked = 0;
  std::string param;
  Settings::Notice = [&](NoticeInfo, const std::string& p) { param = p; };
  Settings::NoticeFinished = [&] {
    ++asked;
    // The third question answers finished, so the first two steps yield and the third ends the
    // wait, passing "ok" to the callback. The callback runs once for each notice, which gives two
    // records in total.
    return std::pair<bool, std::optional<std::string>>(asked == 3, "ok");
  };
  vorta::Enumerator shown = d.Notice(NoticeInfo::OldServerFiles, "files", record);
  EXPECT_TRUE(shown.MoveNext());
  EXPECT_TRUE(shown.MoveNext());
  EXPECT_FALSE(shown.MoveNext());
  EXPECT_EQ(param, "files");
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[1], "ok");

  // Empty slots end it with an error line.
  Settings::NoticeFinished = nullptr;
  vorta::Enumerator broken = d.Notice(NoticeInfo::OldServerFiles, "", record);
  EXPECT_FALSE(broken.MoveNext());
  EXPECT_TRUE(HasLine("the hub has no notice slots"));
}

TEST_F(DriverTest, SwapOfInUseFiles) {
  const std::string folder = Folder("persistent") + "/AssetBundles";
  // No pending list is a success, not an error, and ExistTempPatchedList then says that none was
  // found.
  EXPECT_TRUE(d.CheckTempPatchedList());
  EXPECT_FALSE(d.ExistTempPatchedList());

  ASSERT_TRUE(WriteFile(folder + "/a.vorta3d", "old"));
  // The new content waits under the same name with a leading underscore, and the JSON list names
  // the files to swap.
  ASSERT_TRUE(WriteFile(folder + "/_a.vorta3d", "new"));
  ASSERT_TRUE(WriteFile(folder + "/TempPatch.json", R"(["a.vorta3d"])"));
  EXPECT_TRUE(d.CheckTempPatchedList());
  // Still true although the swap has removed the list file: it tells what the last check found,
  // not what is on disk now.
  EXPECT_TRUE(d.ExistTempPatchedList());
  EXPECT_EQ(*vorta::io::ReadAllText(folder + "/a.vorta3d"), "new");
  EXPECT_EQ(vorta::io::ListFiles(folder), (std::vector<std::string>{folder + "/a.vorta3d"}));
}

}  // namespace
}  // namespace patch_test
