// The asset cache through a subclass whose loaders are scripted frame tasks, run on
// CoroutineMgr frame by frame.
#include "resources/asset_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/resource_management/common_resources.h"
#include "app/schedulers/coroutine_mgr.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/core/scene_object.h"
#include "resources/res_manager.h"
#include "testing/frame_stepper.h"
#include "testing/temp_dir.h"

namespace {

using ResourceManagement::ResAllocKind;
using ResourceManagement::ResAllocType;

// The cache under test. A test fills `scripts` before it allocates, and `loads` counts the loaders
// made for each key, which tells a shared load from a repeated one.
class TestCache : public ResourceManagement::AssetManager<std::string, vorta::Asset> {
 public:
  VORTA_OBJECT_TYPE("PoolTest.TestCache")

  // How the loader of a key behaves; keys without a script have no loader.
  struct Script {
    // The default script succeeds without yielding and gives a Custom asset, which the cache does
    // not destroy when it clears the record.
    Script(int frames = 0, bool ok = true, ResAllocType type = ResAllocType::Custom)
        : frames(frames), ok(ok), type(type) {}
    int frames;
    bool ok;
    ResAllocType type;
  };

  vorta::Enumerator GetAssetLoader(const std::string& key, AssetLoadResult& loadResult,
                                   const std::any&) override {
    // A key without a script gets an empty enumerator and is not counted in `loads`.
    auto it = scripts.find(key);
    if (it == scripts.end()) return vorta::Enumerator();
    ++loads[key];
    return Load(key, it->second, &loadResult);
  }

  // The key and the script are taken by value because the coroutine runs on after GetAssetLoader
  // has returned, and a test may replace the script meanwhile. The result is only a pointer, so it
  // has to outlive the loader.
  static vorta::Enumerator Load(std::string key, Script script, AssetLoadResult* result) {
    for (int i = 0; i < script.frames; ++i) co_yield nullptr;
    // A failing script ends without touching the result, so the failure shows only in isOK not
    // being set.
    if (!script.ok) co_return;
    result->asset = vorta::TextAsset::Create(key, "data");
    result->allocType = script.type;
    result->isOK = true;
  }

  // With costByName an asset costs the length of its name, read from the asset itself.
  int EstimateAssetCost(const std::string& key, const vorta::Ref<vorta::Asset>& asset) override {
    if (!costByName) return AssetManager::EstimateAssetCost(key, asset);
    // The name can be read only while the asset lives, so this estimate cannot be repeated once
    // the asset is destroyed. EvictionGivesBackWhatTheAssetWasCharged relies on that.
    return static_cast<int>(asset->Name().size());
  }

