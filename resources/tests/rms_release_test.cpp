// RMS unloads, locks, record lists and bundle queries over real bundle files, frame by frame.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/asset_operation.h"
#include "engine/assets/bundle.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "resources/tests/load_fixture.h"

namespace {

using resources_test::kGhost;
using resources_test::kHello;
using resources_test::kHero;

// Load takes a counted reference through RMS, while Locks and StateOf read the loader's record of
// a bundle. The tests therefore set what RMS was asked to do against what the bundle layer holds
// afterwards.
class RmsRelease : public resources_test::LoadTest {
 protected:
  // Loads name through RMS (counted, recorded in recordListID) and returns the asset.
  vorta::Ref<vorta::Object> Load(const std::string& name, int32_t recordListID = -1) {
    // The holder is shared with the load task, which puts the asset into data. It is read only
    // after RunTask has driven the task, so an asset that failed to load shows up as an empty
    // reference.
    auto holder = std::make_shared<RMSVortaObject>();
    EXPECT_TRUE(RunTask(RMS::LoadEx<vorta::Object>(name, holder, recordListID)));
    return holder->data;
  }
  static int32_t Locks(const std::string& bundle) { return Record(bundle).LockCount; }
  static eAssetBundleState StateOf(const std::string& bundle) { return Record(bundle).State; }
};

// Follows one list through its life: repeated loads add to an entry's count, a release by id or by
// path gives back the whole entry, and the bundle's reference count has to move by the same amount
// each time.
TEST_F(RmsRelease, RecordListsCountReleaseByIdAndByPathAndGoBackToThePool) {
  Install();
  const int32_t list = RMS::CreateRecordList();
  ASSERT_GE(list, 0);
  Load("Hello", list);
  Load("Hello", list);  // a cached hit, recorded again
  Load("Hero", list);
  const int32_t hello = RMS::GetAssetID("Hello");
  // The list counts different assets, not loads: three loads of two assets give 2, and Hello's own
  // entry holds the 2.
  EXPECT_EQ(RMS::GetRecordListCount(list), 2);
  EXPECT_EQ(RMS::GetCountInRecordList(hello, list), 2);
  // The id -1 names no list, so the count is 0 and not an error.
  EXPECT_EQ(RMS::GetCountInRecordList(hello, -1), 0);
  EXPECT_EQ(RMS::GetCountInRecordList(RMS::GetAssetID("Icon"), list), 0);
  // Both assets live in bundle a, so its count is the sum of the loads: 2 for Hello plus 1 for
  // Hero.
  EXPECT_EQ(Refs("a"), 3);

  // A count below the recorded one keeps the entry and releases nothing.
  EXPECT_FALSE(RMS::ReleaseAssetInRecordList(hello, list, 1));
  EXPECT_EQ(RMS::GetCountInRecordList(hello, list), 2);
  EXPECT_EQ(Refs("a"), 3);
  // The count of 5 would be enough here, so these two refusals come from the missing list and from
  // an asset that was never recorded in this one.
  EXPECT_FALSE(RMS::ReleaseAssetInRecordList(hello, -1, 5));
  EXPECT_FALSE(RMS::ReleaseAssetInRecordList(RMS::GetAssetID("Icon"), list, 5));
  // A count equal to the recorded 2 removes the entry and returns both references at once, which
  // takes bundle a from 3 to 1.
  EXPECT_TRUE(RMS::ReleaseAssetInRecordList(hello, list, 2));
  EXPECT_EQ(RMS::GetCountInRecordList(hello, list), 0);
  EXPECT_EQ(Refs("a"), 1);
  EXPECT_FALSE(RMS::ReleaseAssetInRecordList(kGhost, list, 1));
  EXPECT_TRUE(RMS::ReleaseAssetInRecordList(kHero, list, 1));
  EXPECT_EQ(RMS::GetRecordListCount(list), 0);
  EXPECT_EQ(Refs("a"), 0);
  // Hero held the last reference, so the bundle unloads within the release call itself, with no
  // frame in between.
  EXPECT_EQ(StateOf("a"), eAssetBundleState::Unloaded);

  // Released with reuse: emptied and still in use; without: back to the pool.
  Load("Hello", list);
  Load("Shared", list);
  // One reference comes through bundle a, which depends on b, and one from Shared, which is stored
  // in b.
  EXPECT_EQ(Refs("b"), 2);
  RMS::ReleaseRecordedAssets(list, true);
  EXPECT_EQ(RMS::GetRecordListCount(list), 0);
  EXPECT_EQ(Refs("a"), 0);
  EXPECT_EQ(Refs("b"), 0);
  Load("Hello", list);
  RMS::ReleaseRecordedAssets(list, false);
  // An answer of -1 means that the list is not in use, while 0 above means that it is in use and
  // empty.
  EXPECT_EQ(RMS::GetRecordListCount(list), -1);
  EXPECT_EQ(Refs("a"), 0);
  RMS::ReleaseRecordedAssets(list, false);  // unknown now: nothing
  RMS::ReleaseRecordedAssets(999, true);
  EXPECT_EQ(RMS::GetRecordListCount(999), -1);
}

TEST_F(RmsRelease, CreateRecordListAnswersMinusOneOnceThePoolIsExhausted) {
  Install();
  int32_t last = 0;
  // The limit of 600 ends the loop even if the pool never runs out. The failing call is not
  // counted, so made holds the successes and last the answer that stopped the loop.
  int made = 0;
  while (made < 600 && (last = RMS::CreateRecordList()) >= 0) ++made;
  EXPECT_EQ(made, 512);
  EXPECT_EQ(last, -1);
  EXPECT_TRUE(log.Contains("CreateRecordList: all 512 record lists are in use"));
  RMS::ReleaseRecordedAssets(7, false);
  // With the other 511 lists still taken, the id just given back is the one free id, so the next
  // call has to return 7.
  EXPECT_EQ(RMS::CreateRecordList(), 7);
}

// A lock is a count kept per bundle, apart from the reference count. The test raises it along two
// routes, then takes it down again and checks which bundles stay loaded at each step.
TEST_F(RmsRelease, LocksThroughADependencyRefuseUnloadsUntilRemoved) {
  Install();
  Load("Hello");
  RMS::AddRMSLock("Hello", false);  // bundle a and its dependency b
  // With true the name is a bundle and just that bundle is locked. With false it is an asset, and
  // the lock also reaches the bundles its own bundle depends on. Hence b stands at 2 and a at 1.
  RMS::AddRMSLock("b", true);
  EXPECT_EQ(Locks("a"), 1);
  EXPECT_EQ(Locks("b"), 2);

  log.Clear();
  RMS::UnloadAssetBundle("a", true, false);
  // The refusal is logged as an error, and the asset can still be found afterwards, so a refused
  // unload leaves the loaded objects alone.
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "UnloadAssetBundle \"a\" failed"), 1u);
  EXPECT_EQ(StateOf("a"), eAssetBundleState::Loaded);
  EXPECT_NE(RMS::PeekAsset<vorta::TextAsset>("Hello"), nullptr);

  // Without autoUnload an unlocked, released bundle stays until its release.
  RMS::DelRMSLock("Hello", false, false);
  // Removing the lock by asset name undoes both halves of the earlier call: a goes from 1 to 0 and
  // b from 2 to 1.
  EXPECT_EQ(Locks("a"), 0);
  EXPECT_EQ(Locks("b"), 1);
  EXPECT_EQ(StateOf("a"), eAssetBundleState::Loaded);
  RMS::ReleaseAsset("Hello");
  // No lock holds a any more, so losing its last reference unloads it. Its dependency b loses a's
  // reference in the same step but keeps its own lock.
  EXPECT_EQ(StateOf("a"), eAssetBundleState::Unloaded);
  EXPECT_EQ(StateOf("b"), eAssetBundleState::Loaded);  // still locked

  // With autoUnload the last lock's removal unloads the unreferenced bundle.
  RMS::DelRMSLock("b", true, true);
  EXPECT_EQ(Locks("b"), 0);
  EXPECT_EQ(StateOf("b"), eAssetBundleState::Unloaded);

  // Unknown names change nothing.
  RMS::AddRMSLock("nobody", true);
  RMS::AddRMSLock("Nobody", false);
  RMS::DelRMSLock("Nobody", false, true);
  EXPECT_EQ(Locks("a"), 0);
}

