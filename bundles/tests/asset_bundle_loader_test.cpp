/*
 * Checks the front through which assets are asked for by name: it maps a name to a full path,
 * passes the request to a loader, and keeps reference counts, record lists and a log of failed
 * lookups. Install gives the front bundles to load from; before that it has no loader and its
 * loading calls log an error and return a neutral result. Loads are coroutines, so the tests
 * advance frames with the stepper until the LoadState or callback reports the end. The last tests
 * cover the lifetimes of the front, the monitor and the installed system, which depend on each
 * other.
 */
#include "bundles/asset_bundle_loader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_container_loader.h"
#include "bundles/asset_system.h"
#include "bundles/tests/front_fixture.h"
#include "engine/assets/text_asset.h"

namespace {

using AssetSystem::Settings;
using bundles_test::FrontTest;
using vorta::LogLevel;

// Reached by the short key "ui/login": the part behind FirstBundle, lower-cased and without its
// ending.
constexpr const char* kLogin = "Assets/ResourcesBuild/FirstBundle/UI/Login.txt";
// Reached by the short key "Icon", the file name without folder and ending.
constexpr const char* kIcon = "Packages/Tools/Icon.txt";
constexpr const char* kThing = "Assets/Other/Thing.txt";

class FrontNamesTest : public FrontTest {
 protected:
  // The base set-up has to come first, because Install builds on the fixture it prepares.
  void SetUp() override {
    FrontTest::SetUp();
    Install({{"ui", {kLogin}}, {"pkg", {kIcon}}, {"other", {kThing}}});
  }
  // Bound when the fixture object is constructed, which is before SetUp runs. A test in this class
  // must not destroy the singleton, or this reference would dangle.
  AssetBundleLoader& front = AssetBundleLoader::Inst();
};

// Lookup tries the name as given, then lower-cased. "UI/Login" misses at first, "ui/login" hits,
// and the asked spelling is stored as a further key, so the count rises by one. The second call
// finds it directly and the count stays.
TEST_F(FrontNamesTest, ExactThenLowerCasedKeyRemembersTheSpellingAsked) {
  const size_t keys = front.NameCount();
  EXPECT_EQ(front.Map("ui/login"), kLogin);
  EXPECT_EQ(front.NameCount(), keys);
  EXPECT_TRUE(front.CheckAsset("ui/LOGIN"));  // adds no alias
  EXPECT_EQ(front.NameCount(), keys);

  EXPECT_EQ(front.Map("UI/Login"), kLogin);
  EXPECT_EQ(front.NameCount(), keys + 1);
  EXPECT_EQ(front.Map("UI/Login"), kLogin);
  EXPECT_EQ(front.MapNotLog("UI/Login"), kLogin);
  EXPECT_EQ(front.NameCount(), keys + 1);
  EXPECT_EQ(front.LoadFailCount(), 0);

  // Packages keys keep their case; other paths are found by their full path only.
  EXPECT_EQ(front.Map("Icon"), kIcon);
  EXPECT_EQ(front.Map(kThing), kThing);
  // The full path has a lower-cased key as well, so a spelling in capitals still leads to the
  // original path.
  EXPECT_EQ(front.Map("ASSETS/OTHER/THING.TXT"), kThing);
  EXPECT_EQ(front.LoadFailCount(), 0);
  // Folding goes towards lower case alone: "icon" is already lower-cased and does not match the
  // key "Icon", so it is a miss and comes back as given.
  EXPECT_EQ(front.Map("icon"), "icon");
  EXPECT_EQ(front.Map("thing"), "thing");
  EXPECT_EQ(front.LoadFailCount(), 2);
  EXPECT_TRUE(front.CheckAsset("Icon"));
  EXPECT_FALSE(front.CheckAsset("ICON"));
  EXPECT_EQ(log.Count(LogLevel::Error, "Unknown path: icon"), 1u);
}

// A miss returns the lower-cased name instead of an empty one, so callers cannot tell it from a
// hit by testing for emptiness.
TEST_F(FrontNamesTest, MissesComeBackLowerCasedAndOnlyMapCounts) {
  EXPECT_EQ(front.Map("Nope/X"), "nope/x");
  EXPECT_EQ(log.Count(LogLevel::Error, "Unknown path: nope/x"), 1u);
  EXPECT_EQ(front.LoadFailCount(), 1);

  EXPECT_EQ(front.MapNotLog("Nope/X"), "nope/x");
  EXPECT_EQ(front.GetAssetFullPath("Nope/X"), "nope/x");
  // The flag picks the level of the message: true logs an error, false a plain log line. The given
  // prefix replaces "Unknown path:".
  EXPECT_EQ(front.MapEx("Nope/Y", "Some:", true), "nope/y");
  EXPECT_EQ(front.MapEx("Nope/Z", "Other:", false), "nope/z");
  EXPECT_EQ(log.Count(LogLevel::Error, "Some:nope/y"), 1u);
  EXPECT_EQ(log.Count(LogLevel::Log, "Other:nope/z"), 1u);
  EXPECT_EQ(front.LoadFailCount(), 1);
  EXPECT_FALSE(front.CheckAsset("Nope/X"));

  // A null name is the empty name: not a key, so it is counted and comes back empty.
  const size_t keys = front.NameCount();
  EXPECT_EQ(front.Map(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(front.Map(""), "");
  EXPECT_EQ(front.MapNotLog(static_cast<const char*>(nullptr)), "");
  // One from "Nope/X" plus the null and the empty name passed to Map. The MapNotLog call in
  // between adds nothing.
  EXPECT_EQ(front.LoadFailCount(), 3);
  // Names that miss are not stored as keys, so repeated wrong names do not make the table grow.
  EXPECT_EQ(front.NameCount(), keys);
}

// One real load comes first, so that a wrong count has a reference to show up on. An unknown name
// is an error when releasing, but a plain log line when locking or unlocking.
TEST_F(FrontNamesTest, UnknownNamesInReleaseAndLocksChangeNoCount) {
  vorta::Ref<vorta::TextAsset> asset;
  LoadState state;
  state.Reset();
  // The coroutine reports into this local state, so the test waits for it to complete before
  // leaving the scope. The limit of 50 ends the wait if the load hangs.
  Settings::StartCoroutine(front.LoadAssetAsync<vorta::TextAsset>("ui/login", state));
  ASSERT_TRUE(stepper.RunUntil([&] { return state.Completed; }, 50));
  ASSERT_EQ(Refs("ui"), 1);

  front.ReleaseAsset("Missing/One");
  front.LockAsset("Missing/Two");
  front.UnlockAsset("Missing/Three", true);
  EXPECT_EQ(log.Count(LogLevel::Error, "Release unknown:missing/one"), 1u);
  EXPECT_EQ(log.Count(LogLevel::Log, "Lock Unknown:missing/two"), 1u);
  EXPECT_EQ(log.Count(LogLevel::Log, "Unlock Unknown:missing/three"), 1u);
  EXPECT_EQ(Refs("ui"), 1);
  EXPECT_EQ(front.LoaderOrNull()->FindBundle("ui")->Record->LockCount, 0);
  EXPECT_EQ(front.LoadFailCount(), 0);

  // Releasing uses the same name lookup as loading, so another spelling gives back the reference
  // taken under "ui/login".
  front.ReleaseAsset("UI/Login");
  EXPECT_EQ(Refs("ui"), 0);
}

// The load leaves one reference. A hit with counting but no list makes two, a hit with a list but
// no counting changes nothing, and two hits with both make four, of which two are recorded.
TEST_F(FrontNamesTest, CacheHitsCountAndRecordOnlyWithAListAndARefCount) {
  LoadState state;
  state.Reset();
  Settings::StartCoroutine(front.LoadAssetAsync<vorta::TextAsset>("ui/login", state));
  ASSERT_TRUE(stepper.RunUntil([&] { return state.Completed; }, 50));
  ASSERT_EQ(state.Result, eLoadMessage::Success);
  const int32_t list = front.CreateRecordList();
  ASSERT_GE(list, 0);
  const int32_t id = front.GetAssetID(kLogin);

  vorta::Ref<vorta::TextAsset> hit;
  EXPECT_TRUE(front.TryGetAsset("UI/Login", hit, -1, true));
  EXPECT_EQ(Refs("ui"), 2);
  EXPECT_EQ(front.GetRecordListCount(list), 0);
  EXPECT_TRUE(front.TryGetAsset("ui/login", hit, list, false));
  EXPECT_EQ(Refs("ui"), 2);
  EXPECT_EQ(front.GetRecordListCount(list), 0);
  EXPECT_TRUE(front.TryGetAsset("ui/login", hit, list, true));
  EXPECT_TRUE(front.TryGetAsset(id, hit, list, true));
  EXPECT_EQ(Refs("ui"), 4);
  // The hit by name and the hit by id are the same asset, so the list holds one record with a
  // count of two.
  EXPECT_EQ(front.GetRecordListCount(list), 1);
  EXPECT_EQ(front.GetCountInRecordList(id, list), 2);
  // A miss is silent and counts nothing.
  EXPECT_FALSE(front.TryGetAsset("nope", hit, list, true));
  EXPECT_EQ(front.LoadFailCount(), 0);

  EXPECT_EQ(front.GetRecordListCount(list + 1), -1);
  EXPECT_EQ(front.GetRecordListCount(-1), -1);
  // With true the list gives back its two references and stays usable, empty. With false, below,
  // the list itself goes too, and its number then answers -1 like an unknown one.
  front.ReleaseRecordedAssets(list, true);
  EXPECT_EQ(Refs("ui"), 2);
  EXPECT_EQ(front.GetRecordListCount(list), 0);
  front.ReleaseRecordedAssets(list, false);
  EXPECT_EQ(front.GetRecordListCount(list), -1);
  front.ReleaseRecordedAssets(list, false);  // no list: nothing
  // The two references left are those no list knew about: the load and the first hit.
  front.ReleaseAsset(id, 2);
  EXPECT_EQ(Refs("ui"), 0);
}

// Adding m0 to m30 makes 31 messages for 30 places, so m0 drops out and m1 is the oldest. ClearLog
// empties the messages but not the total, which goes on from 31 to 32.
TEST(FrontLoadFailLog, KeepsTheLastThirtyMessagesAndCountsAll) {
  AssetBundleLoader front;
  for (int i = 0; i < 31; ++i) front.AddLoadFail("m" + std::to_string(i));
  EXPECT_EQ(front.LoadFailCount(), 31);
  ASSERT_EQ(front.LoadFailMsg().size(), 30u);
  EXPECT_EQ(front.LoadFailMsg().front(), "m1");
  EXPECT_EQ(front.LoadFailMsg().back(), "m30");
  front.ClearLog();
  EXPECT_TRUE(front.LoadFailMsg().empty());
  EXPECT_EQ(front.LoadFailCount(), 31);
  front.AddLoadFail("again");
  EXPECT_EQ(front.LoadFailMsg(), std::vector<std::string>{"again"});
  EXPECT_EQ(front.LoadFailCount(), 32);
}

TEST_F(FrontTest, BeforeTheFirstCheckEveryLoaderOperationLogsAndDoesNothing) {
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  ASSERT_FALSE(front.IsInited());
  // Safe at any time, without a log line.
  EXPECT_FALSE(front.LocalListMD5().has_value());
  EXPECT_FALSE(front.LocalDataVersion().has_value());
  EXPECT_FALSE(AssetBundleLoader::LoadLocalData());
  EXPECT_EQ(log.Count(LogLevel::Error), 0u);

  // Pairs the name expected in the log with the call that should produce it. A new loader
  // operation of the front belongs in this table too.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"ReleaseAsset", [&] { front.ReleaseAsset("a"); }},
      {"LockAsset", [&] { front.LockAsset("a"); }},
      {"UnlockAsset", [&] { front.UnlockAsset("a", true); }},
      {"UnloadAll", [&] { front.UnloadAll(true, false); }},
      {"OnEndOfFrame", [&] { front.OnEndOfFrame(); }},
      {"ReleaseRecordedAssets", [&] { front.ReleaseRecordedAssets(0, false); }},
      {"GetRecordListCount", [&] { EXPECT_EQ(front.GetRecordListCount(0), -1); }},
      {"CreateRecordList", [&] { EXPECT_EQ(front.CreateRecordList(), -1); }},
      {"GetAssetID", [&] { EXPECT_EQ(front.GetAssetID("a"), -1); }},
      {"DisableLockMode", [&] { EXPECT_TRUE(front.DisableLockMode().empty()); }},
      {"TryGetAsset",
       [&] {
         vorta::Ref<vorta::TextAsset> asset;
         EXPECT_FALSE(front.TryGetAsset("a", asset, 0, true));
       }},
      {"LoadAssetAsync",
       [&] {
         LoadState state;
         state.Reset();
         vorta::Enumerator task = front.LoadAssetAsync<vorta::TextAsset>("a", state);
         // The first step already ends the coroutine, but it must still mark the state completed,
         // or a caller waiting on it would wait forever.
         EXPECT_FALSE(task.MoveNext());
         EXPECT_TRUE(state.Completed);
         EXPECT_EQ(state.Result, eLoadMessage::PathNotFound);
       }},
      {"LoadAssetBundleAsync",
       [&] {
         LoadState state;  // reused: it still holds the result of its last load
         state.Result = eLoadMessage::Success;
         state.Reset();
         vorta::Enumerator task = front.LoadAssetBundleAsync("ui", state, false);
         EXPECT_FALSE(task.MoveNext());
         EXPECT_TRUE(state.Completed);
         EXPECT_EQ(state.Result, eLoadMessage::AssetBundleNotFound);
       }},
      {"DownloadAssets",
       [&] {
         vorta::Enumerator task = front.DownloadAssets({"a"}, true, {});
         EXPECT_FALSE(task.MoveNext());
       }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    // Cleared so that the count of one below belongs to this operation alone.
    log.Clear();
    operation();
    EXPECT_EQ(log.Count(LogLevel::Error, "AssetBundleLoader." + std::string(name)), 1u);
  }
  // The operations must not create a loader as a side effect, and being called too early does not
  // count as a failed lookup.
  EXPECT_FALSE(front.IsInited());
  EXPECT_EQ(front.LoadFailCount(), 0);
}

TEST_F(FrontTest, MonitorEndsTheFrameOnlyOnceTheFrontHasALoader) {
  AssetBundleMonitor& monitor = AssetBundleMonitor::Inst();
  ASSERT_TRUE(AssetBundleLoader::IsExist());
  EXPECT_EQ(monitor.Loader(), &AssetBundleLoader::Inst());
  EXPECT_EQ(AssetBundleLoader::Inst().Monitor(), &monitor);
  EXPECT_TRUE(AssetBundleMonitor::InstObj()->IsPersistent());
  // OnEndOfFrame logs an error while there is no loader, so a quiet log over two frames shows that
  // the monitor does not call it yet.
  stepper.Frames(2);
  EXPECT_EQ(log.Count(LogLevel::Error), 0u);  // no "not ready" from the late update

  Install({{"ui", {kLogin}}});
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  stepper.Frames(1);
  LoadState state;
  state.Reset();
  vorta::Enumerator task = front.LoadAssetAsync<vorta::TextAsset>("ui/login", state);
  // The bundle opens during this one step, which counts as a synchronous load. The counters add up
  // within a frame, so the monitor has to reset them at its end, as the next frame shows.
  EXPECT_FALSE(task.MoveNext());  // opened within the frame's budget
  EXPECT_EQ(front.LoaderOrNull()->SyncLoadCount(), 1);
  stepper.Frames(1);
  EXPECT_EQ(front.LoaderOrNull()->SyncLoadCount(), 0);
  EXPECT_EQ(front.LoaderOrNull()->SyncLoadSize(), 0);
  front.ReleaseAsset("ui/login");
}

TEST_F(FrontTest, SingletonsAreMadeAgainAfterTheyAreDestroyed) {
  AssetBundleMonitor& monitor = AssetBundleMonitor::Inst();
  AssetBundleLoader* first = &AssetBundleLoader::Inst();
  // Leaves a mark on the first front. A count of zero later proves that a new front was made and
  // the old one was not reused.
  first->AddLoadFail("x");
  EXPECT_TRUE(AssetSystem::AssetBundleSystemFactory::System());

  // Destroying the monitor destroys the front, and the installed system with it.
  AssetBundleMonitor::DestroyInst(true);
  EXPECT_FALSE(AssetBundleMonitor::IsExist());
  EXPECT_FALSE(AssetBundleLoader::IsExist());
  EXPECT_FALSE(AssetSystem::AssetBundleSystemFactory::System());

  AssetBundleMonitor& again = AssetBundleMonitor::Inst();
  ASSERT_TRUE(AssetBundleLoader::IsExist());
  EXPECT_EQ(AssetBundleLoader::Inst().LoadFailCount(), 0);
  EXPECT_EQ(again.Loader(), &AssetBundleLoader::Inst());
  // The remade system has to point at the new front. A link kept from before would lead to a
  // destroyed object.
  auto* system = dynamic_cast<AssetBundleSystem::AssetContainerLoader*>(
      AssetSystem::AssetBundleSystemFactory::System().get());
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->Front(), &AssetBundleLoader::Inst());

  // The front alone: the monitor no longer hands it out, and its destruction leaves the new
  // front alone.
  AssetBundleLoader::DestroyInst();
  EXPECT_EQ(again.Loader(), nullptr);
  // A new front may get the same address, so comparing raw pointers would take it for the old one.
  // The monitor must go on returning null, and destroying it must not take down a front that is
  // not its own.
  AssetBundleLoader::Inst();  // often at the freed front's address
  EXPECT_EQ(again.Loader(), nullptr);
  AssetBundleMonitor::DestroyInst(true);
  EXPECT_TRUE(AssetBundleLoader::IsExist());
  (void)monitor;
}

TEST_F(FrontTest, AnAssetByShortNameReachesACallbackEndToEnd) {
  Install({{"ui", {kLogin}}, {"other", {kThing}}});
  const std::shared_ptr<AssetSystem::IAssetBundleSystem> system =
      AssetSystem::AssetBundleSystemFactory::System();
  ASSERT_TRUE(system);
  // The callback writes here by reference, so the vector has to outlive the coroutine.
  std::vector<vorta::Ref<vorta::TextAsset>> got;
  std::function<void(vorta::Ref<vorta::TextAsset>)> done = [&](vorta::Ref<vorta::TextAsset> a) {
    got.push_back(a);
  };
  system->StartCoroutine(system->LoadAsset<vorta::TextAsset>("UI/Login", done));
  ASSERT_TRUE(stepper.RunUntil([&] { return !got.empty(); }, 50));
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0]->Text(), std::string("text of ") + kLogin);
  EXPECT_EQ(Refs("ui"), 1);
  // Delivering the asset to the callback leaves one reference with the receiver, who has to
  // release it. The short name is enough for that, without the asset itself.
  system->Release("ui/login");
  EXPECT_EQ(Refs("ui"), 0);
}

}  // namespace