  std::map<std::string, Script> scripts;
  std::map<std::string, int> loads;
  bool costByName = false;
};

using Result = TestCache::AllocAssetResult;

// The keys in list order, those starting with `prefix` only.
std::vector<std::string> Keys(const TestCache::ResourceList& list, const std::string& prefix = "") {
  std::vector<std::string> keys;
  for (auto n = list.First(); list.IsValid(n); n = n->next) {
    // rfind from position 0 matches at the start of the key only, and the empty prefix matches
    // every key.
    if (n->data->key.rfind(prefix, 0) == 0) keys.push_back(n->data->key);
  }
  return keys;
}

class AssetManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResourceManagement::CommonResources::ResetStatics();
    stepper.Start();
    cache = vorta::SceneObject::Create("Cache")->CreateComponent<TestCache>();
    stepper.Frames(1);
  }
  // CoroutineMgr keeps its tasks outside the fixture. A task still parked when a test ends, such
  // as the second waiter of AFinishedLoadResumesOneAsyncWaiter, may hold pointers to that test's
  // locals and must not be resumed later.
  void TearDown() override { CoroutineMgr::StopAllCoroutineEx(); }

  // Runs no frames itself. The result is shared with the task, and its inner `result` stays null
  // until the allocation has ended, which is what the tests poll for.
  std::shared_ptr<Result> Start(const std::string& key, ResAllocKind kind,
                                TestCache::OnAssetResign dlg = {}) {
    auto result = std::make_shared<Result>();
    CoroutineMgr::StartCoroutineEx(cache->AllocAsset(key, kind, result, dlg, std::any()));
    return result;
  }
  // Starts a 100-frame load of "slow" and a second allocation parked on it; gives the load's
  // task and the parked result.
  std::pair<CoroutineMgr::CoroutineEx, std::shared_ptr<Result>> StartSlowWithWaiter() {
    // 100 frames is far more than the tests step afterwards, so the load never ends by itself and
    // only Stop or the cache's destruction can end the wait.
    cache->scripts["slow"] = TestCache::Script(100);
    CoroutineMgr::CoroutineEx loading = CoroutineMgr::StartCoroutineEx(cache->AllocAsset(
        "slow", ResAllocKind::OnDemand, std::make_shared<Result>(), {}, std::any()));
    auto parked = Start("slow", ResAllocKind::OnDemand);
    stepper.Frames(2);
    return {loading, parked};
  }
  // Allocates a key whose loader ends at once and waits for the result.
  std::shared_ptr<Result> Alloc(const std::string& key, ResAllocKind kind,
                                TestCache::OnAssetResign dlg = {}) {
    // A script set beforehand is kept, so a test can choose the asset type or cost first. Each
    // call adds one use, which the test has to release before the asset can be evicted.
    if (!cache->scripts.count(key)) cache->scripts[key] = TestCache::Script();
    auto result = Start(key, kind, dlg);
    EXPECT_TRUE(stepper.RunUntil([&] { return result->result != nullptr; }, 10)) << key;
    return result;
  }
  // Runs up to and through the next eviction check.
  void RunToCheck() { stepper.Frames(TestCache::mean_fps - cache->checktick); }

  testing_support::FrameStepper stepper;
  TestCache* cache = nullptr;
};

