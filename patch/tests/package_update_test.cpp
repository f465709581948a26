// The package list resolution and the package update against the loopback content server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bundles/asset_bundle_loader.h"
#include "bundles/load_state.h"
#include "bundles/on_demand_source.h"
#include "engine/assets/asset.h"
#include "engine/assets/bundle.h"
#include "engine/assets/text_asset.h"
#include "patch/on_demand_package_source.h"
#include "patch/tests/update_fixture.h"
#include "testing/routine_runner.h"

namespace patch_test {
namespace {

using AssetBundleSystem::PatchState;
using AssetSystem::PackageList;

// Sets up what the content server offers, runs the driver to its end and then compares the
// messages, the files in the bundle folder and the saved list. On-demand tests further down build
// on it too.
class PackageUpdateTest : public UpdateTest {
 protected:
  // A patch from 1.0.1 to 1.0.3 lies in the 1.0.3 folder under "1.0.1/". With an empty `old` the
  // result is the version's own patch folder, which can hold a list as well.
  std::string PatchFolder(const std::string& version, const std::string& old) const {
    std::string path = KindPath("site", version, "PatchPackage");
    if (!old.empty()) path += old + "/";
    return path;
  }
  // A package list with no packages at `folder`.
  void ServeEmptyList(const std::string& folder, const std::string& version,
                      const std::string& old) {
    // `version` and `old` are what the list claims and need not agree with `folder`; the refusal
    // cases depend on that. An empty `old` leaves the member out, which makes it a base list.
    vorta::io::OrderedJson list;
    list["Packages"] = vorta::io::OrderedJson::array();
    list["Version"] = version;
    if (!old.empty()) list["OldVersion"] = old;
    content.Write(folder + "Package.json", list.dump(2));
  }
  // Counts requests that missed as well as those answered, over the whole test, so a test with
  // several runs has to take differences.
  int PackageListRequests() const {
    int count = 0;
    for (const auto& r : secure.Received()) {
      if (r.path.ends_with("/Package.json")) ++count;
    }
    return count;
  }
  // Clears the messages first, so a test that updates twice sees those of the latest run alone.
  // Catalog 255 updates all catalogs, and `used` names the bundles that are in use and must not be
  // overwritten.
  void Package(uint16_t catalog, std::function<bool(const std::string&)> used = {}) {
    messages.clear();
    RunTask(d.DownloadPackage(std::move(used), "", catalog, false, true, 0));
  }
};

// ---- Package list resolution ----

struct ResolveCase {
  const char* name;
  // Whether patch lists are tried before the base list.
  bool patch;
  const char* old;  // version of the local list
  // Lists served: (folder version, folder old version or "" , list Version, list OldVersion);
  // a folder version of "base" is the target's base list.
  std::vector<std::vector<std::string>> served;
  std::vector<std::string> stack;  // pushed lists' "Version<-OldVersion", bottom first
  // Requests for any package list, misses and retries included.
  int fetches;
};

TEST_F(PackageUpdateTest, ResolutionTable) {
  // A refused list counts like a miss. From 1.0.1 that makes two patch probes and then the base
  // list, 3 fetches. From 0.9.0 the walk goes over 1.0.0: the list 1.0.0 to 1.0.3 and then 0.9.0
  // to 1.0.0, 2 fetches without a miss. Without patches a missing base list is asked for 30 times.
  const std::vector<ResolveCase> cases = {
      {"base only, missing (retried)", false, "1.0.1", {}, {}, 30},
      {"base only", false, "1.0.1", {{"base", "", "1.0.3", ""}}, {"1.0.3<-"}, 1},
      {"equal versions fetch nothing", true, "1.0.3", {{"base", "", "1.0.3", ""}}, {}, 0},
      {"patch from the local version",
       true,
       "1.0.1",
       {{"1.0.3", "1.0.1", "1.0.3", "1.0.1"}, {"base", "", "1.0.3", ""}},
       {"1.0.3<-1.0.1"},
       1},
      {"no patch: falls back to the base list",
       true,
       "1.0.1",
       {{"base", "", "1.0.3", ""}},
       {"1.0.3<-"},
       3},
      {"wrong Version refused",
       true,
       "1.0.1",
       {{"1.0.3", "1.0.1", "9.9.9", "1.0.1"}, {"base", "", "1.0.3", ""}},
       {"1.0.3<-"},
       3},
      {"OldVersion equal to Version refused",
       true,
       "1.0.1",
       {{"1.0.3", "", "1.0.3", "1.0.3"}, {"base", "", "1.0.3", ""}},
       {"1.0.3<-"},
       3},
      {"chain across main versions",
       true,
       "0.9.0",
       {{"1.0.3", "1.0.0", "1.0.3", "1.0.0"}, {"1.0.0", "0.9.0", "1.0.0", "0.9.0"}},
       {"1.0.3<-1.0.0", "1.0.0<-0.9.0"},
       2},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The server answers from this folder, so a list left by the previous case would turn an
    // intended miss into a hit.
    std::filesystem::remove_all(content.path() / "site");
    for (const auto& s : c.served) {
      const std::string folder = s[0] == "base" ? PackageFolder(kVersion) : PatchFolder(s[0], s[1]);
      ServeEmptyList(folder, s[2], s[3]);
    }
    const int before = PackageListRequests();
    // The local list has a version and no bundles; the version is what the walk starts from.
    auto old = std::make_shared<AssetBundleList>(ListOf(c.old, {}));
    auto stack = std::make_shared<Downloader::PackStack>();
    std::optional<bool> result;
    // A new driver for each case, so that no error flag or state carries over.
    Downloader driver;
    RunTask(driver.DownloadPackageList(old, c.patch, stack, [&result](bool r) { result = r; }));
    // True says that the walk came to its end, not that it found a list: the missing base list
    // reports true with an empty stack. The walk cut off at its bound, in the next test, reports
    // false.
    EXPECT_EQ(result, std::optional<bool>(true));
    EXPECT_EQ(driver.PatchState, PatchState::Exit);
    std::vector<std::string> got;
    // The walk goes from the target back to the local version, so the list pushed last is the one
    // that starts at the local version.
    for (const auto& [list, folder] : *stack)
      got.push_back(list->Version.value_or("") + "<-" + list->OldVersion.value_or(""));
    EXPECT_EQ(got, c.stack);
    EXPECT_EQ(PackageListRequests() - before, c.fetches);
    // Probes that missed are no update error; only the base list's miss is.
    EXPECT_EQ(driver.Error(), c.stack.empty() && !c.patch);
  }
}

// Answers a package list fetch at once with the text scripted for its URL (none: a miss).
vorta::Enumerator Scripted(const std::map<std::string, std::string>* lists, std::string url,
                           std::shared_ptr<AssetSystem::Output<std::string>> result,
                           AssetSystem::DownloadUtil::CompletedFunc onCompleted) {
  // `lists` is a pointer, so the map has to outlive the coroutine; the other arguments are taken
  // by value and live in its frame. The text is stored before onCompleted runs, so the callback
  // can already read it.
  const auto found = lists->find(url);
  if (found != lists->end()) result->Data = found->second;
  if (onCompleted) {
    onCompleted(found != lists->end() ? Msg::DownloadCompleted : Msg::DownloadNotCompleted);
  }
  // Makes this a coroutine although it never suspends, which gives the driver the Enumerator it
  // expects.
  co_return;
}

TEST_F(PackageUpdateTest, AChainThatNeverEndsStopsAtTheBound) {
  // 1.0.3 leads back to 1.0.2 and 1.0.2 to 1.0.3: the walk from 1.0.1 never reaches it.
  auto patchList = [](const std::string& version, const std::string& old) {
    vorta::io::OrderedJson list;
    list["Packages"] = vorta::io::OrderedJson::array();
    list["Version"] = version;
    list["OldVersion"] = old;
    return list.dump();
  };
  // The keys are built with the same Settings calls that give the driver its folders, since a URL
  // must match to the character. Both lists lie in the version's own patch folder, so a probe for
  // a patch straight from 1.0.1 misses.
  const std::map<std::string, std::string> lists = {
      {Settings::Combine(Settings::GetWebFolder(eContentType::PatchPackage, "1.0.3"),
                         "Package.json"),
       patchList("1.0.3", "1.0.2")},
      {Settings::Combine(Settings::GetWebFolder(eContentType::PatchPackage, "1.0.2"),
                         "Package.json"),
       patchList("1.0.2", "1.0.3")},
  };
  int fetches = 0;
  Downloader driver;
  // Takes the place of the HTTP fetch, so nearly a thousand steps run without the server; the
  // request count of 0 at the end confirms it. The lambda refers to locals, which is fine because
  // RunTask returns before they go.
  driver.FetchPackageListText =
      [&lists, &fetches](std::string url, std::shared_ptr<AssetSystem::Output<std::string>> result,
                         AssetSystem::DownloadUtil::CompletedFunc onCompleted,
                         AssetSystem::DownloadUtil::ProgressFunc, bool, bool, bool) {
        ++fetches;
        return Scripted(&lists, std::move(url), std::move(result), std::move(onCompleted));
      };
  auto old = std::make_shared<AssetBundleList>(ListOf("1.0.1", {}));
  auto stack = std::make_shared<Downloader::PackStack>();
  std::optional<bool> result;
  RunTask(driver.DownloadPackageList(old, true, stack, [&result](bool r) { result = r; }));

  // Giving up reports false and leaves the state where the walk stood, not at Exit.
  EXPECT_EQ(result, std::optional<bool>(false));
  EXPECT_EQ(driver.PatchState, PatchState::State5);
  // Begin, State4, State4_5 (a miss), then State5 to the bound, pushing each list it follows.
  EXPECT_EQ(fetches, 998);
  // One of the 998 fetches misses and the others push a list each, 1.0.3 and 1.0.2 in turn. The
  // 997th is again a 1.0.3, and its OldVersion is the 1.0.2 that the log line names.
  ASSERT_EQ(stack->size(), 997u);
  EXPECT_EQ(stack->back().first->Version, std::optional<std::string>("1.0.3"));
  EXPECT_EQ(CountLines(eLogType::Error,
                       "Package list resolution gave up after 1000 transitions in State5 at 1.0.2"),
            1u);
  EXPECT_EQ(PackageListRequests(), 0);
}

// ---- Package update ----

TEST_F(PackageUpdateTest, AllCatalogsWithoutALocalListSavesAndCleansUp) {
  const std::string pa = Content("abc", 3000), pb = Content("b", 2000);
  Info abc = Bundle("abc", pa), b = Bundle("b", pb);
  const AssetBundleList server = ListOf(kVersion, {abc, b});
  ServeList(server);
  ServePackage(kVersion, {{abc, pa}, {b, pb}});
  // The cleanup goes by name: a leading "_" and a difference in case still match the entry "abc",
  // whatever the content. The two stale bundles match no entry, one of them in a sub-folder, and
  // "notes.txt" is no bundle file.
  ASSERT_TRUE(WriteFile(folder + "/_abc.vorta3d", "copy"));
  ASSERT_TRUE(WriteFile(folder + "/ABC.vorta3d", "other case"));
  ASSERT_TRUE(WriteFile(folder + "/stale.vorta3d", "stale"));
  ASSERT_TRUE(WriteFile(folder + "/sub/old.vorta3d", "stale"));
  ASSERT_TRUE(WriteFile(folder + "/notes.txt", "kept"));
  const std::string outside = Folder("outside") + "/target.vorta3d";
  ASSERT_TRUE(WriteFile(outside, "outside"));
  // The link has a bundle's extension and matches no entry. The cleanup must neither remove it nor
  // follow it to the file outside the bundle folder.
  std::filesystem::create_symlink(outside, folder + "/link.vorta3d");

  Package(255);

  EXPECT_EQ(d.State, DownloaderState::DownloadCompelted);
  EXPECT_FALSE(d.ServerVersionError);
  // The digest, the server list, the package list, the package.
  EXPECT_EQ(messages, std::vector<Msg>(4, Msg::DownloadCompleted));
  EXPECT_EQ(PackageListRequests(), 1);
  EXPECT_EQ(ReadBundle("abc"), pa);
  EXPECT_EQ(ReadBundle("b"), pb);
  const std::optional<AssetBundleList> saved = Saved();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Version(), std::optional<std::string>(kVersion));
  // The flag is still set in the saved list after a complete update.
  EXPECT_TRUE(saved->OnDownloading());
  // Recomputed from the saved entries, so it shows that the saved list holds the same bundles as
  // the server's.
  EXPECT_EQ(FileCacheInfo::GetMD5(*saved), server.MD5());
  EXPECT_TRUE(vorta::io::FileExists(folder + "/_abc.vorta3d"));
  EXPECT_TRUE(vorta::io::FileExists(folder + "/ABC.vorta3d"));
  EXPECT_FALSE(vorta::io::FileExists(folder + "/stale.vorta3d"));
  EXPECT_FALSE(vorta::io::FileExists(folder + "/sub/old.vorta3d"));
  EXPECT_TRUE(vorta::io::FileExists(folder + "/notes.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/link.vorta3d"));
  EXPECT_TRUE(vorta::io::FileExists(outside));
}

// A final list save that fails ends the update as failed; the old list stays (here a folder
// in its place) and the cleanup, which would act on the unsaved list, does not run.
TEST_F(PackageUpdateTest, AFailedListSaveEndsTheUpdateAsFailed) {
  const std::string pa = Content("abc", 3000);
  Info abc = Bundle("abc", pa);
  ServeList(ListOf(kVersion, {abc}));
  ServePackage(kVersion, {{abc, pa}});
  ASSERT_TRUE(WriteFile(folder + "/stale.vorta3d", "stale"));
  // A folder with something in it stands where the list file belongs, so the save cannot replace
  // it.
  std::filesystem::create_directories(LocalList() + "/keep");

  Package(255);

  EXPECT_EQ(d.State, DownloaderState::DownloadError);
  // The digest, the server list, the package list, the package; then the failed save.
  EXPECT_EQ(messages,
            (std::vector{Msg::DownloadCompleted, Msg::DownloadCompleted, Msg::DownloadCompleted,
                         Msg::DownloadCompleted, Msg::DownloadFileError}));
  // The bundle was unpacked before the save and stays, though no saved list names it.
  EXPECT_EQ(ReadBundle("abc"), pa);
  EXPECT_TRUE(vorta::io::FileExists(folder + "/stale.vorta3d"));
  EXPECT_TRUE(std::filesystem::is_directory(LocalList() + "/keep"));
  EXPECT_EQ(ListSaveFailures(), 1u);
  EXPECT_FALSE(HasLine("DownloadCompelted Version:"));
  // The failed end must let go of the unpacker and of the list save too, not just report the
  // error.
  EXPECT_FALSE(d.UnpackTool());
  EXPECT_FALSE(d.AssetBundleListSave());
}

TEST_F(PackageUpdateTest, TheCleanupDeletesLocalCopiesOfShippedBundles) {
  const std::string pa = Content("abc", 3000), ps = Content("ship", 1500);
  Info abc = Bundle("abc", pa), ship = Bundle("ship", ps);
  // The tag decides where the bundle is read from. It is in the server list but not in the package
  // below, and the update has to complete without it.
  ship->SetTag(eAssetTag::FromStreamingAssets);
  ServeList(ListOf(kVersion, {abc, ship}));
  ServePackage(kVersion, {{abc, pa}});
  // The shipped bundle is read from the shipped folder: a copy in the bundle folder is stale,
  // even one matching the entry, in any sub-folder and with the "_" of an in-use copy.
  ASSERT_TRUE(WriteFile(folder + "/ship.vorta3d", ps));
  // Combines a sub-folder, the "_" prefix and another case, so the match has to see through all
  // three to find the entry "ship".
  ASSERT_TRUE(WriteFile(folder + "/sub/_SHIP.vorta3d", ps));

  Package(255);

  EXPECT_EQ(d.State, DownloaderState::DownloadCompelted);
  EXPECT_EQ(ReadBundle("abc"), pa);
  EXPECT_FALSE(vorta::io::FileExists(folder + "/ship.vorta3d"));
  EXPECT_FALSE(vorta::io::FileExists(folder + "/sub/_SHIP.vorta3d"));
  EXPECT_TRUE(vorta::io::FileExists(folder + "/abc.vorta3d"));
}

TEST_F(PackageUpdateTest, GameDataWithALocalListGoesLooseAndKeepsTheVersion) {
  const std::string p1 = Content("g1", 2000), p2 = Content("g2", 2500);
  WriteLocal(ListOf("1.0.1", {Bundle("g", p1)}), {{"g", p1}});
  Info g = Bundle("g", p2);
  // The new file is offered loose and in a package, so the absence of package list requests below
  // shows a choice and not a lack of packages.
  ServeLoose(g, p2);
  ServeList(ListOf(kVersion, {g}));
  ServePackage(kVersion, {{g, p2}});

  Package(kGameData);

  EXPECT_EQ(d.State, DownloaderState::DownloadCompelted);
  // The digest, the server list, the loose file.
  EXPECT_EQ(messages, std::vector<Msg>(3, Msg::DownloadCompleted));
  EXPECT_EQ(PackageListRequests(), 0);
  EXPECT_EQ(ReadBundle("g"), p2);
  ASSERT_TRUE(Saved());
  // Updating one catalog replaces the entry but leaves the list at 1.0.1, so a saved list can hold
  // entries newer than its Version.
  EXPECT_EQ(Saved()->Version(), std::optional<std::string>("1.0.1"));
  EXPECT_EQ(SavedEntries()["g"], *g->MD5());
}

TEST_F(PackageUpdateTest, ABaseListOfAnotherVersionSavesThenFails) {
  const std::string pa = Content("a", 2000);
  Info a = Bundle("a", pa);
  ServeList(ListOf(kVersion, {a}));
  // Writes a correct 1.0.2 base list and package, which are then copied to where the target
  // version is looked up. The files are intact; the version inside the list is what does not fit.
  ServePackage("1.0.2", {{a, pa}});
  // The target's folder holds the list and the package of 1.0.2.
  std::filesystem::create_directories(content.path() / PackageFolder(kVersion));
  for (const char* name : {"Package.json", "package_000.pkg"}) {
    std::filesystem::copy_file(content.path() / PackageFolder("1.0.2") / name,
                               content.path() / PackageFolder(kVersion) / name);
  }

  Package(255);

  // The mismatch is found after the package has been applied: four completed downloads come before
  // the error, and the bundle is already in place.
  EXPECT_TRUE(d.ServerVersionError);
  EXPECT_EQ(messages,
            (std::vector{Msg::DownloadCompleted, Msg::DownloadCompleted, Msg::DownloadCompleted,
                         Msg::DownloadCompleted, Msg::DownloadFileError}));
  EXPECT_EQ(CountLines(eLogType::Log, "Pack ver 1.0.2"), 1u);
  EXPECT_EQ(CountLines(eLogType::Error, "Wrong AssetBundle version of server:1.0.2"), 1u);
  // The list applied so far is saved under its own version before the update fails.
  const std::optional<AssetBundleList> saved = Saved();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Version(), std::optional<std::string>("1.0.2"));
  EXPECT_TRUE(saved->OnDownloading());
  EXPECT_EQ(SavedEntries(), (std::map<std::string, std::string>{{"a", *a->MD5()}}));
  EXPECT_EQ(ReadBundle("a"), pa);
}

