/*
 * Drives the bundle registry from registration through reference counts, locks, record lists and
 * unloading to a full reset, and checks records, ids and log lines on the way. Entry and ListOf
 * build a list, Register runs the loader's registration routine to its end, Open brings a
 * registered bundle to the Loaded state, and Load adds the references that the tests then release.
 * The order matters: Open and Load look things up in the registry, so Register must come first,
 * and Open alone leaves the reference count as it was. A gtest fixture is built anew for each
 * test, so ids start from 1 in each of them, while the set of open bundles belongs to the engine
 * and has to be emptied between tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/threads/thread_application.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/gimpl.h"
#include "bundles/loader.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "bundles/tests/list_fixture.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/text_asset.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetBundleSystem::Loader;
using AssetSystem::Settings;
using EntryPtr = std::shared_ptr<AssetBundleInfo>;

// A bundle of the list: its asset paths and dependency names.
EntryPtr Entry(const std::string& name, std::vector<std::string> files,
               std::vector<std::string> deps = {}, const std::string& md5 = "m1") {
  // The md5 is what a later registration compares: the same name with another md5 counts as a
  // changed bundle, as "m2" after "m1" does below.
  EntryPtr entry = bundles_test::MakeEntry(name, md5);
  entry->SetFiles(vorta::List<std::string>(files.begin(), files.end()));
  if (!deps.empty()) entry->SetDependencies(std::move(deps));
  return entry;
}

// Takes the entries over by moving them, so each call needs freshly built ones. The shared pointer
// lets a test keep the list and look at what a registration did to it.
std::shared_ptr<AssetBundleList> ListOf(std::vector<EntryPtr> entries) {
  auto list = std::make_shared<AssetBundleList>();
  list->InitList(false);
  for (auto& e : entries) list->Bundles()->push_back(std::move(e));
  return list;
}

// The registry over stand-in bundles: files written with the engine's bundle writer into the
// bundle folder of a temporary persistent folder, opened and loaded by hand where the load
// pipeline would, with the hub's debug lines on.
class LoaderTest : public bundles_test::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    // The persistent path has to be set before the bundle folder is asked for, because that folder
    // lies beneath it.
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir.str());
    std::filesystem::create_directories(Settings::Get(eVarFlag::AssetBundleFilesPath));
    // Replaces the flag lookup for the whole test: the two named flags read true and every other
    // flag reads false.
    Settings::GetBool = [](eBoolVarFlag flag) {
      return flag == eBoolVarFlag::LogDebugInfo || flag == eBoolVarFlag::UnloadSerializationAssets;
    };
  }
  void TearDown() override {
    // Open bundles are listed engine-wide, and several tests expect that list to be empty, so a
    // bundle left open here would make a later test fail.
    vorta::Bundle::CloseAll(true);
    HubTest::TearDown();
  }

  // Steps the routine until it finishes, so no pause is visible to the caller, and returns the
  // routine's result. A null list makes the loader read the list file in the bundle folder
  // instead.
  int Register(std::shared_ptr<AssetBundleList> list, bool ignoreNewItem = false) {
    return testing_support::RunRoutine(loader.Initialize(std::move(list), ignoreNewItem));
  }

  // Only for registered names: the expectation records a failure but does not stop the function,
  // and the next line dereferences the pointer. Writes through the reference change the loader's
  // own record. Look it up again after a registration, which may have given the name a fresh
  // record.
  AssetBundleRecord& Record(const std::string& name) {
    AssetBundleInfo* info = loader.FindBundle(name);
    EXPECT_NE(info, nullptr) << name;
    return *info->Record;
  }

  // Writes the bundle's file, opens it and loads every asset into the record's slots.
  void Open(const std::string& name) {
    AssetBundleRecord& record = Record(name);
    vorta::BundleWriter writer;
    const auto& files = loader.FindBundle(name)->Files();
    // Each asset holds the same text, "text", which the cache test reads back. A bundle without
    // files gets a file without assets.
    for (const std::string& file : *files) writer.Add(file, vorta::AssetType::Text, "text");
    std::string error;
    // A failed assertion leaves Open only, not the test that called it, so the checks that follow
    // in the test still run.
    ASSERT_TRUE(writer.WriteFile(record.Path, &error)) << error;
    record.Bundle = vorta::Bundle::OpenFile(record.Path, &error);
    ASSERT_TRUE(record.Bundle) << error;
    // Slot i belongs to file i of the entry. Registration has already sized Data to the number of
    // files, so the slots are filled by index and not appended.
    for (size_t i = 0; i < files->size(); ++i) {
      record.Data[i] = record.Bundle->Load<vorta::TextAsset>((*files)[i]);
    }
    // The state and the set of opened bundles are separate, and both must be set: releases and
    // unloads go by the state, IsLoadBundle and LoadedCount by the set.
    record.State = eAssetBundleState::Loaded;
    loader.AddLoadBundle(name);
  }

  // A load of the asset as the load pipeline starts it: one reference on the bundle and its
  // dependencies.
  void Load(const std::string& path) { loader.AddRefCount(*loader.FindPath(path)->Info); }

  int32_t Refs(const std::string& name) { return Record(name).RefCount; }

  // Declared before the loader, so the folder object is destroyed after it.
  testing_support::TempDir dir;
  Loader loader;
};

// The result counts registered keys, not bundles: two files of "a" plus one key made from the name
// of "empty", which has no files, give 3. Ids follow the order of the list.
TEST_F(LoaderTest, RegistersPathsWithIdsFromOne) {
  EXPECT_EQ(Register(ListOf({Entry("a", {"assets/a/1.txt", "assets/a/2.txt"}),
                             Entry("empty", {}, {"a", "gone"})})),
            3);
  EXPECT_TRUE(loader.ListLoaded());
  EXPECT_EQ(loader.GetAssetID("assets/a/1.txt"), 1);
  EXPECT_EQ(loader.GetAssetID("assets/a/2.txt"), 2);
  EXPECT_EQ(loader.GetAssetID("empty.spbundle"), 3);
  EXPECT_EQ(loader.GetAssetPathByID(2), "assets/a/2.txt");
  EXPECT_EQ(loader.GetAssetPathByID(9), std::nullopt);
  // Index is the asset's slot in its bundle; -1 marks a key that stands for the bundle alone.
  EXPECT_EQ(loader.FindPath("empty.spbundle")->Index, -1);
  EXPECT_EQ(loader.PathList().size(), 3u);

  const AssetBundleRecord& a = Record("a");
  EXPECT_EQ(a.Path, Settings::Get(eVarFlag::AssetBundleFilesPath) + "/a.vorta3d");
  EXPECT_EQ(a.Data.size(), 2u);
  EXPECT_EQ(a.State, eAssetBundleState::Unloaded);
  EXPECT_EQ(a.FileState, FileState::Unknown);

  // A missing dependency is reported and left out; the bundle stays registered.
  EXPECT_EQ(log.Count(vorta::LogLevel::Error,
                      "Asset bundle dependency not found: gone  BundleName:empty"),
            1u);
  ASSERT_EQ(loader.FindBundle("empty")->GetDependenciesRef().size(), 1u);
  EXPECT_EQ(loader.FindBundle("empty")->GetDependenciesRef()[0]->Name(), "a");

  // The bundle-only key has no asset: neither a lookup nor a release touches a count.
  Open("empty");
  // The key still leads to its bundle, so this gives "empty" one reference. It must remain exactly
  // 1 after the failed lookup and the release below.
  Load("empty.spbundle");
  vorta::Ref<vorta::Object> asset;
  EXPECT_FALSE(loader.TryGetAsset("empty.spbundle", asset, true));
  loader.ReleaseAsset("empty.spbundle", 1);
  EXPECT_EQ(Refs("empty"), 1);
  EXPECT_EQ(Record("empty").State, eAssetBundleState::Loaded);

  // Unknown names give the defaults.
  AssetBundleSystem::AssetBundleState state;
  EXPECT_FALSE(loader.GetAssetBundleState("nope", state));
  EXPECT_EQ(loader.GetAssetBundleMD5("nope"), std::nullopt);
  EXPECT_EQ(loader.GetAssetBundleFileLength("nope"), 0);
  EXPECT_EQ(loader.GetAssetID("nope"), -1);
}

// The pauses come to 3 plus one for each full 10000 items, where files and dependency names share
// one counter: 9999 files and 1 name make 10000 and so 4 pauses, 25000 files make 3 + 2 = 5. The
// file-less "dep" bundle adds nothing, or 9999 files without a name would already give 4.
TEST_F(LoaderTest, RegistrationPausesEvery10000ItemsAndAfterThreePasses) {
  struct Case {
    int files;
    int dependencyNames;
    int frames;
  };
  for (const Case& c : {Case{1, 0, 3}, Case{9999, 0, 3}, Case{10000, 0, 4}, Case{9999, 1, 4},
                        Case{19999, 1, 5}, Case{25000, 0, 5}}) {
    std::vector<std::string> files;
    for (int i = 0; i < c.files; ++i) files.push_back("assets/f" + std::to_string(i));
    std::vector<std::string> deps(c.dependencyNames, "dep");
    // A new loader for each case, so that no earlier registration is there to be compared with or
    // to keep ids.
    Loader fresh;
    testing_support::RoutineRunner run(
        fresh.Initialize(ListOf({Entry("big", files, deps), Entry("dep", {})}), false));
    int frames = 0;
    // Step returns true at each pause, and the list may not count as loaded at any of them, since
    // the registry is only partly filled until the routine ends.
    while (run.Step()) {
      ++frames;
      EXPECT_FALSE(fresh.ListLoaded());
    }
    EXPECT_EQ(frames, c.frames) << c.files << " files, " << c.dependencyNames << " names";
    EXPECT_TRUE(fresh.ListLoaded());
  }
}

TEST_F(LoaderTest, ReRegistrationKeepsRecordsIdsAndOpenBundles) {
  // Through the bundle folder's list file, as after an update.
  const std::string manifest =
      Settings::Combine(Settings::Get(eVarFlag::AssetBundleFilesPath), Settings::MANIFEST_JSON);
  // Builds new entries for each write, so a record that survives a registration was carried over
  // by bundle name and not because the same entry came back.
  auto write = [&](std::vector<EntryPtr> entries) {
    AssetSystem::GImpl::ToJsonFile(manifest, *ListOf(std::move(entries)), {}, true);
  };
  write({Entry("b", {"assets/b.txt"}, {"c"}), Entry("c", {"assets/c.txt"}),
         Entry("u", {"assets/u.txt"})});
  Register(nullptr);
  Open("b");
  Open("c");
  // One reference on b and one on its dependency c. Both must still be 1 after the next
  // registration, neither lost nor added again.
  Load("assets/b.txt");
  // u was opened and unloaded keeping its objects: its slot still holds the old asset.
  Open("u");
  loader.UnloadAssetBundle("u", false, false);
  // Set by hand so that the later return to Unknown shows that the record was replaced.
  Record("u").FileState = FileState::Exist;
  // The copies of b's and u's records taken here are compared after each registration; holding the
  // old record also keeps a fresh one from turning up at the same address.
  const auto b = loader.FindBundle("b")->Record;
  const vorta::Bundle* bFile = b->Bundle.GetOrNull();
  const auto u = loader.FindBundle("u")->Record;

  write({Entry("b", {"assets/b.txt"}, {"c"}), Entry("c", {"assets/c.txt"}),
         Entry("u", {"assets/u.txt"})});
  // Nothing changed in the list, so this must leave records, open files and ids alone and ask for
  // no restart.
  Register(nullptr);
  EXPECT_EQ(loader.FindBundle("b")->Record, b);
  EXPECT_EQ(b->Bundle.GetOrNull(), bFile);
  EXPECT_EQ(b->RefCount, 1);
  EXPECT_EQ(Refs("c"), 1);
  EXPECT_EQ(loader.FindBundle("u")->Record, u);
  EXPECT_EQ(loader.GetAssetID("assets/b.txt"), 1);
  EXPECT_EQ(loader.GetAssetID("assets/u.txt"), 3);
  EXPECT_FALSE(loader.NeedToRestartGame());
  EXPECT_FALSE(log.Contains("Update First Bundle"));
  vorta::Ref<vorta::TextAsset> asset;
  EXPECT_TRUE(loader.TryGetAsset("assets/b.txt", asset, false));
  // u is closed, but its slot came along with the record, so the asset is still found.
  EXPECT_TRUE(loader.TryGetAsset("assets/u.txt", asset, false));

  // b changed while Loaded: kept until a restart. u changed while unloaded: a fresh record,
  // its file state unknown again. A path that left the list keeps its id for when it returns.
  write({Entry("b", {"assets/b.txt"}, {"c"}, "m2"), Entry("c", {"assets/c.txt"}),
         Entry("u", {"assets/u.txt"}, {}, "m2")});
  Register(nullptr);
  EXPECT_TRUE(loader.NeedToRestartGame());
  EXPECT_EQ(loader.FindBundle("b")->Record, b);
  EXPECT_TRUE(log.Contains("<color=red>Update First Bundle: b OldState:Loaded</color>"));
  EXPECT_TRUE(log.Contains("<color=red>Update First Bundle: u OldState:Unloaded</color>"));
  EXPECT_NE(loader.FindBundle("u")->Record, u);
  EXPECT_EQ(Record("u").FileState, FileState::Unknown);
  // The fresh record starts with empty slots, so the asset that was found before is gone from the
  // cache.
  EXPECT_FALSE(loader.TryGetAsset("assets/u.txt", asset, false));

  write({Entry("b", {"assets/b.txt"}, {"c"}, "m2"), Entry("c", {"assets/c.txt"})});
  Register(nullptr);
  // The two lookups differ on purpose: FindPath knows only the current list, GetAssetID also the
  // paths of earlier ones.
  EXPECT_EQ(loader.FindPath("assets/u.txt"), nullptr);
  EXPECT_EQ(loader.GetAssetID("assets/u.txt"), 3);
  EXPECT_EQ(loader.Records().size(), 2u);
}

TEST_F(LoaderTest, PathIndexKeepsIdsWhileItGrowsDuringARegistration) {
  // The second list holds as many new paths as the first had: the index grows mid-pass.
  constexpr int kCount = 20000;
  auto paths = [](const std::string& prefix) {
    std::vector<std::string> files;
    for (int i = 0; i < kCount; ++i) files.push_back(prefix + std::to_string(i));
    return files;
  };
  Register(ListOf({Entry("a", paths("assets/a/"))}));
  Register(ListOf({Entry("b", paths("assets/b/"))}));
  // a returns and gets its ids 1 to 20000 back, b leaves but keeps 20001 to 40000, so the one new
  // path becomes 40001.
  Register(ListOf({Entry("a", paths("assets/a/")), Entry("c", {"assets/c"})}));
  for (int i = 0; i < kCount; ++i) {
    const std::string a = "assets/a/" + std::to_string(i);
    const std::string b = "assets/b/" + std::to_string(i);
    // Assertions instead of expectations, so that a broken index stops at the first path and does
    // not print a failure for each of the 20000.
    ASSERT_EQ(loader.GetAssetID(a), i + 1) << a;
    ASSERT_EQ(loader.GetAssetID(b), kCount + i + 1) << b;
    ASSERT_NE(loader.FindPath(a), nullptr) << a;
    ASSERT_EQ(loader.FindPath(a)->Index, i) << a;
    ASSERT_EQ(loader.FindPath(b), nullptr) << b;
    ASSERT_EQ(loader.GetAssetPathByID(i + 1), a);
    // The id of a path outside the current list gives no path, although the path itself still
    // gives its id.
    ASSERT_EQ(loader.GetAssetPathByID(kCount + i + 1), std::nullopt) << b;
  }
  EXPECT_EQ(loader.GetAssetID("assets/c"), 2 * kCount + 1);
  EXPECT_EQ(loader.PathList().size(), static_cast<size_t>(kCount + 1));
}

TEST_F(LoaderTest, AGivenListAlsoKeepsTheRecordsOfOpenBundles) {
  Register(ListOf({Entry("b", {"assets/b.txt"})}));
  Open("b");
  Load("assets/b.txt");
  const auto b = loader.FindBundle("b")->Record;
  Register(ListOf({Entry("b", {"assets/b.txt"}), Entry("n", {"assets/n.txt"})}));
  EXPECT_EQ(loader.FindBundle("b")->Record, b);
  EXPECT_TRUE(loader.IsLoadBundle("b"));
  // Works on the reference taken before the second registration. The file closes only if both the
  // count and the open bundle came over with the record.
  loader.ReleaseAsset("assets/b.txt", 1);
  EXPECT_TRUE(vorta::Bundle::OpenBundles().empty());
}

TEST_F(LoaderTest, IgnoreNewItemDropsEntriesNotRegisteredBefore) {
  // The first registration has nothing to compare with and keeps everything.
  Register(ListOf({Entry("a", {"assets/a.txt"})}), true);
  ASSERT_NE(loader.FindBundle("a"), nullptr);

  auto list = ListOf({Entry("a", {"assets/a.txt"}), Entry("new", {"assets/new.txt"})});
  Register(list, true);
  EXPECT_EQ(loader.FindBundle("new"), nullptr);
  EXPECT_EQ(loader.FindPath("assets/new.txt"), nullptr);
  // The dropped entry is removed from the caller's list itself, not just skipped while
  // registering.
  ASSERT_EQ(list->Bundles()->size(), 1u);
  EXPECT_EQ((*list->Bundles())[0]->Name(), "a");

  Register(ListOf({Entry("a", {"assets/a.txt"}), Entry("new", {"assets/new.txt"})}), false);
  EXPECT_NE(loader.FindBundle("new"), nullptr);
}

TEST_F(LoaderTest, ReleaseFreesADependencyChainInOnePass) {
  Register(ListOf({Entry("a", {"assets/a.txt"}, {"b", "c"}), Entry("b", {"assets/b.txt"}, {"c"}),
                   Entry("c", {"assets/c.txt"})}));
  for (const char* name : {"a", "b", "c"}) Open(name);
  vorta::Ref<vorta::Object> cObject = Record("c").Data[0];
  // Each listed dependency gets one reference per load: loading a gives a, b and c one each,
  // loading b adds one to b and c. The counts are then 1, 2 and 2, so c is not counted again for
  // being reachable through b.
  Load("assets/a.txt");
  Load("assets/b.txt");
  EXPECT_EQ(Refs("a"), 1);
  EXPECT_EQ(Refs("b"), 2);
  EXPECT_EQ(Refs("c"), 2);

  // Brings b and c down to 1, which is a's share, so nothing may close yet.
  loader.ReleaseAsset("assets/b.txt", 1);
  EXPECT_EQ(Record("b").State, eAssetBundleState::Loaded);
  EXPECT_EQ(loader.LoadedCount(), 3);

  // The last holder lets go: all three close with their objects, in one call.
  loader.ReleaseAsset(loader.GetAssetID("assets/a.txt"), 1);
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(Record(name).State, eAssetBundleState::Unloaded) << name;
    EXPECT_FALSE(Record(name).Bundle) << name;
    EXPECT_FALSE(Record(name).Data[0]) << name;
    EXPECT_EQ(
        log.Count(vorta::LogLevel::Log, std::string("[Unload] Bundle ") + name + " is unloaded."),
        1u)
        << name;
  }
  // A Ref does not keep its object alive: it turns false once the object is destroyed.
  EXPECT_FALSE(cObject);
  EXPECT_TRUE(vorta::Bundle::OpenBundles().empty());
  EXPECT_EQ(loader.LoadedCount(), 0);

  // A second release: reported for the bundle and each dependency, the counts stay 0.
  log.Clear();
  loader.ReleaseAsset("assets/b.txt", 1);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "b refCount < 0"), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "c refCount < 0"), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 2u);
  EXPECT_EQ(Refs("b"), 0);
  EXPECT_EQ(Refs("c"), 0);
}

TEST_F(LoaderTest, CachedAssetsCountHits) {
  Register(ListOf(
      {Entry("b", {"assets/b0.txt", "assets/b1.txt"}, {"c"}), Entry("c", {"assets/c.txt"})}));
  vorta::Ref<vorta::TextAsset> text;
  // The slots are still empty, so this is a miss, and a miss adds no reference even when counting
  // is asked for.
  EXPECT_FALSE(loader.TryGetAsset("assets/b1.txt", text, true));
  EXPECT_EQ(Refs("b"), 0);
  Open("b");
  Open("c");
  EXPECT_TRUE(loader.TryGetAsset("assets/b1.txt", text, false));
  EXPECT_EQ(Refs("b"), 0);
  // A counted hit adds one to the bundle, to its dependency c and to the asset's own slot, here
  // slot 1 of {0, 1}. With false, as just above, the hit changes no count.
  EXPECT_TRUE(loader.TryGetAsset(loader.GetAssetID("assets/b1.txt"), text, true));
  EXPECT_EQ(text->Text(), "text");
  EXPECT_EQ(Refs("b"), 1);
  EXPECT_EQ(Refs("c"), 1);
  EXPECT_EQ(Record("b").DataRefCount, (std::vector<int32_t>{0, 1}));
  vorta::Ref<vorta::Bundle> wrongType;
  // The slot holds an asset of another type, so this is a miss too; the RefCount of 1 checked
  // below shows that it added nothing.
  EXPECT_FALSE(loader.TryGetAsset("assets/b0.txt", wrongType, true));
  AssetBundleSystem::AssetState state;
  ASSERT_TRUE(loader.GetAssetState("assets/b0.txt", state));
  EXPECT_TRUE(state.Loaded);
  EXPECT_EQ(state.AssetBundleState.RefCount, 1);
  EXPECT_EQ(state.AssetBundleState.State, eAssetBundleState::Loaded);
}

TEST_F(LoaderTest, LocksKeepBundlesUntilUnlocked) {
  Register(ListOf({Entry("b", {"assets/b.txt"}, {"c"}), Entry("c", {"assets/c.txt"})}));
  Open("b");
  Open("c");
  Load("assets/b.txt");
  // The lock reaches the dependencies as well: c is never locked by name, yet it stays loaded when
  // its last reference goes.
  loader.LockAssetBundle("b");
  EXPECT_EQ(loader.NotLockedCount(), 0);
  loader.ReleaseAsset("assets/b.txt", 1);
  EXPECT_EQ(Record("b").State, eAssetBundleState::Loaded);
  EXPECT_EQ(Record("c").State, eAssetBundleState::Loaded);
  // Even an explicit unload is refused while the lock holds, with an error in the log and the
  // bundle left as it was.
  loader.UnloadAssetBundle("b", true, false);
  EXPECT_TRUE(log.Contains("<color=red>UnloadAssetBundle(\"b\",True)</color>"));
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "UnloadAssetBundle \"b\" failed"), 1u);

  // With true, the unlock also unloads what the lock alone was keeping: both bundles lost their
  // last reference while locked.
  loader.UnlockAssetBundle("b", true);
  EXPECT_EQ(Record("b").State, eAssetBundleState::Unloaded);
  EXPECT_EQ(Record("c").State, eAssetBundleState::Unloaded);
  EXPECT_EQ(loader.NotLockedCount(), 0);

  // An unlock without its lock: reported, nothing changes.
  Open("b");
  // The refused unload above logged an error too, and the total is counted below.
  log.Clear();
  // Taken after the bundle is reopened, so that only the unlock can make a difference.
  const int32_t notLocked = loader.NotLockedCount();
  loader.UnlockAssetBundle("b", false);
  EXPECT_EQ(Record("b").LockCount, 0);
  EXPECT_EQ(loader.NotLockedCount(), notLocked);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 2u);  // b and its dependency c

  // Unknown paths and names change no count.
  loader.LockAsset("assets/none.txt");
  loader.LockAssetBundle("none");
  loader.UnlockAsset("assets/none.txt", true);
  loader.ReleaseAsset("assets/none.txt", 1);
  loader.ReleaseAsset(999, 1);
  EXPECT_EQ(Record("b").LockCount, 0);
  EXPECT_EQ(loader.NotLockedCount(), notLocked);
  EXPECT_EQ(Record("b").State, eAssetBundleState::Loaded);
}

// Four bundles for four outcomes: b is locked, c is blocked, d is free to go, and l is still being
// opened.
TEST_F(LoaderTest, UnloadAllKeepsLockedAndBlockedBundles) {
  Register(ListOf({Entry("b", {"assets/b.txt"}), Entry("c", {"assets/c.txt"}),
                   Entry("d", {"assets/d.txt"}), Entry("l", {"assets/l.txt"})}));
  for (const char* name : {"b", "c", "d"}) Open(name);
  for (int i = 0; i < 5; ++i) Load("assets/b.txt");
  for (int i = 0; i < 3; ++i) Load("assets/c.txt");
  Load("assets/d.txt");
  loader.LockAssetBundle("b");
  // The second lock on b, this time through its asset. UnloadAll cuts b's 5 references down to the
  // 2 held by locks.
  loader.LockAsset("assets/b.txt");
  // Blocking keeps the bundle open but saves none of its references: c goes from 3 to 0 and stays
  // Loaded.
  Record("c").Blocked = 1;
  Record("l").State = eAssetBundleState::Loading;
  loader.AddLoadBundle("l");
  vorta::Ref<vorta::Object> dObject = Record("d").Data[0];

  loader.UnloadAll(false, false);
  EXPECT_TRUE(log.Contains("<color=red>UnloadAll(False)</color>"));
  EXPECT_EQ(Record("b").State, eAssetBundleState::Loaded);
  EXPECT_EQ(Refs("b"), 2);
  EXPECT_EQ(Record("c").State, eAssetBundleState::Loaded);
  EXPECT_EQ(Refs("c"), 0);
  EXPECT_EQ(Record("d").State, eAssetBundleState::Unloaded);
  EXPECT_FALSE(Record("d").Bundle);
  // Unloaded without destroying: the objects and their slots stay.
  EXPECT_TRUE(dObject);
  EXPECT_TRUE(Record("d").Data[0]);
  EXPECT_FALSE(loader.IsLoadBundle("d"));
  EXPECT_TRUE(loader.IsLoadBundle("l"));
  EXPECT_EQ(Record("l").State, eAssetBundleState::Loading);

  // A bundle being opened is left alone, but no longer counts as opened.
  loader.UnloadAssetBundle("l", true, true);
  EXPECT_FALSE(loader.IsLoadBundle("l"));
  EXPECT_EQ(Record("l").State, eAssetBundleState::Loading);
  // No references are left, so it is the block alone that makes this fail.
  loader.UnloadAssetBundle("c", false, false);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "UnloadAssetBundle \"c\" failed"), 1u);
}

TEST_F(LoaderTest, RecordListsReleaseOnlyWholeCounts) {
  Register(ListOf({Entry("b", {"assets/b.txt", "assets/b2.txt"})}));
  Open("b");
  const int32_t list = loader.CreateRecordList();
  ASSERT_GE(list, 0);
  const int32_t id = loader.GetAssetID("assets/b.txt");
  for (int i = 0; i < 3; ++i) {
    Load("assets/b.txt");
    EXPECT_TRUE(loader.AddRecordList("assets/b.txt", list));
  }
  EXPECT_EQ(loader.GetCountInRecordList(id, list), 3);
  // Three are recorded, so asking for 1 is refused as a whole: neither the recorded count nor the
  // bundle's references move.
  EXPECT_FALSE(loader.ReleaseAssetInRecordList(id, list, 1));
  EXPECT_EQ(loader.GetCountInRecordList(id, list), 3);
  EXPECT_EQ(Refs("b"), 3);
  EXPECT_TRUE(loader.ReleaseAssetInRecordList(id, list, 3));
  EXPECT_EQ(loader.GetCountInRecordList(id, list), 0);
  EXPECT_EQ(Record("b").State, eAssetBundleState::Unloaded);
  // The entry went with the successful release, so the same call now finds nothing to give back.
  EXPECT_FALSE(loader.ReleaseAssetInRecordList(id, list, 3));

  // Refusals: no list, a free list, an unknown asset.
  EXPECT_FALSE(loader.AddRecordList(id, -1));
  // 511 is the last of the 512 lists, and free because only one has been taken here.
  EXPECT_FALSE(loader.AddRecordList(id, 511));
  EXPECT_FALSE(loader.AddRecordList(999, list));
  EXPECT_FALSE(loader.AddRecordList("assets/none.txt", list));
  EXPECT_EQ(loader.GetCountInRecordList(id, -1), 0);
  EXPECT_EQ(loader.GetRecordList(511), nullptr);

  // Releasing everything recorded empties the list, which stays taken.
  Open("b");
  for (const char* path : {"assets/b.txt", "assets/b2.txt", "assets/b2.txt"}) {
    Load(path);
    loader.AddRecordList(path, list);
  }
  // One pool entry per asset and not per call: b2.txt was added twice and takes a single entry
  // with a count of 2. Releasing the list then gives back 1 + 2 = 3 references, all that the
  // bundle has.
  EXPECT_EQ(loader.PoolEntryCount(), 2);
  loader.ReleaseRecordedAssets(loader.GetRecordList(list));
  EXPECT_EQ(loader.PoolEntryCount(), 0);
  EXPECT_EQ(Refs("b"), 0);
  EXPECT_EQ(Record("b").State, eAssetBundleState::Unloaded);
  ASSERT_NE(loader.GetRecordList(list), nullptr);
  // Null is accepted and does nothing.
  loader.ReleaseRecordedAssets(nullptr);
  loader.ReleaseRecordList(loader.GetRecordList(list));
  EXPECT_EQ(loader.GetRecordList(list), nullptr);
}

TEST_F(LoaderTest, RecordListPoolRunsOutWithAnError) {
  Register(ListOf({Entry("b", {"assets/b.txt"})}));
  for (int i = 0; i < Loader::LOAD_RECORD_LIST_POOL_LIST_COUNT; ++i) {
    ASSERT_GE(loader.CreateRecordList(), 0);
  }
  EXPECT_EQ(loader.CreateRecordList(), -1);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "CreateRecordList: all 512 record lists are in use"),
            1u);
  // The pool is full, so 7 is the only free list and the next call has to return it.
  loader.ReleaseRecordList(loader.GetRecordList(7));
  EXPECT_EQ(loader.CreateRecordList(), 7);
}

TEST_F(LoaderTest, SerializationUnloadEndsTheScenesReference) {
  Register(ListOf({Entry("s", {"assets/s.txt"}, {"d"}), Entry("d", {"assets/d.txt"})}));
  Open("s");
  Open("d");
  Load("assets/s.txt");
  vorta::Ref<vorta::Object> kept = Record("s").Data[0];
  // Closes the bundle and its dependency but keeps the loaded objects, and ends the reference
  // taken by the load above.
  loader.UnloadSerialization("assets/s.txt", true);
  EXPECT_TRUE(loader.IsSerializationUnloaded("s"));
  EXPECT_TRUE(loader.IsSerializationUnloaded("d"));
  EXPECT_EQ(loader.GetAssetBundleState("s"), eAssetBundleState::Unloaded);
  EXPECT_TRUE(kept);
  EXPECT_TRUE(vorta::Bundle::OpenBundles().empty());
  log.Clear();
  // The release that belongs to that load still arrives later. An ordinary bundle at 0 would
  // report "refCount < 0" here; one unloaded this way must stay silent and at 0.
  loader.ReleaseAsset("assets/s.txt", 1);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 0u);
  EXPECT_EQ(Refs("s"), 0);
}

// a depends on b and on itself, and b on a. The references that the loads add around the cycle
// must be taken off again exactly, since one too many would log an error, and closing one bundle
// must not start closing the other a second time.
TEST_F(LoaderTest, DependencyCycleFreesEachBundleOnce) {
  Register(ListOf({Entry("a", {"assets/a.txt"}, {"b", "a"}), Entry("b", {"assets/b.txt"}, {"a"})}));
  Open("a");
  Open("b");
  Load("assets/a.txt");
  Load("assets/b.txt");
  loader.ReleaseAsset("assets/a.txt", 1);
  loader.ReleaseAsset("assets/b.txt", 1);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 0u);
  EXPECT_EQ(log.Count("[Unload] Bundle a is unloaded."), 1u);
  EXPECT_EQ(log.Count("[Unload] Bundle b is unloaded."), 1u);
  EXPECT_TRUE(vorta::Bundle::OpenBundles().empty());
}

TEST_F(LoaderTest, ResetLoaderClosesEverythingAndKeepsIds) {
  Register(ListOf({Entry("a", {"assets/a.txt"}), Entry("b", {"assets/b.txt"})}));
  Open("a");
  Load("assets/a.txt");
  // A lock holds off the ordinary unloads but not the reset.
  loader.LockAssetBundle("a");
  Record("a").FileState = FileState::Exist;
  // Keeps the record readable after the registry has dropped it.
  const auto a = loader.FindBundle("a")->Record;
  const int32_t list = loader.CreateRecordList();
  loader.AddRecordList("assets/a.txt", list);
  // Kept past the reset to show that a list from before it is refused with an exception and not
  // released again.
  Loader::RecordList* old = loader.GetRecordList(list);

  loader.ResetLoader();
  EXPECT_TRUE(vorta::Bundle::OpenBundles().empty());
  EXPECT_EQ(a->State, eAssetBundleState::Unloaded);
  EXPECT_EQ(a->RefCount, 0);
  EXPECT_EQ(a->FileState, FileState::Unknown);
  EXPECT_FALSE(a->Data[0]);
  EXPECT_EQ(loader.FindBundle("a"), nullptr);
  EXPECT_EQ(loader.AssetList(), nullptr);
  EXPECT_EQ(loader.GetRecordList(list), nullptr);
  EXPECT_EQ(loader.PoolEntryCount(), 0);
  EXPECT_EQ(loader.NotLockedCount(), 0);
  EXPECT_THROW(loader.ReleaseRecordList(old), vorta::ArgumentError);
  // Stays true although the list itself is gone.
  EXPECT_TRUE(loader.ListLoaded());

  // b now comes before a, so ids given out afresh by position would be swapped. The old ones hold,
  // and only n gets a new one.
  Register(ListOf(
      {Entry("b", {"assets/b.txt"}), Entry("a", {"assets/a.txt"}), Entry("n", {"assets/n.txt"})}));
  EXPECT_EQ(loader.GetAssetID("assets/a.txt"), 1);
  EXPECT_EQ(loader.GetAssetID("assets/b.txt"), 2);
  EXPECT_EQ(loader.GetAssetID("assets/n.txt"), 3);
}

// The bundle folder exists but no list file was written to it, so registration ends with 0 and the
// list does not count as loaded.
TEST_F(LoaderTest, MissingListFileRegistersNothing) {
  EXPECT_EQ(Register(nullptr), 0);
  EXPECT_FALSE(loader.ListLoaded());
  EXPECT_EQ(loader.AssetList(), nullptr);
}

}  // namespace