TEST_F(AssetManagerTest, OverBudgetReleasedAssetsLeaveFromTheFrontAtTheThirtiethUpdate) {
  cache->maxAssetCost = 2;
  std::vector<std::string> resigned;
  auto listener = std::make_shared<std::function<void(TestCache::AssetResource&)>>(
      [&](TestCache::AssetResource& r) {
        EXPECT_TRUE(r.isValid()) << "listeners run before the asset goes";
        resigned.push_back(r.key);
      });
  std::vector<vorta::Ref<vorta::Asset>> assets;
  for (const char* key : {"a", "b", "c"}) {
    // Bundle assets are destroyed on eviction, so the refs collected here, which do not keep an
    // asset alive, show which one went.
    cache->scripts[key] = TestCache::Script(0, true, ResAllocType::Bundle);
    assets.push_back(Alloc(key, ResAllocKind::Disposable, listener)->result->asset);
  }
  EXPECT_EQ(cache->totalcost, 3);
  // A full interval contains one check wherever the counter stood, so the budget of 2 was tested
  // against a cost of 3 while all three were in use.
  stepper.Frames(TestCache::mean_fps);
  EXPECT_EQ(cache->totalcost, 3) << "nothing is evicted while in use";
  for (const char* key : {"a", "b", "c"}) cache->ReleaseAsset(key);
  // Each release to zero moves its record to the front, so releasing a, b, c leaves c first in
  // line for eviction.
  EXPECT_EQ(Keys(cache->disposableList), (std::vector<std::string>{"c", "b", "a"}));

  // checktick counts the updates since the last check. If it stands at 4, this runs 25 frames and
  // stops one update short of the check.
  stepper.Frames(TestCache::mean_fps - cache->checktick - 1);
  EXPECT_EQ(cache->totalcost, 3) << "only every 30th update checks";
  stepper.Frames(1);
  // Evicting "c" brings the cost from 3 to 2, which meets the budget, so the walk ends before it
  // reaches "b".
  EXPECT_EQ(cache->totalcost, 2);
  EXPECT_EQ(Keys(cache->disposableList), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(resigned, (std::vector<std::string>{"c"}));
  EXPECT_FALSE(assets[2]) << "a bundle asset is destroyed";
  EXPECT_TRUE(assets[0] && assets[1]);
  EXPECT_EQ(cache->allocAssets.count("c"), 0u);
  // The cleared record of "c" went back to the record pool for reuse.
  EXPECT_EQ(cache->poolRes.Count(), 1u);
  RunToCheck();
  EXPECT_EQ(cache->totalcost, 2) << "within budget nothing more goes";
}

TEST_F(AssetManagerTest, SecondAllocationOfALoadingKeySharesTheLoad) {
  cache->scripts["k"] = TestCache::Script(3);
  auto first = Start("k", ResAllocKind::OnDemand);
  auto second = Start("k", ResAllocKind::OnDemand);
  // The first task has entered the key before any frame runs, so the second finds it there and
  // waits instead of making its own loader.
  EXPECT_EQ(cache->loadingAssets.count("k"), 1u);
  ASSERT_TRUE(stepper.RunUntil([&] { return first->result && second->result; }, 20));
  EXPECT_EQ(cache->loads["k"], 1);
  EXPECT_EQ(first->result, second->result);
  EXPECT_TRUE(first->result->isValid());
  // Sharing a load still counts one use per allocation, so two releases are needed before the
  // asset can be evicted.
  EXPECT_EQ(first->result->usedCount, 2);
  EXPECT_TRUE(cache->loadingAssets.empty());
  EXPECT_EQ(CoroutineMgr::CoroutineCount(), 0) << "both tasks ended";
}

TEST_F(AssetManagerTest, FailedAllocationsGiveFailedRes) {
  auto missing = Start("nothing", ResAllocKind::OnDemand);
  // failedRes is one shared record that is never valid. Callers get it instead of null, so the
  // tests compare by identity.
  EXPECT_EQ(missing->result, cache->failedRes) << "no loader: at once";
  EXPECT_FALSE(cache->failedRes->isValid());
  EXPECT_EQ(cache->poolLoadRes.Count(), 1u) << "the load result went back";

  cache->scripts["bad"] = TestCache::Script(2, false);
  auto first = Start("bad", ResAllocKind::OnDemand);
  auto parked = Start("bad", ResAllocKind::OnDemand);
  ASSERT_TRUE(stepper.RunUntil([&] { return first->result && parked->result; }, 20));
  EXPECT_EQ(first->result, cache->failedRes);
  EXPECT_EQ(parked->result, cache->failedRes);
  EXPECT_TRUE(cache->allocAssets.empty());
  EXPECT_TRUE(cache->loadingAssets.empty());
  // A failed load charges nothing, so the cost needs no correction afterwards.
  EXPECT_EQ(cache->totalcost, 0);
  Start("bad", ResAllocKind::OnDemand);
  // The first two allocations shared one load and the third made another, giving 2. The count
  // rises when the loader is made, so no frame has to run after Start.
  EXPECT_EQ(cache->loads["bad"], 2) << "a failed load is tried again";
}

TEST_F(AssetManagerTest, AFinishedLoadResumesOneAsyncWaiter) {
  auto& evt = cache->asyncEvt();
  int resumed = 0;
  // A static function with pointer parameters keeps all its state in the coroutine frame. A
  // capturing lambda would leave the coroutine reading captures of a closure that may be gone.
  struct Waiter {
    static vorta::Enumerator Run(CoroutineMgr::CoroutineEvent* e, int* n) {
      co_yield vorta::Yield::Object(e);
      ++*n;
    }
  };
  CoroutineMgr::StartCoroutineEx(Waiter::Run(&evt, &resumed));
  CoroutineMgr::StartCoroutineEx(Waiter::Run(&evt, &resumed));
  Alloc("x", ResAllocKind::Fixed);
  // One finished load signals the event once, and a signal releases a single waiter. The other
  // stays parked and is stopped in TearDown, before `resumed` could be written after its lifetime.
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(evt.Count(), 1);
}

TEST_F(AssetManagerTest, StoppedLoadIsForgottenAndItsWaitersFail) {
  auto [loading, parked] = StartSlowWithWaiter();
  // Stopping ends the task without running the rest of its body, so the cache itself has to notice
  // the dead load, drop the key and wake the parked allocation with a failure.
  loading.Stop();
  ASSERT_TRUE(stepper.RunUntil([&] { return parked->result != nullptr; }, 5));
  EXPECT_EQ(parked->result, cache->failedRes);
  EXPECT_TRUE(cache->loadingAssets.empty());
  EXPECT_EQ(CoroutineMgr::CoroutineCount(), 0);

  cache->scripts["slow"] = TestCache::Script(1);
  auto again = Start("slow", ResAllocKind::OnDemand);
  ASSERT_TRUE(stepper.RunUntil([&] { return again->result != nullptr; }, 20));
  EXPECT_TRUE(again->result->isValid());
  // A second load proves that the stopped one left no entry behind on which the new allocation
  // would have waited.
  EXPECT_EQ(cache->loads["slow"], 2);
}

TEST_F(AssetManagerTest, AllocationsParkedOnADestroyedCacheEnd) {
  // The cache dies before its stopped load is forgotten at an update, or before the load stops.
  for (bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "stopped, then destroyed" : "destroyed, then stopped");
    auto [loading, parked] = StartSlowWithWaiter();
    // The holder is copied first because `cache` must not be read once its owner is destroyed, yet
    // the parked result has to be compared with this record.
    const TestCache::ResourceHolder failed = cache->failedRes;
    if (stopFirst) {
      loading.Stop();
      vorta::Destroy(&cache->Owner());  // both in the next frame, the update before either
      stepper.Frames(1);
    } else {
      // DestroyNow takes effect at once, so here the cache is already gone when the load stops and
      // no update of it can forget the key.
      vorta::DestroyNow(&cache->Owner());
      loading.Stop();
    }
    ASSERT_TRUE(stepper.RunUntil([&] { return parked->result != nullptr; }, 5));
    EXPECT_EQ(parked->result, failed);
    stepper.Frames(1);
    EXPECT_EQ(CoroutineMgr::CoroutineCount(), 0);

    // The old pointer is dead, so the next round needs a new component.
    cache = vorta::SceneObject::Create("Cache")->CreateComponent<TestCache>();
    stepper.Frames(1);
  }
}