// While lock mode is on, loads lock their bundles and the mode notes what was locked. Turning it
// off hands over that list but leaves the locks in place.
TEST_F(RmsRelease, LockModeRecordsPathsOrBundleNames) {
  Install();
  EXPECT_TRUE(RMS::DisableLockMode().empty());

  RMS::EnableLockMode(false);
  RMS::EnableLockMode(true);  // already on: no change
  Load("Hello");
  // The list holds a path although the second enable asked for bundle names, which shows that the
  // first call's choice stands until the mode is turned off.
  EXPECT_EQ(RMS::DisableLockMode(), std::vector<std::string>{kHello});
  EXPECT_EQ(Locks("a"), 1);
  EXPECT_EQ(Locks("b"), 1);
  // The list was handed over by the previous call, so a second disable has nothing left to give.
  EXPECT_TRUE(RMS::DisableLockMode().empty());

  RMS::EnableLockMode(true);
  Load("Shared");
  EXPECT_EQ(RMS::DisableLockMode(), std::vector<std::string>{"b"});
  // The lock from the first round was never removed, so this one brings b from 1 to 2.
  EXPECT_EQ(Locks("b"), 2);
}

TEST_F(RmsRelease, UnloadSerrializationDropsFilesAndKeepsTheLoadedObjects) {
  Install();
  const vorta::Ref<vorta::Object> hello = Load("Hello");
  ASSERT_NE(hello, nullptr);
  // Loading Hello opened two files, bundle a and its dependency b. The later counts are measured
  // against these two.
  ASSERT_EQ(vorta::Bundle::OpenBundles().size(), 2u);

  RMS::UnloadSerrialization(kHello, false);
  EXPECT_TRUE(Front().IsSerializationUnloaded("a"));
  // With false the call stops at the asset's own bundle and leaves the dependency's file open.
  EXPECT_FALSE(Front().IsSerializationUnloaded("b"));
  EXPECT_EQ(vorta::Bundle::OpenBundles().size(), 1u);
  RMS::UnloadSerrialization("Assets/No/Such.txt", true);
  EXPECT_EQ(vorta::Bundle::OpenBundles().size(), 1u);

  RMS::UnloadSerrialization(kHello, true);
  // With true the dependency is closed as well, even though the asset's own bundle had been
  // dropped by the earlier call.
  EXPECT_TRUE(Front().IsSerializationUnloaded("b"));
  EXPECT_TRUE(vorta::Bundle::OpenBundles().empty());
  const auto* text = dynamic_cast<const vorta::TextAsset*>(hello.GetOrNull());
  ASSERT_NE(text, nullptr);
  // The text is read after both files have been closed, so it has to come from the object in
  // memory.
  EXPECT_EQ(text->Text(), "hello");
}

