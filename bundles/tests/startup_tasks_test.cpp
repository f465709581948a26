// The front's start-up tasks over temporary persistent and shipped folders.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bundles/file_cache_info.h"
#include "bundles/tests/front_fixture.h"
#include "engine/assets/resources.h"
#include "engine/io/files.h"

namespace bundles_test {
namespace {

using AssetBundleSystem::AssetBundleList;
using AssetSystem::Settings;
using vorta::LogLevel;

// Yields the given task whole, so the runner works through it before resuming here; the flag
// therefore turns true only after the task has ended.
vorta::Enumerator Track(vorta::Enumerator task, bool* ended) {
  co_yield std::move(task);
  *ended = true;
}

// Fixture for a first start: the shipped folder exists and is empty, the bundle folder is gone.
// Each test then chooses its kind of start by where it writes a list, to ShippedList(), to
// LocalList(), to both or to neither.
class StartupTest : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    // Must come before the Get below. The tests write to the path the hub reports, so they and the
    // front use the same shipped folder.
    Kestrune::Utilities::ThreadApplication::SetStreamingAssetsPath(shippedRoot.str());
    shipped = Settings::Get(eVarFlag::StreamingAssetsPath);
    std::filesystem::create_directories(shipped);
    // A first start finds no bundle folder.
    std::filesystem::remove_all(folder);
  }

  // Writes the bundles into the bundle folder and their list to listPath; the list.
  AssetBundleList WriteBundles(const Bundles& bundles, const std::string& listPath) {
    // SetUp removed this folder, so it is made again. The bundle files land here even when
    // listPath is the shipped list; only the place of the list differs.
    std::filesystem::create_directories(folder);
    AssetBundleList list;
    list.InitList(false);
    for (const auto& [name, files] : bundles) {
      auto entry = MakeEntry(name, "md5-" + name);
      entry->SetFiles(vorta::List<std::string>(files.begin(), files.end()));
      // Both lengths are a fixed 100, not the size of the file written below, and the digest
      // "md5-" plus the name is made up too. A test that compares either with the real file would
      // fail.
      entry->SetTotalLength(100);
      entry->SetFileLength(100);
      vorta::BundleWriter writer;
      for (const std::string& file : files) writer.Add(file, vorta::AssetType::Text, file);
      std::string error;
      EXPECT_TRUE(writer.WriteFile(folder + "/" + *entry->FileName(), &error)) << error;
      list.Bundles()->push_back(entry);
    }
    AssetSystem::GImpl::ToJsonFile<AssetBundleList>(listPath, list);
    return list;
  }
  std::string ShippedList() const { return shipped + "/Manifest.bytes"; }
  std::string LocalList() const { return folder + "/Manifest.bytes"; }