// The listener on "a" changes the lists in the middle of an eviction walk. It either moves "b",
// the next record, to another list or evicts "b" and "c" by a nested call. A walk that kept a
// plain pointer to the next node would go wrong in both cases.
TEST_F(AssetManagerTest, EvictionSurvivesResignListenersThatChangeTheCache) {
  enum class Walk { Unused, LastUsed };
  enum class Action { UseNextElsewhere, EvictTheRest };
  struct Case {
    Walk walk;
    Action action;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {Walk::Unused, Action::UseNextElsewhere, {"b"}},
      {Walk::Unused, Action::EvictTheRest, {}},
      {Walk::LastUsed, Action::UseNextElsewhere, {"b"}},
      {Walk::LastUsed, Action::EvictTheRest, {}},
  };
  for (const Case& c : cases) {
    // The trace number is walk * 2 + action, so 2 means LastUsed with UseNextElsewhere.
    SCOPED_TRACE(static_cast<int>(c.walk) * 2 + static_cast<int>(c.action));
    // The high budget keeps the periodic check from evicting anything while the frames below pass.
    // It drops to 0 just before the walk under test.
    cache->maxAssetCost = 100;
    TestCache::ResourceHolder held;
    auto listener = std::make_shared<std::function<void(TestCache::AssetResource&)>>(
        [&](TestCache::AssetResource&) {
          if (c.action == Action::UseNextElsewhere) {
            // This raises the use count of "b" from 0 to 1 and puts it in the fixed list, so the
            // walk must leave it alone but still reach "c".
            cache->UseLoadedAsset("b", ResAllocKind::Fixed, held);
          } else {
            cache->UnloadAllAssets();
          }
        });
    Alloc("a", ResAllocKind::Disposable, listener);
    Alloc("b", ResAllocKind::Disposable);
    Alloc("c", ResAllocKind::Disposable);
    // Releasing in reverse order puts "a" at the front, so its listener runs while "b" and "c" are
    // still waiting.
    for (const char* key : {"c", "b", "a"}) cache->ReleaseAsset(key);
    ASSERT_EQ(Keys(cache->disposableList), (std::vector<std::string>{"a", "b", "c"}));
    // Ages all three records past min_alive_frame, so that recent use does not protect any of
    // them.
    stepper.Frames(TestCache::min_alive_frame + 1);

    cache->maxAssetCost = 0;
    if (c.walk == Walk::Unused) {
      cache->UnloadUnusedAssets();
    } else {
      cache->UnloadAllAssets();
    }
    std::vector<std::string> left;
    for (const auto& [key, res] : cache->allocAssets) left.push_back(key);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(cache->totalcost, static_cast<int>(c.left.size()));
    EXPECT_TRUE(Keys(cache->disposableList).empty());

    // Only the UseNextElsewhere cases hold "b". Giving up that use, ageing the record and evicting
    // it leaves an empty cache for the next case.
    if (held) cache->ReleaseAsset("b");
    held.reset();
    stepper.Frames(TestCache::min_alive_frame + 1);
    cache->UnloadAllAssets();
    ASSERT_TRUE(cache->allocAssets.empty());
  }
}