TEST_F(PackageUpdateTest, InUseBundlesAreWrittenAsCopiesAndSwappedAtTheNextStart) {
  const std::string u1 = Content("u1", 2000), u2 = Content("u2", 2200);
  const std::string v1 = Content("v1", 1800), v2 = Content("v2", 1900);
  WriteLocal(ListOf("1.0.1", {Bundle("u", u1), Bundle("v", v1)}), {{"u", u1}, {"v", v1}});
  Info u = Bundle("u", u2), v = Bundle("v", v2);
  ServeList(ListOf(kVersion, {u, v}));
  ServePackage(kVersion, {{u, u2}, {v, v2}});

  // "u" counts as in use and "v" does not, so one update shows both ways of writing a file.
  Package(255, [](const std::string& name) { return name == "u"; });

  EXPECT_EQ(d.State, DownloaderState::DownloadCompelted);
  EXPECT_EQ(messages, std::vector<Msg>(4, Msg::DownloadCompleted));
  EXPECT_TRUE(d.NeedToRestartGame);
  // The old file stays under its name, as a running game may have it open; the new content waits
  // next to it as "_u".
  EXPECT_EQ(ReadBundle("u"), u1);
  EXPECT_EQ(ReadBundle("_u"), u2);
  EXPECT_EQ(ReadBundle("v"), v2);
  // This file marks that copies are waiting. The next start looks for it and removes it after the
  // swap.
  EXPECT_TRUE(vorta::io::FileExists(folder + "/TempPatch.json"));
  // The saved list already names the new file; the one in place is the old.
  const std::map<std::string, std::string> saved = SavedEntries();
  EXPECT_EQ(saved, (std::map<std::string, std::string>{{"u", *u->MD5()}, {"v", *v->MD5()}}));
  // Until the swap, checking "u" against the saved list fails, so the swap has to come before any
  // such check.
  EXPECT_NE(Md5(ReadBundle("u")), saved.at("u"));

  // The next start: a new driver swaps the copies in, and the list then matches every file.
  Downloader next;
  // True means that nothing went wrong, whether or not there was something to swap;
  // ExistTempPatchedList() tells the two apart, as the third driver below shows.
  EXPECT_TRUE(next.CheckTempPatchedList());
  EXPECT_TRUE(next.ExistTempPatchedList());
  EXPECT_FALSE(vorta::io::FileExists(folder + "/TempPatch.json"));
  EXPECT_FALSE(vorta::io::FileExists(BundlePath("_u")));
  // Goes through all saved entries, so "v", which was written directly, is checked along with the
  // swapped "u".
  for (const auto& [name, md5] : SavedEntries()) EXPECT_EQ(Md5(ReadBundle(name)), md5) << name;

  // A start after that has nothing to swap.
  Downloader later;
  EXPECT_TRUE(later.CheckTempPatchedList());
  EXPECT_FALSE(later.ExistTempPatchedList());
  EXPECT_EQ(ReadBundle("u"), u2);
}

