// The driver's loose downloads and its catalog update against a loopback HTTPS content server:
// the server list and the loose files under the data version's AssetBundle folder, the base
// package list and its packages under the BasePackage folder of the list's version, the list
// digest under the original root.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "patch/tests/update_fixture.h"

namespace patch_test {
namespace {

// ---- Loose downloads ----

using LooseDownloadTest = UpdateTest;

// Covers a plain batch of three: the files are unpacked into place, each is recorded in the save
// list, and the byte counts reach the sink. The two counters measure different things, so they
// need not meet at the end of a batch.
TEST_F(LooseDownloadTest, DownloadsDecompressesAndCountsBytes) {
  Settings::CompressFlag = eCompress::LZ4;
  const std::string pa = Content("a", 70000), pb = Content("b", 300), pc = Content("c", 5000);
  Info a = Bundle("a", pa), b = Bundle("b", pb), c = Bundle("c", pc);
  ServeLoose(a, pa);
  ServeLoose(b, pb);
  ServeLoose(c, pc);
  // An older file already lies at b's path, so the batch has to replace one file as well as create
  // two.
  ASSERT_TRUE(WriteFile(BundlePath("b"), "old b"));
  RunBatch({a, b, c}, true);

  EXPECT_EQ(messages, std::vector<Msg>(3, Msg::DownloadCompleted));
  EXPECT_EQ(ReadBundle("a"), pa);
  EXPECT_EQ(ReadBundle("b"), pb);
  EXPECT_EQ(ReadBundle("c"), pc);
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(save->Dictionary().size(), 3u);
  EXPECT_TRUE(d.CancelDownloadChecked);
  EXPECT_EQ(d.State, DownloaderState::Init);

  // The total counts FileLength; the running count advances by what was served.
  const int64_t total = a->FileLength() + b->FileLength() + c->FileLength();
  // Summed from the compressed lengths, since these are the bytes that travel over the connection.
  const int64_t served =
      a->CompressedFileLength() + b->CompressedFileLength() + c->CompressedFileLength();
  // Were the two sums equal, the checks below could not tell the total from the running count.
  ASSERT_NE(total, served);
  EXPECT_EQ(d.DownloadBytesAll(), total);
  EXPECT_EQ(d.DownloadBytes(), served);
  ASSERT_FALSE(sink->calls.empty());
  // The total goes to the sink once, ahead of any update, and the last update carries the full
  // served count.
  EXPECT_EQ(sink->calls.front(), std::make_pair(SinkLog::Kind::Down, total));
  EXPECT_EQ(sink->Of(SinkLog::Kind::Down).size(), 1u);
  EXPECT_EQ(sink->calls.back(), std::make_pair(SinkLog::Kind::Update, served));
  EXPECT_TRUE(SinkCountsRise());
  // Progress is reported under the file name with its extension, not under the bare entry name.
  EXPECT_NE(std::find(progressed.begin(), progressed.end(), "a.vorta3d"), progressed.end());
}

// Even with the size flag set, a batch without entries makes no sink call and no request, yet it
// still passes the point that sets CancelDownloadChecked.
TEST_F(LooseDownloadTest, AnEmptyBatchAsksForNoSize) {
  RunBatch({}, true);
  EXPECT_TRUE(sink->calls.empty());
  EXPECT_TRUE(d.CancelDownloadChecked);
  EXPECT_EQ(secure.RequestCount(), 0);
}

// With CheckDownloadFiles off, a file whose digest does not match its entry is still accepted,
// written and recorded as downloaded.
TEST_F(LooseDownloadTest, FileChecksFollowTheSwitch) {
  const std::string plain = Content("a", 2000);
  Info a = Bundle("a", plain);
  // The served text cannot have this digest, so the batch can succeed only because the check is
  // switched off.
  a->SetMD5(Md5("something else"));
  ServeLoose(a, plain);
  // The replacement below calls this copy for the other flags. Calling Settings::GetBool from
  // inside it would call the replacement again without end.
  const Settings::GetBoolFunc table = Settings::GetBool;
  Settings::GetBool = [table](eBoolVarFlag flag) {
    return flag != eBoolVarFlag::CheckDownloadFiles && table(flag);
  };
  RunBatch({a}, false);
  EXPECT_EQ(messages, std::vector<Msg>{Msg::DownloadCompleted});
  EXPECT_EQ(ReadBundle("a"), plain);
  EXPECT_EQ(save->Dictionary().count("a"), 1u);
}

// The first failure stops the batch: what came before stays saved, nothing after is asked for.
TEST_F(LooseDownloadTest, AFailedFileEndsTheBatch) {
  // Each fault is put on the middle one of three files, so one round shows both what happened
  // before it and what must not happen after it.
  enum class Fault { Missing, WrongMd5, UnsafeName };
  const std::pair<Fault, Msg> cases[] = {
      {Fault::Missing, Msg::RetryCountExceededLimit},
      {Fault::WrongMd5, Msg::CheckFileFailed},
      {Fault::UnsafeName, Msg::DownloadFileError},
  };
  for (const auto& [fault, outcome] : cases) {
    SCOPED_TRACE(static_cast<int>(outcome));
    // The rounds share one downloader. The round before ended in DownloadError, so messages and
    // state are set back before the next batch starts.
    messages.clear();
    d.State = DownloaderState::Init;
    const std::string p1 = Content("one", 900), p2 = Content("two", 800), p3 = Content("3", 700);
    Info one = Bundle("one", p1), two = Bundle("two", p2), three = Bundle("three", p3);
    ServeLoose(one, p1);
    ServeLoose(three, p3);
    // LoosePath begins with a slash, and joining an absolute path would discard the content root,
    // hence substr(1). Removing the file is the whole setup of the Missing case, and it also
    // clears what an earlier round served under this name.
    std::filesystem::remove(content.path() / LoosePath(two).substr(1));
    // The tampered text is made with the same size of 800 as the real one, so it is the digest
    // that has to give it away.
    if (fault == Fault::WrongMd5) ServeLoose(two, Content("tampered", 800));
    if (fault == Fault::UnsafeName) {
      // The name climbs one folder up, and a file is served at that very place. The refusal
      // therefore cannot be mistaken for a file the server does not have.
      two->SetFileName("../two.vorta3d");
      content.Write(KindPath("site", kVersion, "") + "two.vorta3d", p2);
    }
    ASSERT_TRUE(WriteFile(BundlePath("two"), "old two"));
    // The server's request counts run on through all rounds, so the check below compares against
    // the count taken here instead of against zero.
    const int before = secure.RequestCount(LoosePath(three));
    RunBatch({one, two, three}, false);

    // One message for the first file and one for the failure; the third file is never reached and
    // so reports nothing.
    EXPECT_EQ(messages, (std::vector<Msg>{Msg::DownloadCompleted, outcome}));
    EXPECT_EQ(d.State, DownloaderState::DownloadError);
    EXPECT_EQ(save->Dictionary().size(), 1u);
    EXPECT_EQ(save->Dictionary().count("one"), 1u);
    // A failed download leaves the installed file as it was, whichever step it failed at.
    EXPECT_EQ(ReadBundle("two"), "old two");
    EXPECT_EQ(secure.RequestCount(LoosePath(three)), before);
    // This is where the climbing name would have landed, one level above the bundle folder.
    EXPECT_FALSE(std::filesystem::exists(Folder("persistent") + "/two.vorta3d"));
    EXPECT_TRUE(Leftovers().empty());
    // The first file did arrive, so it is deleted to let the next round download it into an empty
    // place again.
    std::filesystem::remove(BundlePath("one"));
  }
  EXPECT_TRUE(HasLine("Loose download of two refused"));
}

// Three entries take three routes: a is in use and gets a separate copy, b was handled already and
// is skipped, c is written normally. None of it may start before the tool allows it.
TEST_F(LooseDownloadTest, WithAPackageToolItWaitsAndWritesInUseCopies) {
  const std::string pa = Content("a", 1000), pb = Content("b", 1000), pc = Content("c", 1000);
  Info a = Bundle("a", pa), b = Bundle("b", pb), c = Bundle("c", pc);
  ServeLoose(a, pa);
  ServeLoose(b, pb);
  ServeLoose(c, pc);
  // Gives a new list on each call, so the tool's first two arguments do not share one object.
  auto empty = [] {
    auto list = std::make_shared<AssetBundleList>();
    list->InitList(false);
    return list;
  };
  auto used = std::make_shared<std::vector<RuntimePackageTools::Entry>>();
  auto toolSave = std::make_shared<AssetBundleList>();
  toolSave->InitList(true);
  auto tool = std::make_shared<RuntimePackageTools>(empty(), empty(), toolSave, used, false, 0,
                                                    false, false, false);
  // "a" is loaded now; "b" too, and its in-use copy was already written in this run.
  tool->AssetUsed = [](const std::string& name) { return name == "a" || name == "b"; };
  // The key is the file name with its extension, while AssetUsed is asked with the bare name.
  tool->TempPatchList()["b.vorta3d"] = RuntimePackageTools::AssetUsedResult::UsedAndChecked;
  // This text differs from the served one, so the check at the end can show that the loaded file
  // was not overwritten.
  ASSERT_TRUE(WriteFile(BundlePath("a"), "a in use"));

  save = std::make_shared<AssetBundleList>();
  save->InitList(true);
  d.SetAssetBundleListSave(save);
  bool ended = false;
  // Started by hand rather than through RunBatch, because the test has to look at the downloader
  // while it is still waiting for the tool.
  Settings::StartCoroutine(
      Track(d.OnDownloadAssetBundles(tool, Settings::GetWebFolder(eContentType::AssetBundle),
                                     folder, {a, b, c}, false, false),
            &ended));
  // Ten frames give the task ample chance to go on by mistake; it must neither send a request nor
  // reach the cancel check.
  stepper.Frames(10);
  EXPECT_FALSE(ended);
  EXPECT_EQ(secure.RequestCount(), 0);
  EXPECT_FALSE(d.CancelDownloadChecked);
  // This opens the gate; from here the same task runs through to its end.
  tool->SetStartUnpack(true);
  ASSERT_TRUE(Drive([&] { return ended; }));

  EXPECT_EQ(ReadBundle("a"), "a in use");
  // The new content of a loaded bundle is written beside it, under the file name with an
  // underscore in front.
  EXPECT_EQ(vorta::io::ReadAllText(folder + "/_a.vorta3d").value_or(""), pa);
  // The tool's table already marks b as used and checked, so it is not even requested.
  EXPECT_EQ(secure.RequestCount(LoosePath(b)), 0);
  EXPECT_EQ(ReadBundle("c"), pc);
  // An entry written as an in-use copy is listed here and not in the save list, which keeps only
  // c. The skipped b is in neither.
  ASSERT_EQ(d.UsedListSave().size(), 1u);
  EXPECT_EQ(d.UsedListSave()[0]->Name(), "a");
  EXPECT_EQ(save->Dictionary().size(), 1u);
  EXPECT_EQ(save->Dictionary().count("c"), 1u);
}

// ---- Catalog update ----

class CatalogUpdateTest : public UpdateTest {
 protected:
  // Local v1: keep, changed, loose (changed, in no package), gone (not in v2). Server v2:
  // keep, changed, loose, added.
  void ServeVersions() {
    // Sizes and texts are chosen so that an entry with the same name in v2 is either identical, as
    // keep is, or differs in both digest and length.
    const std::map<std::string, std::string> v1 = {{"keep", Content("keep", 3000)},
                                                   {"changed", Content("changed1", 4000)},
                                                   {"loose", Content("loose1", 2000)},
                                                   {"gone", Content("gone", 1000)}};
    std::vector<Info> old;
    for (const auto& [name, text] : v1) old.push_back(Bundle(name, text));
    WriteLocal(ListOf("1.0.0", old), v1);

    v2 = {{"keep", Content("keep", 3000)},
          {"changed", Content("changed2", 4500)},
          {"loose", Content("loose2", 2500)},
          {"added", Content("added", 6000)}};
    std::vector<Info> next;
    for (const auto& [name, text] : v2) {
      next.push_back(Bundle(name, text));
      // keep is left unserved on purpose: an update that asked for this unchanged entry would get
      // an error instead of a file.
      if (name != "keep") ServeLoose(next.back(), text);
    }
    server = ListOf("2.0.0", next);
    ServeList(server);
    // The package holds changed and added but not loose, so the package path still has one file
    // left to fetch by itself.
    ServePackage("2.0.0", {{Bundle("changed", v2["changed"]), v2["changed"]},
                           {Bundle("added", v2["added"]), v2["added"]}});
  }
  // Reduces the server list to name and digest, so it can be compared with the saved list whatever
  // the order of the entries. Each entry must have a digest, since it is dereferenced unchecked.
  std::map<std::string, std::string> ServerEntries() const {
    std::map<std::string, std::string> entries;
    for (const auto& e : server.ContentList()) entries[e->Name()] = *e->MD5();
    return entries;
  }
  // The digest has to be fetched first, because DownloadAsset checks the server list against it.
  // Its messages are then dropped, so a test sees only those of DownloadAsset.
  void Update(uint16_t catalog = 255) {
    RunTask(d.DownloadFileCacheInfo());
    messages.clear();
    RunTask(d.DownloadAsset(catalog));
  }