TEST_F(AssetManagerTest, EvictionGivesBackWhatTheAssetWasCharged) {
  cache->costByName = true;
  cache->maxAssetCost = 100;
  auto gone = Alloc("gone", ResAllocKind::OnDemand)->result;
  Alloc("kept", ResAllocKind::OnDemand);
  // The names "gone" and "kept" have four letters each, so 4 + 4 = 8 is charged.
  EXPECT_EQ(cache->totalcost, 8);
  cache->ReleaseAsset("gone");
  // From here the name can no longer be read, so the 4 given back must come from what was recorded
  // when the asset was loaded. "kept" is still in use and stays, leaving 4.
  vorta::DestroyNow(gone->asset.Get());  // destroyed elsewhere while cached
  stepper.Frames(TestCache::min_alive_frame + 1);
  cache->UnloadAllAssets();
  EXPECT_EQ(cache->allocAssets.count("gone"), 0u);
  EXPECT_EQ(cache->totalcost, 4);
  EXPECT_TRUE(Keys(cache->ondemandList) == std::vector<std::string>{"kept"});
}

TEST_F(AssetManagerTest, UseLoadedAssetChangesKindAndMovesToTheRequestedList) {
  struct Case {
    ResAllocKind held;
    ResAllocKind requested;
    ResAllocKind kindAfter;
  };
  // The kind only rises, from Disposable through OnDemand to Fixed, but the record goes to the
  // list of the requested kind even when its own kind is higher. In the second row an OnDemand
  // asset stays OnDemand and still ends up in disposableList.
  const Case cases[] = {
      {ResAllocKind::Disposable, ResAllocKind::OnDemand, ResAllocKind::OnDemand},
      {ResAllocKind::OnDemand, ResAllocKind::Disposable, ResAllocKind::OnDemand},
      {ResAllocKind::Disposable, ResAllocKind::Fixed, ResAllocKind::Fixed},
      {ResAllocKind::Fixed, ResAllocKind::OnDemand, ResAllocKind::Fixed},
      {ResAllocKind::Fixed, ResAllocKind::Disposable, ResAllocKind::Fixed},
  };
  auto listOf = [&](ResAllocKind k) -> TestCache::ResourceList& {
    if (k == ResAllocKind::Fixed) return cache->fixedList;
    if (k == ResAllocKind::OnDemand) return cache->ondemandList;
    return cache->disposableList;
  };
  int n = 0;
  for (const Case& c : cases) {
    // `other` is put in the requested list after `key` exists, so the order {other, key} shows
    // that the record was appended at the back. The shared prefix lets Keys leave out records of
    // earlier cases.
    std::string key = "k" + std::to_string(n++), other = key + "-other";
    Alloc(key, c.held);
    Alloc(other, c.requested);
    // Frames pass so that lastUsedFrame can equal nowframe only if UseLoadedAsset wrote it.
    stepper.Frames(2);
    TestCache::ResourceHolder res;
    ASSERT_TRUE(cache->UseLoadedAsset(key, c.requested, res));
    EXPECT_EQ(res->allocKind, c.kindAfter) << key;
    EXPECT_EQ(res->usedCount, 2) << key;
    EXPECT_EQ(res->lastUsedFrame, cache->nowframe) << key;
    EXPECT_EQ(Keys(listOf(c.requested), key), (std::vector<std::string>{other, key})) << key;
    if (c.held != c.requested) {
      EXPECT_TRUE(Keys(listOf(c.held), key).empty()) << key;
    }
  }

  // A None request changes nothing and moves nothing.
  Alloc("none-p", ResAllocKind::OnDemand);
  Alloc("none-q", ResAllocKind::OnDemand);
  TestCache::ResourceHolder res;
  ASSERT_TRUE(cache->UseLoadedAsset("none-p", ResAllocKind::None, res));
  EXPECT_EQ(res->allocKind, ResAllocKind::OnDemand);
  // Had the None request moved the record, "none-p" would now stand behind "none-q".
  EXPECT_EQ(Keys(cache->ondemandList, "none-"), (std::vector<std::string>{"none-p", "none-q"}));
  EXPECT_FALSE(cache->UseLoadedAsset("absent", ResAllocKind::OnDemand, res));
  EXPECT_EQ(res->key, "none-p") << "a miss leaves the out value alone";
}