TEST_F(PackageUpdateTest, BadDigestOrMissingPackagesReportAndEnd) {
  const std::string pa = Content("a", 2000);
  Info a = Bundle("a", pa);
  ServeList(ListOf(kVersion, {a}));
  // No entry matches this file, so a cleanup would delete it. That it survives shows that neither
  // failure reaches the cleanup.
  ASSERT_TRUE(WriteFile(folder + "/keep.vorta3d", "keep"));
  // No base package list.
  Package(255);
  EXPECT_TRUE(d.ServerVersionError);
  // The digest and the server list arrive, the package list does not, and the update then closes
  // with its own error.
  EXPECT_EQ(messages, (std::vector{Msg::DownloadCompleted, Msg::DownloadCompleted,
                                   Msg::DownloadNotCompleted, Msg::DownloadFileError}));
  EXPECT_TRUE(vorta::io::FileExists(folder + "/keep.vorta3d"));

  // A digest that is no digest.
  content.Write(KindPath("original", kVersion, "AssetBundle") + "ManifestCache.json", "not json");
  // The fetch itself succeeds, hence one completed message; the text then fails to parse and the
  // update stops before it asks for the server list.
  Package(255);
  EXPECT_EQ(messages, (std::vector{Msg::DownloadCompleted, Msg::ManifestError}));
  EXPECT_TRUE(vorta::io::FileExists(folder + "/keep.vorta3d"));
}