  // Filled by ServeVersions and used afterwards as the expected text of each bundle.
  std::map<std::string, std::string> v2;
  AssetBundleList server;
};

// Through the facade, both ways from v1 to v2: the package path with the rest loose, and all
// loose when there are fewer changes than the threshold.
TEST_F(CatalogUpdateTest, BringsTheFolderFromV1ToV2) {
  // Going from v1 to v2 changes three entries: changed, loose and added. Three is not below 0, so
  // the first round takes the package path; three is below 10, so the second goes all loose.
  for (const int32_t threshold : {0, 10}) {
    SCOPED_TRACE(threshold);
    sink->calls.clear();
    sink->assetBundleNum = threshold;
    // The round before left the local list at v2, so v1 is written again to give the update
    // something to do.
    ServeVersions();
    std::ifstream before(LocalList());  // a reader of the old list sees it whole
    const std::string oldText = *vorta::io::ReadAllText(LocalList());
    // Both counts are taken before the update, because the second round asks the same server about
    // the same paths.
    const int listRequests = secure.RequestCount(PackageListPath("2.0.0"));
    const int looseChanged = secure.RequestCount(LoosePath(Bundle("changed", v2["changed"])));

    // The facade has a downloader of its own, not the fixture's d, so the message callback has to
    // be attached to that one.
    AssetBundleDownloader& f = AssetBundleDownloader::Inst();
    Downloader& driver = *f.GetDownloader();
    driver.SetOnMessage([this](Msg m) { messages.push_back(m); });
    RunTask(f.DownloadFileCacheInfo());
    messages.clear();
    RunTask(f.DownloadAsset(255));

    // The stream was opened before the update and is read only now. Writing the new list into the
    // same file in place would have changed what it yields.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), oldText);
    for (const auto& [name, text] : v2) EXPECT_EQ(ReadBundle(name), text) << name;
    EXPECT_EQ(SavedEntries(), ServerEntries());
    EXPECT_EQ(Saved()->Version(), "2.0.0");
    EXPECT_TRUE(Saved()->OnDownloading());
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(driver.State, DownloaderState::DownloadCompelted);
    // A finished update lets go of the save list and the unpack tool, so that nothing of it is
    // carried into the next one.
    EXPECT_FALSE(driver.AssetBundleListSave());
    EXPECT_FALSE(driver.UnpackTool());
    EXPECT_TRUE(std::all_of(messages.begin(), messages.end(),
                            [](Msg m) { return m == Msg::DownloadCompleted; }));

    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.front().first, SinkLog::Kind::Down);
    EXPECT_GT(sink->calls.back().second, 0);
    EXPECT_TRUE(SinkCountsRise());
    if (threshold == 0) {
      // Exactly one more request than before: the package path reads the package list once.
      EXPECT_EQ(secure.RequestCount(PackageListPath("2.0.0")), listRequests + 1);
      // The package held "changed"; only "loose" came by itself.
      EXPECT_EQ(secure.RequestCount(LoosePath(Bundle("changed", v2["changed"]))), looseChanged);
    } else {
      // With everything going loose, the package list is not asked for at all.
      EXPECT_EQ(secure.RequestCount(PackageListPath("2.0.0")), listRequests);
      // The sink is given one total for all three files, 4500 + 2500 + 6000 = 13000 bytes; the
      // 3000 of keep do not count.
      EXPECT_EQ(sink->Of(SinkLog::Kind::Down),
                std::vector<int64_t>{static_cast<int64_t>(
                    v2["changed"].size() + v2["loose"].size() + v2["added"].size())});
    }
  }
}

// An update stopped during its loose rest leaves the next batch's byte counts starting at 0.
TEST_F(CatalogUpdateTest, AStoppedUpdateLeavesNoSizeOffset) {
  ServeVersions();
  RunTask(d.DownloadFileCacheInfo());
  bool inLooseRest = false;
  // No package holds loose, so progress under its name shows that the update has moved on from the
  // packages to the rest.
  d.SetOnProgress([&](const std::string&, const std::string& name, float) {
    if (name == "loose.vorta3d") inLooseRest = true;
  });
  // Run by hand so that it can be stopped in the middle, while the sizes of the packages are
  // already counted in.
  const vorta::FrameTask task = Settings::StartCoroutine(d.DownloadAsset(255));
  ASSERT_TRUE(Drive([&] { return inLooseRest; }));
  Settings::StopCoroutine(task);
  ASSERT_FALSE(sink->Of(SinkLog::Kind::Update).empty());
  ASSERT_GT(sink->Of(SinkLog::Kind::Update).back(), 0);  // the packages' bytes were reported

  // Clears the calls of the stopped update, so the updates read below belong to the solo batch
  // alone.
  sink->calls.clear();
  const std::string plain = Content("solo", 1500);
  Info solo = Bundle("solo", plain);
  ServeLoose(solo, plain);
  RunBatch({solo}, false);
  const std::vector<int64_t> updates = sink->Of(SinkLog::Kind::Update);
  ASSERT_FALSE(updates.empty());
  // If the stopped update's package bytes were still added on, the first report would start above
  // zero.
  EXPECT_EQ(updates.front(), 0);
  EXPECT_EQ(updates.back(), solo->CompressedFileLength());
}

// A final list save that fails ends the update as failed, by either path, and leaves the old
// list: here a folder in its place, so every write of it fails.
TEST_F(CatalogUpdateTest, AFailedListSaveEndsTheUpdateAsFailed) {
  for (const int32_t threshold : {0, 10}) {
    SCOPED_TRACE(threshold);
    sink->assetBundleNum = threshold;
    ServeVersions();
    ServeLoose(Bundle("keep", v2["keep"]), v2["keep"]);  // without a local list it comes too
    std::filesystem::remove(LocalList());
    // The folder gets a child so that it is not empty; an empty one could be replaced or removed
    // more easily by a save.
    std::filesystem::create_directories(LocalList() + "/keep");
    lines.clear();

    Update();

    // The state has to show the failure even though the bundles themselves all arrived, as the
    // next check confirms.
    EXPECT_EQ(d.State, DownloaderState::DownloadError);
    for (const auto& [name, text] : v2) EXPECT_EQ(ReadBundle(name), text) << name;
    // Every download succeeded; only the save failed.
    ASSERT_FALSE(messages.empty());
    // The failed save is reported last, after the downloads. It is taken off so that the remaining
    // messages can be checked as successes.
    EXPECT_EQ(messages.back(), Msg::DownloadFileError);
    messages.pop_back();
    EXPECT_TRUE(std::all_of(messages.begin(), messages.end(),
                            [](Msg m) { return m == Msg::DownloadCompleted; }));
    // The folder and its child are still there, so the failed save did not clear away what stood
    // in the list's place.
    EXPECT_TRUE(std::filesystem::is_directory(LocalList() + "/keep"));
    EXPECT_EQ(ListSaveFailures(), 1u);
    // The line about the time spent must not appear for an update that failed.
    EXPECT_FALSE(HasLine("下載花費時間"));
    EXPECT_FALSE(d.AssetBundleListSave());
    EXPECT_FALSE(d.UnpackTool());
    // Removes the blocking folder, so that the next round can write its local list as a file
    // again.
    std::filesystem::remove_all(LocalList());
  }
}

TEST_F(CatalogUpdateTest, WithNothingChangedThePackageListIsStillFetched) {
  const std::string text = Content("keep", 3000);
  // Three versions are in play: 1.9.0 in the local list, 2.0.0 in the server list and 2.0.1 inside
  // the package list. The one saved in the end shows which source was used.
  WriteLocal(ListOf("1.9.0", {Bundle("keep", text)}), {{"keep", text}});
  server = ListOf("2.0.0", {Bundle("keep", text)});
  ServeList(server);
  content.Write(PackageFolder("2.0.0") + "Package.json", R"({"Packages": [], "Version": "2.0.1"})");
  Update();
  EXPECT_EQ(secure.RequestCount(PackageListPath("2.0.0")), 1);
  // The version comes from the package list's own text, although that list was found under the
  // server list's 2.0.0.
  EXPECT_EQ(Saved()->Version(), "2.0.1");
  EXPECT_EQ(SavedEntries(), ServerEntries());
  // With no entry to download there is no total to announce.
  EXPECT_TRUE(sink->Of(SinkLog::Kind::Down).empty());
}

// Catalog 2 updates only its entries; the other catalogs' local entries stay while the server
// still names them.
TEST_F(CatalogUpdateTest, OneCatalogKeepsTheOthersEntries) {
  // One changed entry is below 10, so the update goes loose and needs no package list, which this
  // test does not serve.
  sink->assetBundleNum = 10;
  const std::string g1 = Content("g1", 500), g2 = Content("g2", 600);
  const std::string s1 = Content("s1", 700), s2old = Content("s2", 800), x = Content("x", 100);
  WriteLocal(ListOf("1.0.0", {Bundle("g", g1), Bundle("s1", s1, kStage),
                              Bundle("s2", s2old, kStage), Bundle("x", x, kStage)}),
             {{"g", g1}, {"s1", s1}, {"s2", s2old}, {"x", x}});
  Info g = Bundle("g", g2);
  ServeLoose(g, g2);
  const std::string s2new = Content("s2 new", 900);
  Info s2 = Bundle("s2", s2new, kStage);
  ServeLoose(s2, s2new);
  // x is missing from the server list, while s1 and s2 belong to a catalog that is not being
  // updated.
  server = ListOf("2.0.0", {g, Bundle("s1", s1, kStage), s2});
  ServeList(server);
  Update(kGameData);

  EXPECT_EQ(ReadBundle("g"), g2);
  // The server has a newer s2, and it is served, but its catalog was not asked for, so neither the
  // file nor its entry moves.
  EXPECT_EQ(ReadBundle("s2"), s2old);
  EXPECT_EQ(secure.RequestCount(LoosePath(s2)), 0);
  // s2 is saved with its old digest, matching the file on disk, so a later update can still see
  // that it differs from the server. x is dropped because the server no longer names it.
  const std::map<std::string, std::string> expected = {
      {"g", Md5(g2)}, {"s1", Md5(s1)}, {"s2", Md5(s2old)}};
  EXPECT_EQ(SavedEntries(), expected);
  // The version moves on even when only one catalog was updated.
  EXPECT_EQ(Saved()->Version(), "2.0.0");
}

// Each early end saves nothing and leaves the state alone.
TEST_F(CatalogUpdateTest, ServerListChecks) {
  enum class Case { NoBytes, EmptyBody, Unparsable, NoDigest, WrongDigest };
  class Row {
   public:
    Row(Case k, std::vector<Msg> m, std::string l) : kind(k), sent(std::move(m)), line(l) {}
    Case kind;
    std::vector<Msg> sent;  // after the server list's own outcome
    std::string line;
  };
  // KindPath starts with a slash here and the base address already ends in one, so substr(1) drops
  // the first to match the logged address exactly.
  const std::string url =
      secure.Url("/site/") + KindPath("", kVersion, "AssetBundle").substr(1) + "Manifest.bytes";
  // Three cases log the same line and are told apart by their messages. NoBytes and NoDigest send
  // nothing further: in the first the download's own message is the failure, in the second only
  // the log tells.
  const Row rows[] = {
      {Case::NoBytes, {}, "Download bundle manifest " + url + " failed."},
      {Case::EmptyBody, {Msg::ManifestError}, "Download bundle manifest " + url + " failed."},
      {Case::Unparsable, {Msg::ManifestError}, "Invalid bundle manifest format"},
      {Case::NoDigest, {}, "FileCacheInfo not found on server."},
      {Case::WrongDigest, {Msg::CheckFileFailed}, "Download bundle manifest " + url + " failed."},
  };
  const std::string text = Content("keep", 300);
  WriteLocal(ListOf("1.0.0", {Bundle("keep", text)}), {{"keep", text}});
  const std::string local = *vorta::io::ReadAllText(LocalList());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    lines.clear();
    // This entry differs from the local one, so an update that got past the check would have
    // something to change and would be noticed.
    server = ListOf("2.0.0", {Bundle("keep", Content("new", 400))});
    ServeList(server);
    // Fetched while the served list is still intact, so the digest belongs to the good list and
    // not to the one spoiled below.
    RunTask(d.DownloadFileCacheInfo());
    const std::string listFile =
        (content.path() / KindPath("site", kVersion, "AssetBundle") / "Manifest.bytes").string();
    switch (row.kind) {
      case Case::NoBytes: std::filesystem::remove(listFile); break;
      case Case::EmptyBody:
        content.Write(KindPath("site", kVersion, "AssetBundle") + "Manifest.bytes", "");
        break;
      case Case::Unparsable:
        content.Write(KindPath("site", kVersion, "AssetBundle") + "Manifest.bytes", "{ no list");
        break;
      case Case::NoDigest:
        std::filesystem::remove(content.path() / KindPath("original", kVersion, "AssetBundle") /
                                "ManifestCache.json");
        // The digest from the fetch above is still held, so it has to be fetched again, now
        // without success, before it counts as missing.
        RunTask(d.DownloadFileCacheInfo());
        ASSERT_FALSE(d.FileCacheInfo());
        break;
      case Case::WrongDigest: {
        // A well-formed list that parses without trouble, so only the comparison with the digest
        // can reject it.
        AssetBundleList other = ListOf("2.0.0", {Bundle("keep", Content("other", 400))});
        content.Write(KindPath("site", kVersion, "AssetBundle") + "Manifest.bytes", JsonOf(other));
        break;
      }
    }
    messages.clear();
    d.State = DownloaderState::Init;
    RunTask(d.DownloadAsset(255));
    ASSERT_FALSE(messages.empty());
    // The first message belongs to the download of the server list, which only NoBytes fails; the
    // row names what follows it.
    const std::vector<Msg> after(messages.begin() + 1, messages.end());
    EXPECT_EQ(after, row.sent);
    EXPECT_EQ(messages.front() == Msg::DownloadCompleted, row.kind != Case::NoBytes);
    EXPECT_EQ(CountLines(eLogType::Error, row.line), 1u);
    // Compared as raw text, so even a save of the same entries in another form would show.
    EXPECT_EQ(*vorta::io::ReadAllText(LocalList()), local);
    EXPECT_EQ(d.State, DownloaderState::Init);
    EXPECT_FALSE(d.AssetBundleListSave());
  }
  // Checked once after all the rows: none of the early ends gets as far as the packages.
  EXPECT_EQ(secure.RequestCount(PackageListPath("2.0.0")), 0);
}