TEST_F(AssetManagerTest, ReleaseToZeroMovesToTheFrontAndUseAssetNowToTheBack) {
  cache->maxAssetCost = 100;
  auto a = Alloc("a", ResAllocKind::OnDemand)->result;
  Alloc("b", ResAllocKind::OnDemand);
  // The second allocation takes "b" to two uses, so the first release below leaves one and must
  // not move it.
  Alloc("b", ResAllocKind::OnDemand);
  stepper.Frames(3);
  cache->ReleaseAsset("b");
  EXPECT_EQ(Keys(cache->ondemandList), (std::vector<std::string>{"a", "b"})) << "still used";
  cache->ReleaseAsset("b");
  // The front is where eviction starts, so an asset that has just become unused is considered
  // before "a", which is in use.
  EXPECT_EQ(Keys(cache->ondemandList), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(cache->allocAssets["b"]->lastUsedFrame, cache->nowframe);
  cache->ReleaseAsset("absent");

  stepper.Frames(2);
  // UseAssetNow refreshes the frame and the position without adding a use: "b" is evicted below
  // with no further release.
  cache->UseAssetNow("b");
  EXPECT_EQ(Keys(cache->ondemandList), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cache->allocAssets["b"]->lastUsedFrame, cache->nowframe);
  cache->UseAssetNow("absent");

  // A released listener no longer hears of the eviction.
  int heard = 0;
  auto listener = std::make_shared<std::function<void(TestCache::AssetResource&)>>(
      [&](TestCache::AssetResource&) { ++heard; });
  TestCache::ResourceHolder res;
  cache->UseLoadedAsset("a", ResAllocKind::OnDemand, res, listener);
  // Drops the listener together with one of the two uses of "a"; the next call drops the last one.
  cache->ReleaseAsset("a", listener);
  cache->ReleaseAsset("a");
  stepper.Frames(TestCache::min_alive_frame + 1);
  cache->UnloadAllAssets();
  EXPECT_TRUE(cache->allocAssets.empty());
  EXPECT_EQ(heard, 0);
  EXPECT_FALSE(a->isValid()) << "the record was cleared";
}

TEST_F(AssetManagerTest, AgeEvictionKeepsAssetsInUseAndTheExcludedKey) {
  cache->maxAssetCost = 0;
  Alloc("held", ResAllocKind::Disposable);
  Alloc("idle", ResAllocKind::Disposable);
  cache->ReleaseAsset("idle");
  // Moves "idle" behind "held", so the eviction walk has to step over a record in use instead of
  // stopping there.
  cache->UseAssetNow("idle");
  ASSERT_EQ(Keys(cache->disposableList), (std::vector<std::string>{"held", "idle"}));
  stepper.Frames(3 * TestCache::mean_fps);
  EXPECT_EQ(Keys(cache->disposableList), (std::vector<std::string>{"held"}));
  EXPECT_EQ(cache->totalcost, 1);
  EXPECT_TRUE(cache->allocAssets["held"]->isValid());

  cache->maxAssetCost = 10;
  Alloc("p", ResAllocKind::Fixed);
  Alloc("q", ResAllocKind::Fixed);
  cache->ReleaseAsset("p");
  cache->ReleaseAsset("q");
  stepper.Frames(TestCache::min_alive_frame + 1);
  cache->UnloadUnusedAssets();
  // "held", "p" and "q" cost 3 against a budget of 10, so UnloadUnusedAssets has nothing to do.
  EXPECT_EQ(cache->totalcost, 3) << "within budget: unused assets stay";
  // UnloadAllAssets ignores the budget, and Fixed does not protect an unused asset: "q" goes and
  // only the excluded "p" stays.
  cache->UnloadAllAssets(std::string("p"));
  EXPECT_EQ(Keys(cache->fixedList), (std::vector<std::string>{"p"}));
  cache->UnloadAllAssets();
  EXPECT_TRUE(Keys(cache->fixedList).empty());
  EXPECT_EQ(cache->allocAssets.count("held"), 1u);
}

TEST_F(AssetManagerTest, ClearReleasesTheAssetAsItsTypeSays) {
  testing_support::TempDir dir;
  dir.Write("note.txt", "text");
  vorta::BuiltinResources::SetFolder(dir.str());
  struct Case {
    ResAllocType type;
    bool destroyed;
  };
  for (const Case& c : {Case{ResAllocType::Bundle, true}, Case{ResAllocType::Resource, true},
                        Case{ResAllocType::Template, false}, Case{ResAllocType::Custom, false},
                        Case{ResAllocType::None, false}}) {
    // A Resource asset is released through BuiltinResources, so it has to be loaded from there;
    // the other types can use an asset made in memory.
    vorta::Asset* asset = c.type == ResAllocType::Resource
                              ? vorta::BuiltinResources::Load<vorta::TextAsset>("note")
                              : vorta::TextAsset::Create("x", "data");
    ASSERT_NE(asset, nullptr);
    vorta::Ref<vorta::Asset> ref(asset);
    TestCache::AssetResource rec;
    rec.asset = asset;
    rec.allocType = c.type;
    rec.usedCount = 1;
    rec.key = "x";
    bool sawAsset = false;
    rec.register_(std::make_shared<std::function<void(TestCache::AssetResource&)>>(
        [&](TestCache::AssetResource& r) { sawAsset = r.isValid(); }));
    rec.Clear();
    // The listener ran while the asset was still valid, so Clear notifies before it releases.
    EXPECT_TRUE(sawAsset);
    // For Template, Custom and None the asset outlives the record, and Clear merely drops the
    // reference.
    EXPECT_EQ(!ref, c.destroyed) << static_cast<int>(c.type);
    EXPECT_EQ(rec.usedCount, 0);
    EXPECT_TRUE(rec.key.empty());
    EXPECT_TRUE(rec.onresign.empty());
    EXPECT_FALSE(rec.isValid());
    if (c.type == ResAllocType::Resource) {
      EXPECT_NE(vorta::BuiltinResources::Load<vorta::TextAsset>("note"), nullptr)
          << "unloaded, so it loads again";
    }
  }
  vorta::BuiltinResources::Reset();
}

TEST(ResManager, DoesNothingAndNeverCallsBack) {
  ResourceManagement::ResManager<vorta::Ref<vorta::Asset>> manager;
  bool called = false;
  manager.LoadResoure(
      7, [&](ResourceManagement::LoadResData<vorta::Ref<vorta::Asset>>) { called = true; },
      ResAllocKind::Fixed);
  manager.Release(7);
  EXPECT_FALSE(called);
  ResourceManagement::ResAtlas atlas;
  atlas.UVMaps.emplace_back(0.5f, 0.25f, 0.5f, 0.0f);
  // 0.25 appears once among the arguments, so a changed parameter order would show here.
  EXPECT_EQ(atlas.UVMaps[0].uOffset, 0.25f);
}

}  // namespace