TEST_F(PackageUpdateTest, FacadeMarksCancelCheckedAfterAnEarlyFailure) {
  AssetBundleDownloader& facade = AssetBundleDownloader::Inst();
  // The facade is a single shared instance, so the flag is cleared first; a value left from
  // earlier use would make the check below pass by itself.
  facade.SetCancelDownloadChecked(false);
  bool ended = false;
  // Nothing has been served, so the update fails at its start. Track sets `ended` when the routine
  // is over, and Drive runs the frames until then.
  Settings::StartCoroutine(Track(facade.DownloadPackage({}, "", 255, false, true, 0), &ended));
  ASSERT_TRUE(Drive([&] { return ended; }));
  EXPECT_TRUE(facade.CancelDownloadChecked());
}

}  // namespace
}  // namespace patch_test

namespace patch_test {
namespace {

// ---- On-demand package source ----

class OnDemandSourceTest : public PackageUpdateTest {
 protected:
  // An installed source works on the driver `d`, so it is taken out before the fixture goes. The
  // loader follows, then the bundles and assets it may have opened, and the base fixture comes
  // last.
  void TearDown() override {
    artifact::bundles::OnDemandSource::Install(nullptr);
    AssetBundleLoader::DestroyInst();
    vorta::Bundle::CloseAll(true);
    vorta::AssetStore::DestroyAll();
    PackageUpdateTest::TearDown();
  }
  // The server list and a base package list holding `a` that belongs to its digest.
  void ServeDeferred(const Info& a, const std::string& plain) {
    const AssetBundleList server = ListOf(kVersion, {a});
    ServeList(server);
    ServePackage(kVersion, {{a, plain}});
    const std::string path = PackageFolder(kVersion) + "Package.json";
    // ServePackage has to run first, as it writes the list that is read back here. The digest of
    // the server list is then put into it, which ties the two together.
    vorta::io::OrderedJson list = vorta::io::OrderedJson::parse(
        vorta::io::ReadAllText((content.path() / path).string()).value_or("{}"));
    list["MD5"] = *server.MD5();
    content.Write(path, list.dump(2));
  }
  // A null entry makes a request for no bundles at all, which still has the source look at the
  // digest.
  void Fetch(const std::shared_ptr<AssetBundleInfo>& entry) {
    artifact::bundles::OnDemandSource::Entries entries;
    if (entry) entries.push_back(entry);
    RunTask(source->FetchPackagesFor(std::move(entries), {}));
  }
  // `d` belongs to a base class and is therefore constructed before this initializer uses it. A
  // test that installs the source moves it out and must not call Fetch afterwards.
  std::unique_ptr<artifact::bundles::OnDemandSource> source =
      artifact::patch::MakeOnDemandPackageSource(d);
};

TEST_F(OnDemandSourceTest, FetchesThePackageAndKeepsTheListForTheSameDigest) {
  const std::string pa = Content("a", 2000);
  Info a = Bundle("a", pa);
  ServeDeferred(a, pa);

  Fetch(a);
  EXPECT_EQ(ReadBundle("a"), pa);
  EXPECT_EQ(PackageListRequests(), 1);

  // Same digest: the list is reused, the digest fetched again.
  const int digests = secure.RequestCount("/" + KindPath("original", kVersion, "AssetBundle") +
                                          "ManifestCache.json");
  // With no entries there is nothing to unpack, so the requests counted below come from the check
  // of the lists alone.
  Fetch(nullptr);
  EXPECT_EQ(PackageListRequests(), 1);
  EXPECT_EQ(secure.RequestCount("/" + KindPath("original", kVersion, "AssetBundle") +
                                "ManifestCache.json"),
            digests + 1);
}

TEST_F(OnDemandSourceTest, AMissingPackageListEndsWithTheNotice) {
  const std::string pa = Content("a", 2000);
  Info a = Bundle("a", pa);
  ServeList(ListOf(kVersion, {a}));
  std::vector<Settings::ConnectToFTPFailAction> notices;
  // The handler is global and holds a reference to the local `notices`, so it has to be cleared
  // before the test returns.
  Settings::OnDisplayConnectToFTPFail = [&notices](Settings::ConnectToFTPFailAction action) {
    notices.push_back(action);
  };

  Fetch(a);  // ends instead of waiting

  Settings::OnDisplayConnectToFTPFail = {};
  // One notice for the whole request, and the task ends without waiting for an answer to it.
  EXPECT_EQ(notices, std::vector{Settings::ConnectToFTPFailAction::QuitGame});
  EXPECT_FALSE(vorta::io::FileExists(BundlePath("a")));
}

TEST_F(OnDemandSourceTest, ALoadWhosePackageListIsMissingEndsInvalidFormat) {
  const std::string pa = Content("a", 2000);
  Info a = Bundle("a", pa);
  // Ties the asset path to bundle "a", so that loading the asset leads to the missing bundle file
  // and from there to the source.
  a->SetFiles(vorta::List<std::string>{"assets/a.txt"});
  ServeList(ListOf(kVersion, {a}));  // and no "Package.json"
  std::vector<Settings::ConnectToFTPFailAction> notices;
  Settings::OnDisplayConnectToFTPFail = [&notices](Settings::ConnectToFTPFailAction action) {
    notices.push_back(action);
  };
  // From here the loader reaches the source through the global slot; the fixture's own pointer is
  // empty.
  artifact::bundles::OnDemandSource::Install(std::move(source));
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  // The order matters: PrepareLoader creates the loader used in the next step, Initialize gives it
  // the bundle list, and BuildNameMap derives from that the asset paths the load goes by.
  front.PrepareLoader();
  testing_support::RunRoutine(front.LoaderOrNull()->Initialize(
      std::make_shared<AssetBundleList>(ListOf(kVersion, {a})), false));
  front.BuildNameMap();

  LoadState state;
  state.Reset();
  std::vector<eLoadMessage> reports;
  // Records the result at the time of each message, since `state` itself keeps just the last one.
  state.OnMessage = [&reports](LoadState& s, const std::string&) { reports.push_back(s.Result); };
  bool ended = false;
  Settings::StartCoroutine(
      Track(front.LoadAssetAsync<vorta::TextAsset>("assets/a.txt", state), &ended));
  // `state` and `ended` are locals the routine writes to, so it has to finish before they are read
  // or go out of scope.
  ASSERT_TRUE(Drive([&] { return ended; }));

  Settings::OnDisplayConnectToFTPFail = {};
  EXPECT_TRUE(state.Completed);
  EXPECT_EQ(state.Result, eLoadMessage::InvalidFormat);
  // The missing file is reported first and starts the fetch; when that fails, the load ends with
  // the second result and does not try again.
  EXPECT_EQ(reports, (std::vector{eLoadMessage::BundlePathNotFound, eLoadMessage::InvalidFormat}));
  EXPECT_EQ(notices, std::vector{Settings::ConnectToFTPFailAction::QuitGame});
  // The record must go back to saying that the file is absent and not stay in a downloading state.
  EXPECT_EQ(front.LoaderOrNull()->FindBundle("a")->Record->FileState, FileState::NotExist);
  EXPECT_EQ(CountLines(eLogType::Error,
                       "Download package list fail:" + secure.Url(PackageListPath(kVersion))),
            1u);
  EXPECT_EQ(CountLines(eLogType::Error, "<color=red>Download a failed</color>"), 1u);
  EXPECT_FALSE(vorta::io::FileExists(BundlePath("a")));
}

}  // namespace
}  // namespace patch_test