// A base package list that is missing reports an error and keeps the list as it was; one that
// does not parse sends every changed entry loose.
TEST_F(CatalogUpdateTest, BasePackageListMissingOrUnreadable) {
  ServeVersions();
  std::filesystem::remove(content.path() / PackageFolder("2.0.0") / "Package.json");
  const std::map<std::string, std::string> before = SavedEntries();
  Update();
  EXPECT_TRUE(HasLine("Package Not Found. Ver:2.0.0"));
  EXPECT_EQ(messages.back(), Msg::DownloadFileError);
  EXPECT_TRUE(d.Error());
  // The state reads as completed in spite of the failure, so a caller has to look at Error() as
  // well.
  EXPECT_EQ(d.State, DownloaderState::DownloadCompelted);
  auto kept = before;
  // The entry the server no longer names is removed all the same. The changed ones keep their old
  // digests, so the next update finds them again.
  kept.erase("gone");
  EXPECT_EQ(SavedEntries(), kept);
  // The version stays too, since the update to 2.0.0 did not take place.
  EXPECT_EQ(Saved()->Version(), "1.0.0");
  EXPECT_TRUE(Saved()->OnDownloading());
  EXPECT_EQ(ReadBundle("changed"), Content("changed1", 4000));
  EXPECT_TRUE(sink->calls.empty());

  // The second part goes on from what the first left behind, and it relies on the list digest that
  // Update fetched there.
  messages.clear();
  content.Write(PackageFolder("2.0.0") + "Package.json", "not a package list");
  D::SetDebugMode(true);
  RunTask(d.DownloadAsset(255));
  EXPECT_TRUE(quiet.Contains("Wrong Package Data. Ver:2.0.0"));
  for (const auto& [name, text] : v2) EXPECT_EQ(ReadBundle(name), text) << name;
  EXPECT_EQ(SavedEntries(), ServerEntries());
  // An unreadable package list names no package, so the package file on the server is left alone.
  EXPECT_EQ(secure.RequestCount("/" + PackageFolder("2.0.0") + "package_000.pkg"), 0);
  // The entries are now those of v2, but no version could be read from the package list, so the
  // old one is kept.
  EXPECT_EQ(Saved()->Version(), "1.0.0");
  EXPECT_TRUE(std::all_of(messages.begin(), messages.end(),
                          [](Msg m) { return m == Msg::DownloadCompleted; }));
}

}  // namespace
}  // namespace patch_test