TEST_F(RmsRelease, PathIdAndBundleQueries) {
  Install();
  EXPECT_EQ(RMS::GetAssetFullPath("hello"), kHello);
  // A path that is not known comes back in lower case instead of as an empty string, so the result
  // alone does not tell whether the asset exists.
  EXPECT_EQ(RMS::GetAssetFullPath("No/SUCH"), "no/such");
  const int32_t id = RMS::GetAssetID("Hello");
  EXPECT_GE(id, 0);
  EXPECT_EQ(RMS::GetAssetIDByFullPath(kHello), id);
  // This lookup wants the complete path. The short form, which GetAssetID accepts, answers -1.
  EXPECT_EQ(RMS::GetAssetIDByFullPath("Hello"), -1);
  EXPECT_EQ(RMS::GetAssetID("No/Such"), -1);
  EXPECT_EQ(RMS::GetAssetPathByID(id), std::optional<std::string>(kHello));
  EXPECT_EQ(RMS::GetAssetPathByID(99999), std::nullopt);
  EXPECT_EQ(RMS::GetAssetBundleMD5("a"), std::optional<std::string>("m"));
  EXPECT_EQ(RMS::GetAssetBundleMD5("zz"), std::nullopt);
  EXPECT_EQ(RMS::GetAssetBundleFileLength("heavy"), 10'000'000);
  EXPECT_EQ(RMS::GetAssetBundleFileLength("zz"), 0);
  EXPECT_FALSE(log.Contains("Unknown path"));  // the queries never log

  RMS::AssetBundleState bundle;
  RMS::AssetState asset;
  // The return value says whether the bundle is listed at all. Whether it is loaded stands in the
  // state, so a listed but unloaded bundle answers true.
  EXPECT_TRUE(RMS::GetAssetBundleState("a", bundle));
  EXPECT_EQ(bundle.State, RMS::AssetBundleLoadedState::NotLoaded);
  EXPECT_TRUE(RMS::GetAssetState("Hello", asset));
  EXPECT_FALSE(asset.Loaded);

  Load("Hello");
  Load("Hello");
  EXPECT_TRUE(RMS::GetAssetBundleState("a", bundle));
  EXPECT_EQ(bundle.RefCount, 2);
  EXPECT_EQ(bundle.State, RMS::AssetBundleLoadedState::Loaded);
  EXPECT_TRUE(RMS::GetAssetState("HELLO", asset));
  EXPECT_TRUE(asset.Loaded);
  EXPECT_EQ(asset.AssetBundleState.RefCount, 2);
  EXPECT_EQ(asset.AssetBundleState.State, RMS::AssetBundleLoadedState::Loaded);
  EXPECT_TRUE(RMS::GetAssetState(kGhost, asset));  // listed, not in the file
  EXPECT_FALSE(asset.Loaded);
  EXPECT_TRUE(RMS::GetAssetState(kHero, asset));  // in the file, not loaded yet
  EXPECT_FALSE(asset.Loaded);

  // Unknown: false and zeroed.
  EXPECT_FALSE(RMS::GetAssetBundleState("zz", bundle));
  // The struct still held a count of 2 from the query before, so the zero proves that a failed
  // query overwrites its output.
  EXPECT_EQ(bundle.RefCount, 0);
  EXPECT_EQ(bundle.State, RMS::AssetBundleLoadedState::NotLoaded);
  EXPECT_FALSE(RMS::GetAssetState("No/Such", asset));
  EXPECT_FALSE(asset.Loaded);
  EXPECT_EQ(asset.AssetBundleState.RefCount, 0);
  EXPECT_EQ(asset.AssetBundleState.State, RMS::AssetBundleLoadedState::NotLoaded);
}