  // Runs the task on the hub's runner until it ends; false when it did not end in time.
  bool Run(vorta::Enumerator task) {
    // The loop allows 3000 frames with a 1 ms sleep after each, so a stuck task gives false after
    // some seconds instead of hanging. The sleep gives worker threads time to answer between
    // frames.
    bool ended = false;
    Settings::StartCoroutine(Track(std::move(task), &ended));
    for (int i = 0; i < 3000 && !ended; ++i) {
      stepper.Frames(1);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ended;
  }

  // A reference to the object Inst() hands out, not one the fixture makes, so repeated checks
  // within a test act on the same front and see what the earlier ones left.
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  testing_support::TempDir shippedRoot;
  std::string shipped;
};

// Two bundles with three assets. Map's keys leave out the common folder and the extension:
// "UI/Login" stands for "Assets/ResourcesBuild/FirstBundle/UI/Login.txt".
const std::vector<std::pair<std::string, std::vector<std::string>>> kDemo = {
    {"ui",
     {"Assets/ResourcesBuild/FirstBundle/UI/Login.txt",
      "Assets/ResourcesBuild/FirstBundle/UI/Main.txt"}},
    {"fx", {"Assets/ResourcesBuild/FirstBundle/Fx/Spark.txt"}}};

TEST_F(StartupTest, FirstStartWithUpdatesCopiesShippedListAndLoadsThroughTheMap) {
  const AssetBundleList list = WriteBundles(kDemo, ShippedList());
  std::filesystem::remove(LocalList());
  // The argument says whether updates are disabled. With false and no local list, the shipped list
  // is copied unchanged to Manifest.bytes, and that copy is what gets digested.
  ASSERT_TRUE(Run(front.CheckManifest(false)));

  EXPECT_TRUE(front.FirstDownload);
  EXPECT_EQ(vorta::io::ReadAllText(LocalList()), vorta::io::ReadAllText(ShippedList()));
  // The expected digest comes from the list in memory, so the value must survive being written as
  // JSON and read back.
  EXPECT_EQ(front.LocalListMD5(), AssetBundleSystem::FileCacheInfo::GetMD5(list));
  EXPECT_EQ(front.ListWorker(), nullptr);
  EXPECT_TRUE(log.Contains("Loader: InitThread"));
  EXPECT_TRUE(log.Contains("Loader: StopThread"));

  // Runs after CheckManifest, which leaves the list that the name map is filled from.
  ASSERT_TRUE(Run(front.InitializeData(false)));
  EXPECT_TRUE(front.Done);
  EXPECT_EQ(front.Map("UI/Login"), "Assets/ResourcesBuild/FirstBundle/UI/Login.txt");
  for (const char* line :
       {"Loader: Initialize Begin t:", "Loader: Initialize Finish t:", "Loader: Finished t:"}) {
    EXPECT_EQ(log.Count(LogLevel::Log, line), 1u) << line;
  }
  LoadState state;
  state.Reset();
  // The key is in lower case while Map was asked for "UI/Login": loading by name does not depend
  // on case.
  Settings::StartCoroutine(front.LoadAssetAsync<vorta::TextAsset>("ui/login", state));
  ASSERT_TRUE(stepper.RunUntil([&] { return state.Completed; }, 100));
  EXPECT_EQ(state.Result, eLoadMessage::Success);
}

TEST_F(StartupTest, UpdatesDisabledKeepTheShippedListForTheLoader) {
  WriteBundles(kDemo, ShippedList());
  std::filesystem::remove(LocalList());
  // With updates disabled the shipped list is copied as temp.manifest.bytes. Manifest.bytes is not
  // created and no digest is kept, so a later start still counts as one without a local list.
  ASSERT_TRUE(Run(front.CheckManifest(true)));

  EXPECT_FALSE(front.FirstDownload);
  EXPECT_FALSE(front.bManifestListExists());
  EXPECT_TRUE(vorta::io::FileExists(folder + "/temp.manifest.bytes"));
  EXPECT_EQ(front.LocalListMD5(), std::nullopt);

  // The names resolve although there is no local list, so the loader was given the shipped one.
  ASSERT_TRUE(Run(front.InitializeData(false)));
  EXPECT_EQ(front.Map("Fx/Spark"), "Assets/ResourcesBuild/FirstBundle/Fx/Spark.txt");
}

TEST_F(StartupTest, LaterStartCopiesNothingAndASecondCheckKeepsTheLoader) {
  // The shipped list names other assets than the local one, so a copy over the local list would
  // show in both its text and its digest.
  WriteBundles({{"shipped", {"Assets/Old.txt"}}}, ShippedList());
  const AssetBundleList local = WriteBundles(kDemo, LocalList());
  const auto before = vorta::io::ReadAllText(LocalList());
  ASSERT_TRUE(Run(front.CheckManifest(false)));
  EXPECT_FALSE(front.FirstDownload);
  EXPECT_EQ(vorta::io::ReadAllText(LocalList()), before);
  EXPECT_EQ(front.LocalListMD5(), AssetBundleSystem::FileCacheInfo::GetMD5(local));
  ASSERT_TRUE(Run(front.InitializeData(false)));
  // Makes sure there are names to lose; otherwise the zero at the end would prove nothing.
  ASSERT_GT(front.NameCount(), 0u);

  // A second check keeps the same Loader object, so pointers to it stay good, but empties its
  // names. InitializeData has to run again before names resolve.
  AssetBundleLoader::Loader* loader = front.LoaderOrNull();
  ASSERT_TRUE(Run(front.CheckManifest(false)));
  EXPECT_EQ(front.LoaderOrNull(), loader);
  EXPECT_EQ(front.NameCount(), 0u);
}

TEST_F(StartupTest, InitializeDataKeepsKeysOfPathsThatLeftTheList) {
  WriteBundles(kDemo, LocalList());
  ASSERT_TRUE(Run(front.CheckManifest(false)));
  ASSERT_TRUE(Run(front.InitializeData(false)));
  WriteBundles({{"ui", {"Assets/ResourcesBuild/FirstBundle/UI/Login.txt"}}}, LocalList());
  // The new list no longer has Main.txt, yet its key still resolves: InitializeData adds to the
  // map and does not clear it. No check runs in between, since that would empty the names, as the
  // test above shows.
  ASSERT_TRUE(Run(front.InitializeData(false)));
  EXPECT_EQ(front.Map("UI/Main"), "Assets/ResourcesBuild/FirstBundle/UI/Main.txt");
}

TEST_F(StartupTest, CorruptOrMissingListEndsWithoutDigest) {
  WriteBundles(kDemo, LocalList());
  ASSERT_TRUE(Run(front.CheckManifest(false)));
  // A digest must exist first, so that its absence below shows it was dropped and not just never
  // set.
  ASSERT_TRUE(front.LocalListMD5().has_value());

  // A corrupt local list: logged, the old digest dropped, the worker stopped.
  ASSERT_TRUE(vorta::io::WriteAllText(LocalList(), "{ not json"));
  ASSERT_TRUE(Run(front.CheckManifest(false)));
  EXPECT_EQ(front.LocalListMD5(), std::nullopt);
  EXPECT_GE(log.Count(LogLevel::Error, "FromJsonFormatTxtFile"), 1u);
  EXPECT_EQ(front.ListWorker(), nullptr);
  // The log is not cleared between the checks: one stop comes from the good check and one from the
  // corrupt one, so the worker is stopped on the failing path as well.
  EXPECT_EQ(log.Count(LogLevel::Log, "Loader: StopThread"), 2u);

  // No local and no shipped list: the copy and the read are logged, the check still ends.
  std::filesystem::remove(LocalList());
  ASSERT_TRUE(Run(front.CheckManifest(false)));
  EXPECT_GE(log.Count(LogLevel::Error, "Copy from shipped data failed: Manifest.bytes"), 1u);
  EXPECT_GE(log.Count(LogLevel::Error, "LoadList file not exit, file:"), 1u);
  EXPECT_EQ(front.LocalListMD5(), std::nullopt);
  EXPECT_FALSE(front.bManifestListExists());
}

TEST_F(StartupTest, ShippedListWithAnUnsafeNameIsNoList) {
  AssetBundleList list;
  list.InitList(false);
  auto entry = MakeEntry("evil");
  // The name climbs two folders up, out of the bundle folder. One such entry makes the whole list
  // count as missing.
  entry->SetFileName("../../outside.vorta3d");
  list.Bundles()->push_back(entry);
  AssetSystem::GImpl::ToJsonFile<AssetBundleList>(ShippedList(), list);
  // Updates are disabled so that the shipped list is the one read.
  ASSERT_TRUE(Run(front.CheckManifest(true)));
  ASSERT_TRUE(Run(front.InitializeData(false)));
  // Done is set even without a usable list, so code waiting for it goes on, with no names to load.
  EXPECT_TRUE(front.Done);
  EXPECT_EQ(front.NameCount(), 0u);
  EXPECT_GE(log.Count(LogLevel::Error), 1u);
}

TEST_F(StartupTest, CloseThreadEndsAQueuedListReadWithAnError) {
  WriteBundles(kDemo, LocalList());
  testing_support::RunRoutine(front.InitThread());
  // The worker is busy until the stop is requested, so the read stays queued and is dropped.
  std::atomic<bool> release{false};
  // Occupies the worker so that the read queued after it cannot start. The limit of 2000 sleeps
  // ends the task even if release is never set.
  front.ListWorker()->StartTask([&release] {
    for (int i = 0; i < 2000 && !release.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int calls = 0;
  // Starts as true, so only a callback that brings a null list can make it false.
  bool gotList = true;
  testing_support::RoutineRunner load(
      front.LoadList(LocalList(), [&](std::shared_ptr<AssetBundleList> list) {
        ++calls;
        gotList = list != nullptr;
      }));
  // One step queues the read and leaves the routine waiting for it. This must happen before
  // CloseThread, or there would be no queued read to drop.
  ASSERT_TRUE(load.Step());
  // Frees the worker from another thread, because CloseThread is being run on this one. The 100 ms
  // leave time for the stop request to arrive while the worker is still busy.
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release = true;
  });
  testing_support::RunRoutine(front.CloseThread());
  releaser.join();
  // The waiting routine still ends after the stop: it logs the error and calls back exactly once,
  // with null, so a caller is not left without an answer.
  load.Finish();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(gotList);
  EXPECT_EQ(log.Count(LogLevel::Error, "LoadList did not finish"), 1u);
}

TEST_F(StartupTest, SteppedOffTheMainThreadTheListsAreReadDirectly) {
  // A later start: the local list read and digested in the stepping thread, with no worker
  // and no collection.
  const AssetBundleList local = WriteBundles(kDemo, LocalList());
  // The counter also holds requests made earlier, so only its change is compared.
  const int collections = vorta::AssetMemory::GarbageCollectRequests();
  // The routine is stepped right in the new thread, not through Run, whose frames are made by the
  // calling thread. Joining at once keeps the two threads from using the front together.
  std::thread later([this] { testing_support::RunRoutine(front.CheckManifest(false)); });
  later.join();
  EXPECT_EQ(front.LocalListMD5(), AssetBundleSystem::FileCacheInfo::GetMD5(local));
  EXPECT_FALSE(front.FirstDownload);
  EXPECT_FALSE(log.Contains("Loader: InitThread"));
  EXPECT_FALSE(log.Contains("Loader: StopThread"));
  EXPECT_EQ(vorta::AssetMemory::GarbageCollectRequests(), collections);

  // Updates off and no local list: the shipped copy is read into the list InitializeData
  // takes. The engine request completes only on the main thread, so the copy is a plain one.
  std::filesystem::remove(LocalList());
  // This path is in no other list here, so finding it through Map below proves which list was
  // taken.
  WriteBundles({{"shipped", {"Assets/ResourcesBuild/FirstBundle/Shipped/Only.txt"}}},
               ShippedList());
  // Copies before it returns and ignores the bool and the callback. NoAction gives the caller a
  // task to wait for although nothing is left to do.
  Settings::CopyFromShipped = [this](const std::string& fileFolder, const std::string& fileName,
                                     bool, std::function<void()>, const std::string& saveAs) {
    EXPECT_TRUE(vorta::io::CopyFile(shipped + "/" + fileName, fileFolder + "/" + saveAs));
    return Settings::NoAction();
  };
  std::thread first([this] { testing_support::RunRoutine(front.CheckManifest(true)); });
  first.join();
  EXPECT_TRUE(vorta::io::FileExists(folder + "/temp.manifest.bytes"));
  EXPECT_EQ(front.ListWorker(), nullptr);
  ASSERT_TRUE(Run(front.InitializeData(false)));
  EXPECT_EQ(front.Map("Shipped/Only"), "Assets/ResourcesBuild/FirstBundle/Shipped/Only.txt");
}

TEST_F(StartupTest, InitializeGCTakesFourFramesAndCollectsFourTimes) {
  const int before = vorta::AssetMemory::GarbageCollectRequests();
  // RunRoutine's result is the number of frames taken. With four requests over four frames, the
  // collections are spread out instead of falling into one frame.
  EXPECT_EQ(testing_support::RunRoutine(front.InitializeGC()), 4);
  EXPECT_EQ(vorta::AssetMemory::GarbageCollectRequests() - before, 4);
}

TEST_F(StartupTest, CopyPassTakesDependenciesPassByPass) {
  std::filesystem::create_directories(folder);
  auto shippedList = std::make_shared<AssetBundleList>();
  shippedList->InitList(false);
  // The digest depends on the name alone, so the shipped and the local "c" have equal digests and
  // the local file counts as current.
  auto entry = [](const std::string& name, std::vector<std::string> deps, eAssetTag tag) {
    auto info = MakeEntry(name, "md5-" + name);
    info->SetDependencies(std::move(deps));
    info->SetTag(tag);
    return info;
  };
  shippedList->Bundles()->push_back(entry("a", {"b"}, eAssetTag::None));
  shippedList->Bundles()->push_back(entry("b", {"c"}, eAssetTag::ForceCopyOutStreamingAssets));
  shippedList->Bundles()->push_back(entry("c", {}, eAssetTag::None));
  shippedList->Bundles()->push_back(entry("lost", {}, eAssetTag::ForceCopyOutStreamingAssets));
  shippedList->Bundles()->push_back(entry("alone", {}, eAssetTag::None));
  // Only b has a file in the shipped folder. "lost" is tagged for copying but has none, which
  // makes its copy fail.
  ASSERT_TRUE(vorta::io::WriteAllText(shipped + "/b.vorta3d", "bundle b"));
  auto localList = std::make_shared<AssetBundleList>();
  localList->InitList(false);
  localList->Bundles()->push_back(entry("c", {}, eAssetTag::None));
  ASSERT_TRUE(vorta::io::WriteAllText(folder + "/c.vorta3d", "bundle c"));

  struct Case {
    std::vector<std::string> configured;
    std::vector<std::string> added;  // bundle names, in order
    size_t passes;
    int32_t sucCount;
  };
  // Each pass handles the dependencies found by the one before: a, then b, then c makes three. In
  // the second case "alone" has no file in either folder and still gives a sucCount of 1, so an
  // entry that needs no copying counts as well.
  const Case cases[] = {
      {{"a"}, {"a", "b", "c"}, 3, 2},
      // A second pass always runs; a failed copy is logged and not added.
      {{"alone", "lost", "none"}, {"alone"}, 2, 1},
  };
  for (const Case& c : cases) {
    // Passes are counted from the log, so each case needs an empty one. The lists are shared by
    // both cases, which works because they configure different bundles.
    log.Clear();
    front.SetStartupLists(nullptr, shippedList, localList);
    ConfigData config;
    config.SetAssetBundlesInStreamingAssetsManual(c.configured);
    std::vector<AssetBundleLoader::InfoPtr> toAdd;
    ASSERT_TRUE(Run(front.CopyDependenciesFromStreamingAssets(nullptr, folder, config, toAdd)));
    std::vector<std::string> added;
    for (const auto& info : toAdd) added.push_back(*info->BundleName());
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(log.Count("CopyDependenciesFromStreamingAssets toDownload count:"), c.passes);
    EXPECT_EQ(front.sucCount, c.sucCount);
  }
  EXPECT_EQ(vorta::io::ReadAllText(folder + "/b.vorta3d"), "bundle b");
  // Once copied out, b loses its copy tag, while a, which was not copied, is marked to be read
  // from the shipped folder. The tags are changed in the shared shipped entries themselves.
  EXPECT_EQ(shippedList->Bundles()->at(1)->Tag(), eAssetTag::None);
  EXPECT_TRUE(HasTag(shippedList->Bundles()->at(0)->Tag(), eAssetTag::FromStreamingAssets));
  EXPECT_GE(log.Count(LogLevel::Error, "Copy First Bundle failed: lost"), 1u);
}

}  // namespace
}  // namespace bundles_test