TEST(RmsConvertState, MapsTwoAndOneAndAnythingElseAndDropsTheLockCount) {
  const struct {
    eAssetBundleState loader;
    RMS::AssetBundleLoadedState expected;
  } cases[] = {
      {eAssetBundleState::Loaded, RMS::AssetBundleLoadedState::Loaded},
      {eAssetBundleState::Loading, RMS::AssetBundleLoadedState::Loading},
      {eAssetBundleState::Unloaded, RMS::AssetBundleLoadedState::NotLoaded},
      {static_cast<eAssetBundleState>(7), RMS::AssetBundleLoadedState::NotLoaded},
      {static_cast<eAssetBundleState>(-1), RMS::AssetBundleLoadedState::NotLoaded},
  };
  for (const auto& c : cases) {
    AssetBundleSystem::AssetBundleState state;
    // Lock and reference counts are given different values, so a conversion that copied the wrong
    // one would yield 5 instead of 3.
    state.LockCount = 5;
    state.RefCount = 3;
    state.State = c.loader;
    const RMS::AssetBundleState converted = RMS::ConvertState(state);
    EXPECT_EQ(converted.State, c.expected) << static_cast<int>(c.loader);
    EXPECT_EQ(converted.RefCount, 3);
  }
  static_assert(sizeof(RMS::AssetBundleState) == 2 * sizeof(int32_t), "no lock count");
}

// A text asset that notes the collection count and frame when the engine frees it.
class Probe : public vorta::TextAsset {
 public:
  // The results are static because the engine owns the probe and destroys it, so they must outlive
  // the object. A value of -1 means that no probe has been freed yet.
  static inline int gcAtRelease = -1;
  static inline int64_t frameAtRelease = -1;
  static inline testing_support::FrameStepper* stepper = nullptr;

 protected:
  // Both values are noted before the base class releases its data. The stepper pointer is used
  // without a check, so it has to be set before a probe can be freed.
  void ReleaseData() override {
    gcAtRelease = vorta::AssetMemory::GarbageCollectRequests();
    frameAtRelease = stepper->player().FrameCount();
    TextAsset::ReleaseData();
  }
};

// One frame of an unload task: the collection count and whether the task still ran.
struct Step {
  int gc;
  bool running;
  bool operator==(const Step&) const = default;
};

// Each task asks for two collections and frees unused assets between them. The test samples the
// request count once per frame and compares it with the count the probe saw when it was freed.
TEST_F(RmsRelease, UnloadTasksCollectAndUnloadInTheirOrder) {
  Install();
  vorta::AssetOperation::SetFrames(2);
  Probe::stepper = &stepper;
  struct Case {
    const char* name;
    std::function<vorta::Enumerator()> task;
    int gcWhenFreed;    // collections before the unused assets go
    int framesBetween;  // frames from the release to the last collection
  };
  const Case cases[] = {
      {"UnloadUnusedAssets", [] { return RMS::UnloadUnusedAssets(); }, 1, 0},
      {"UnloadAllAsync", [] { return RMS::UnloadAllAsync(false, true); }, 1, 0},
      {"ClearUnUseData", [] { return RMS::ClearUnUseData(); }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load("Hero");
    RMS::ReleaseAsset("Hero");
    Load("Hello");  // a stays referenced
    Front().AddLoadFail("a failure");
    // Nothing refers to the probe, so the task's own removal of unused assets is what frees it.
    vorta::AssetStore::Add(std::make_unique<Probe>());
    Probe::gcAtRelease = -1;
    // The request count keeps growing across cases, so each case is measured from its own starting
    // value.
    const int before = vorta::AssetMemory::GarbageCollectRequests();
    const CoroutineMgr::CoroutineEx ex = CoroutineMgr::StartCoroutineEx(c.task());
    // The first sample is taken before a frame has passed. It shows what the task does within the
    // start call: one collection for two of the tasks, none for UnloadAllAsync.
    std::vector<int> trace{vorta::AssetMemory::GarbageCollectRequests() - before};
    int64_t lastCollection = -1;
    while (ex.IsRunning() && trace.size() < 20) {
      stepper.Frames(1);
      const int gc = vorta::AssetMemory::GarbageCollectRequests() - before;
      if (gc != trace.back()) lastCollection = stepper.player().FrameCount();
      trace.push_back(gc);
      // Until the second collection has been asked for, the failure message has to stay. A task
      // that clears it may do so only from that point on.
      if (ex.IsRunning() && gc < 2) {
        EXPECT_FALSE(Front().LoadFailMsg().empty());
      }
    }
    EXPECT_FALSE(ex.IsRunning());
    EXPECT_EQ(trace.back(), 2);
    EXPECT_EQ(Probe::gcAtRelease - before, c.gcWhenFreed);
    // This is a lower bound. Zero lets the last collection fall in the frame of the release, while
    // 1 for ClearUnUseData demands a later frame.
    EXPECT_GE(lastCollection - Probe::frameAtRelease, c.framesBetween);
    if (std::string(c.name) == "UnloadAllAsync") {
      EXPECT_EQ(trace.front(), 0);  // UnloadAll, then a frame before the first collection
      EXPECT_EQ(StateOf("a"), eAssetBundleState::Loaded);  // referenced, checkRef
    } else {
      EXPECT_EQ(trace.front(), 1);
    }
    EXPECT_EQ(Front().LoadFailMsg().empty(), std::string(c.name) == "ClearUnUseData");
    // Gives back the case's reference on bundle a, so the next pass does not start with one left
    // over.
    RMS::ReleaseAsset("Hello");
    Front().ClearLog();
  }
  // Without checkRef UnloadAll unloads a referenced, unlocked bundle.
  Load("Hello");
  EXPECT_TRUE(RunTask(RMS::UnloadAllAsync(false, false)));
  EXPECT_EQ(StateOf("a"), eAssetBundleState::Unloaded);
}

}  // namespace
