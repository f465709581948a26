// Asset requests by name through RMS and KRResource, frame by frame over real bundle files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/resource_startup.h"
#include "engine/assets/scene_loading.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/scene_object.h"
#include "resources/resource_startup_impl.h"
#include "resources/tests/load_fixture.h"

namespace {

using resources_test::kBig;
using resources_test::kGhost;
using resources_test::kHello;
using resources_test::kHero;
using resources_test::kIcon;
using resources_test::kTown;

// One delivery to a KRResourceLoadCallback: when and what.
struct Delivery {
  // Frame count of the player when the callback ran. Comparing it with the frame of the request
  // tells a delivery inside the call from a later one.
  int64_t frame = 0;
  std::string name;
  vorta::Ref<vorta::Object> asset;
  // Kept exactly as received, so a test can compare it by pointer with what the request passed.
  KRResource::LoadArgs args;
};

class RmsLoad : public resources_test::LoadTest {
 protected:
  // Each call makes a new callback, but they all append to the same list, so deliveries of several
  // requests stand in the order in which they ran. The callback holds this and must not run after
  // the fixture is gone.
  KRResourceLoadCallback Recorder() {
    return KRResourceLoadCallback([this](const std::string& name, vorta::Ref<vorta::Object> asset,
                                         KRResource::LoadArgs args) {
      got.push_back(Delivery{Frame(), name, asset, args});
    });
  }
  int64_t Frame() { return stepper.player().FrameCount(); }

  // Nothing empties this between steps of a test. A test that loops or counts again has to clear
  // it or allow for the earlier entries.
  std::vector<Delivery> got;
};

TEST_F(RmsLoad, UnknownNameOrNoListLogsTwiceTakesNothingAndNeverCallsBack) {
  for (const bool listLoaded : {true, false}) {
    SCOPED_TRACE(listLoaded ? "list loaded" : "list not loaded yet");
    // Both singletons are dropped before each Install, so the pass without a list cannot profit
    // from the list that the first pass loaded.
    AssetBundleMonitor::DestroyInst(true);
    AssetBundleLoader::DestroyInst();
    Install(listLoaded);
    log.Clear();
    got.clear();
    KRResource::Load("No/Such", "", Recorder());
    stepper.Frames(5);
    EXPECT_TRUE(got.empty());
    // The lookup reports the name in lower case and the load reports it as the caller wrote it. A
    // count of one for each, after five frames, shows that nothing retries the request.
    EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Unknown path: no/such"), 1u);
    EXPECT_EQ(log.Count(vorta::LogLevel::Error, "RMS.LoadEx(No/Such) Error : Resource Not Found"),
              1u);
    if (listLoaded) {
      EXPECT_EQ(Refs("a") + Refs("b"), 0);
    } else {
      // Without a list the same two errors appear, and a further message gives the cause.
      EXPECT_TRUE(log.Contains("Manifest.json is not loaded."));
    }
  }
}

TEST_F(RmsLoad, FreshThenCachedLoadsCountAndDeliverInALaterFrame) {
  Install();
  // Taken before the request, because the delivery must carry a strictly greater frame number.
  const int64_t start = Frame();
  KRResource::Load("Hello", "", Recorder());
  EXPECT_TRUE(got.empty()) << "never inside Load";
  // A fresh load has no fixed length in frames, so the wait is bounded at 20. The assertion also
  // guards the reads of got[0] below.
  ASSERT_TRUE(stepper.RunUntil([&] { return !got.empty(); }, 20));
  EXPECT_GT(got[0].frame, start);
  EXPECT_EQ(got[0].name, "Hello");
  auto* text = dynamic_cast<vorta::TextAsset*>(got[0].asset.GetOrNull());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(), "hello");
  EXPECT_EQ(got[0].args, nullptr);
  // A fresh load: the bundle and its dependency, not the asset.
  EXPECT_EQ(Refs("a"), 1);
  EXPECT_EQ(Refs("b"), 1);
  EXPECT_EQ(Uses(kHello), 0);

  // Cached: still a later frame, +1 on the asset, its bundle and the dependency.
  auto args = std::make_shared<std::vector<vorta::lua::Value>>();
  args->push_back(vorta::lua::Value(7));
  // The lower-case spelling finds what "Hello" loaded, so the cache does not depend on the case of
  // the request.
  KRResource::Load("hello", "lock", Recorder(), args);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(Uses(kHello), 1) << "counted at the request";
  stepper.Frames(1);
  ASSERT_EQ(got.size(), 2u) << "delivered one frame later";
  // The hit hands out the very object of the first delivery, not a second copy of the asset.
  EXPECT_EQ(got[1].asset.GetOrNull(), got[0].asset.GetOrNull());
  EXPECT_EQ(got[1].args, args);
  EXPECT_EQ(Refs("a"), 2);
  EXPECT_EQ(Refs("b"), 2);

  // No callback: the references are taken all the same.
  KRResource::Load("Hello", "", nullptr);
  stepper.Frames(2);
  EXPECT_EQ(Refs("a"), 3);
  // References run one ahead of uses: the fresh load counted for the bundle only, giving 1 + 2 = 3
  // references, while the two hits alone give 2 uses.
  EXPECT_EQ(Uses(kHello), 2);
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(RmsLoad, MissingOrMistypedAssetKeepsTheFreshReferencesAndRecordsTheFailure) {
  Install();
  struct Case {
    const char* name;
    const char* asked;
    bool asTexture;
  };
  const Case cases[] = {{"not in the bundle file", "Ghost", false},
                        {"of another type", "Hello", true}};
  // Expected count over both cases. They share one Install and a failed load does not give its
  // bundle references back, so it is 1 after the first case and 2 after the second.
  int refs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    // Read anew in each pass, since the failure count also carries over from the case before.
    const int failures = Front().LoadFailCount();
    auto holder = std::make_shared<RMSVortaObject>();
    // The type asked for is a template argument and must be fixed at compile time, hence two
    // instantiations chosen by the flag. Asking for a texture under a text asset's name forces the
    // type mismatch.
    vorta::Enumerator task = c.asTexture ? RMS::LoadEx<vorta::Texture2D>(c.asked, holder)
                                         : RMS::LoadEx<vorta::Object>(c.asked, holder);
    ASSERT_TRUE(RunTask(std::move(task)));
    EXPECT_FALSE(holder->data);
    ++refs;
    EXPECT_EQ(Refs("a"), refs);
    EXPECT_EQ(Refs("b"), refs);
    EXPECT_EQ(Front().LoadFailCount(), failures + 1);
    // Stops the test here if the list is empty, because back() on an empty container is undefined.
    ASSERT_FALSE(Front().LoadFailMsg().empty());
    EXPECT_NE(Front().LoadFailMsg().back().find(c.asTexture ? kHello : kGhost), std::string::npos);
    EXPECT_TRUE(
        log.Contains(std::string("RMS.LoadEx(") + c.asked + ") Error : Resource Not Found"));
  }
  // Only a KRResource.Load that finds nothing stays silent towards its caller.
  KRResource::Load("Ghost", "", Recorder());
  stepper.Frames(5);
  // The failed load is reported through the log and the failure list, not by a callback with an
  // empty asset. A caller waiting for its callback would wait forever.
  EXPECT_TRUE(got.empty());
}

TEST_F(RmsLoad, TwoConcurrentLoadsOfOneNameMakeTwoLoadsAndTwoReferences) {
  Install();
  KRResource::Load("Big", "", Recorder());
  KRResource::Load("Big", "", Recorder());
  // The second request does not join the first one, although both ask for the same asset in the
  // same frame.
  EXPECT_EQ(RMS::LoadTaskCount(), 2);
  ASSERT_TRUE(stepper.RunUntil([&] { return got.size() == 2; }, 50));
  // Two separate loads still end in one shared object, while the bundle holds a reference for each
  // of them.
  EXPECT_EQ(got[0].asset.GetOrNull(), got[1].asset.GetOrNull());
  EXPECT_EQ(Refs("heavy"), 2);
  EXPECT_EQ(RMS::LoadTaskCount(), 0);
}

TEST_F(RmsLoad, CallbackFormsByNameAndIdOnTheirHosts) {
  Install();
  const int32_t id = Front().GetAssetID(kHello);
  ASSERT_GT(id, 0);
  std::vector<std::string> calls;
  // An empty reference is recorded as "none", so that hits and misses can be compared in one list.
  // Both callbacks write to the local vector by reference and must not outlive the test.
  const RMS::EndCallback<vorta::TextAsset> text = [&](vorta::Ref<vorta::TextAsset> a) {
    calls.push_back(a ? a->Text() : "none");
  };
  const RMS::EndCallbackP<vorta::TextAsset, int> withPid = [&](vorta::Ref<vorta::TextAsset> a,
                                                               int pid) {
    calls.push_back((a ? a->Text() : std::string("none")) + "#" + std::to_string(pid));
  };

  // A miss through Load: the callback once the load has ended; then every form hits.
  ASSERT_TRUE(RunTask(RMS::Load<vorta::TextAsset>("Hello", text)));
  ASSERT_EQ(calls.size(), 1u);
  calls.clear();
  // Driven by hand instead of through a host: the first MoveNext both calls back and finishes, so
  // it returns false without having yielded.
  vorta::Enumerator hit = RMS::Load<vorta::TextAsset>(id, text);
  EXPECT_FALSE(hit.MoveNext()) << "a hit ends in the first step";
  EXPECT_EQ(calls, std::vector<std::string>{"hello"});
  calls.clear();
  testing_support::RunRoutine(RMS::Load<vorta::TextAsset, int>("hello", 41, withPid));
  testing_support::RunRoutine(RMS::Load<vorta::TextAsset, int>(id, 42, withPid));
  EXPECT_EQ(calls, (std::vector<std::string>{"hello#41", "hello#42"}));
  calls.clear();

  // Started as coroutines because the wait needs a host that steps them once per frame. The two
  // callbacks then run in the order in which they were started.
  CoroutineMgr::StartCoroutineEx(RMS::LoadNextFrame<vorta::TextAsset>("Hello", text));
  CoroutineMgr::StartCoroutineEx(RMS::LoadNextFrame<vorta::TextAsset, int>("Hello", 43, withPid));
  EXPECT_TRUE(calls.empty()) << "a hit waits one frame";
  stepper.Frames(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"hello", "hello#43"}));
  calls.clear();

  RMS::LoadCB<vorta::TextAsset>("Hello", text);
  RMS::LoadCB<vorta::TextAsset>(id, text);
  RMS::LoadCB<vorta::TextAsset, int>("Hello", 44, withPid);
  RMS::LoadCB<vorta::TextAsset, int>(id, 45, withPid);
  RMS::LoadCBNextFrame<vorta::TextAsset>("Hello", text);
  RMS::LoadCBNextFrame<vorta::TextAsset, int>("Hello", 46, withPid);
  // The four LoadCB hits answered inside their calls. The two LoadCBNextFrame ones are still
  // waiting and bring the total to 6 after one frame.
  EXPECT_EQ(calls.size(), 4u);
  stepper.Frames(1);
  EXPECT_EQ(calls.size(), 6u);
  // The fresh load, then one reference per counted hit: 1 + 2 + 2 + 6.
  EXPECT_EQ(Refs("a"), 12);
  EXPECT_EQ(Refs("b"), 12);
  // The hits are one stepped by hand, two run to the end, two next-frame coroutines and six LoadCB
  // forms, so 1 + 2 + 2 + 6 = 11. The fresh load adds a reference but no use, which makes 12
  // against 11.
  EXPECT_EQ(Uses(kHello), 11);
  calls.clear();

  // Misses call back with none after their own texts.
  log.Clear();
  ASSERT_TRUE(RunTask(RMS::Load<vorta::TextAsset>("Nope", text)));
  // The value passed along with an unknown id still reaches the callback, as "none#47". The id
  // form also logs under a different operation name than the name forms.
  ASSERT_TRUE(RunTask(RMS::Load<vorta::TextAsset, int>(99999, 47, withPid)));
  ASSERT_TRUE(RunTask(RMS::LoadNextFrame<vorta::TextAsset>("Nope2", text)));
  EXPECT_EQ(calls, (std::vector<std::string>{"none", "none#47", "none"}));
  EXPECT_TRUE(log.Contains("RMS.LoadEx(Nope) Error : Resource Not Found"));
  EXPECT_TRUE(log.Contains("RMS.LoadByIDAsync(99999) Error : Resource ID Not Found"));
  EXPECT_TRUE(log.Contains("RMS.LoadNextFrame(Nope2) Error : Resource Not Found"));

  // LoadEx by id fills its holder at once on a hit.
  auto holder = std::make_shared<RMSVortaObject>();
  testing_support::RunRoutine(RMS::LoadEx<vorta::TextAsset>(id, holder));
  EXPECT_TRUE(holder->data);
  // Empties the holder, so a holder tells a finished load from none only until DelObj is called.
  holder->DelObj();
  EXPECT_FALSE(holder->data);
}

TEST_F(RmsLoad, PeekChangesNothingCacheCountsOnlyOnAHitAndNeverLoads) {
  Install();
  const int32_t list = Front().CreateRecordList();
  EXPECT_FALSE(RMS::PeekAsset<vorta::Object>("Hello"));
  EXPECT_FALSE(RMS::LoadCache<vorta::Object>("Hello", list));
  EXPECT_EQ(RMS::LoadTaskCount(), 0);
  // A load started by mistake would need some frames to show, so the cache is checked again after
  // three of them.
  stepper.Frames(3);
  EXPECT_FALSE(RMS::PeekAsset<vorta::Object>("Hello")) << "LoadCache started no load";
  EXPECT_EQ(Refs("a"), 0);

  ASSERT_TRUE(RunTask(RMS::Load<vorta::Object>("Hello", nullptr)));
  const int32_t id = Front().GetAssetID(kHello);
  ASSERT_TRUE(RMS::PeekAsset<vorta::TextAsset>("Hello"));
  ASSERT_TRUE(RMS::PeekAsset<vorta::TextAsset>(id));
  // The asset is loaded, yet asking for it as another type gives nothing rather than a wrongly
  // typed reference.
  EXPECT_FALSE(RMS::PeekAsset<vorta::Texture2D>("Hello")) << "not a T";
  EXPECT_EQ(Refs("a"), 1);
  EXPECT_EQ(Uses(kHello), 0);

  ASSERT_TRUE(RMS::LoadCache<vorta::TextAsset>("Hello", list));
  // With -1 as the list the hit still counts as a use, but no record list notes it. That is why
  // there are 2 uses and only 1 entry in the list below.
  ASSERT_TRUE(RMS::LoadCache<vorta::TextAsset>(id, -1));
  EXPECT_FALSE(RMS::LoadCache<vorta::Texture2D>("Hello", list));
  // One reference from the load and one from each of the two hits make 3. The texture request just
  // above found no match and added none.
  EXPECT_EQ(Refs("a"), 3);
  EXPECT_EQ(Refs("b"), 3);
  EXPECT_EQ(Uses(kHello), 2);
  EXPECT_EQ(Front().GetCountInRecordList(id, list), 1);

  // A cached asset whose object was destroyed is never handed out.
  vorta::DestroyNow(RMS::PeekAsset<vorta::TextAsset>("Hello").GetOrNull());
  EXPECT_FALSE(RMS::PeekAsset<vorta::TextAsset>("Hello"));
  EXPECT_FALSE(RMS::LoadCache<vorta::TextAsset>("Hello", list));
  // A lookup that meets a destroyed object adds no reference, and it does not give back those
  // taken earlier either.
  EXPECT_EQ(Refs("a"), 3);
}

TEST_F(RmsLoad, LoadSyncOfABundleStillOpeningAnswersNoneThenTheAssetAtOnce) {
  Install();
  // A hit and a forced synchronous miss answer within the call.
  EXPECT_TRUE(RMS::LoadSync<vorta::TextAsset>("Hello"));
  ASSERT_TRUE(RMS::LoadSync<vorta::TextAsset>(Front().GetAssetID(kHello)));
  EXPECT_EQ(Refs("a"), 2);
  log.Clear();
  EXPECT_FALSE(RMS::LoadSync<vorta::TextAsset>("Nothing"));
  EXPECT_TRUE(log.Contains("RMS.LoadSync(Nothing) Error : Resource Not Found"));

  // The heavy bundle opens asynchronously for a plain load already under way.
  CoroutineMgr::StartCoroutineEx(RMS::Load<vorta::Object>("Big", nullptr));
  log.Clear();
  // The bundle is already being opened asynchronously, so the call cannot finish it on the spot.
  // It answers none, but its load goes on in later frames and still takes a reference.
  EXPECT_FALSE(RMS::LoadSync<vorta::TextAsset>("Big"));
  EXPECT_TRUE(log.Contains(
      "RMS.LoadSync(Big) Error : Resource need more time to load completed. Please use AssetTag "
      "= ForceSyncLoad|ForceCopyOutStreamingAssets to force load sync."));
  ASSERT_TRUE(stepper.RunUntil([] { return RMS::LoadTaskCount() == 0; }, 50));
  // One more frame after the last task has ended, so that work left for the following step is done
  // before the counts are read.
  stepper.Frames(1);
  log.Clear();
  vorta::Ref<vorta::TextAsset> big = RMS::LoadSync<vorta::TextAsset>("Big");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->Text(), "big");
  EXPECT_FALSE(log.Contains("RMS.LoadSync"));
  // The plain load, the request that answered none and then continued, and this last hit hold one
  // reference each.
  EXPECT_EQ(Refs("heavy"), 3);
  // The continued load kept its record: the pool got back only the finished ones.
  EXPECT_EQ(RMS::mLoadStatePool().Count(),
            static_cast<size_t>(artifact::resources::LoadStatesMade() - 1));
}

TEST_F(RmsLoad, ContinueLoadSyncFailStepsOncePerFrameWhateverIsYielded) {
  int steps = 0;
  // The counter comes in as a parameter, which the coroutine keeps in its own frame. A capture
  // would live in the lambda object instead and be lost with it.
  auto routine = [](int* counter) -> vorta::Enumerator {
    for (int i = 0; i < 3; ++i) {
      ++*counter;
      // A host that honoured this wait would stay here for 100 seconds. The counts below rise once
      // per frame, which shows that the yielded value is ignored.
      vorta::WaitSeconds wait(100);
      co_yield wait;
    }
  };
  vorta::Enumerator task = routine(&steps);
  // The first step is taken before the hand-over, so ContinueLoadSyncFail receives a routine that
  // is already under way.
  ASSERT_TRUE(task.MoveNext());
  bool ended = false;
  AssetBundleMonitor::Inst().StartTask(
      [](vorta::Enumerator inner, bool* done) -> vorta::Enumerator {
        co_yield std::move(inner);
        *done = true;
      }(RMS::ContinueLoadSyncFail(std::move(task)), &ended));
  // Still 1 after the hand-over: the next step waits for a frame and is not taken at the start.
  EXPECT_EQ(steps, 1);
  stepper.Frames(1);
  EXPECT_EQ(steps, 2);
  stepper.Frames(1);
  EXPECT_EQ(steps, 3);
  // After the third count the routine needs one more step to leave its loop. The wrapper sets the
  // flag only when the inner routine has ended.
  ASSERT_TRUE(stepper.RunUntil([&] { return ended; }, 3));
}

TEST_F(RmsLoad, LoadSceneThroughTheStartupSeam) {
  Install();
  artifact::resources::InstallResourceStartup();
  std::vector<std::string> loaded;
  const vorta::EventToken token = vorta::SceneLoading::Loaded().Add(
      [&](vorta::Scene* scene, vorta::LoadSceneMode) { loaded.push_back(scene->Name()); });
  // The callback's argument means failure, so false stands for a scene that loaded.
  std::vector<bool> results;
  const std::function<void(bool)> done = [&](bool failed) { results.push_back(failed); };

  ASSERT_TRUE(RunTask(artifact::ResourceStartup::Current()->LoadScene("Town", true, -1, 1, done)));
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_EQ(loaded, std::vector<std::string>{"Town"});
  // Checked before its name is read, since a missing active scene would otherwise be dereferenced.
  ASSERT_TRUE(stepper.player().ActiveScene());
  EXPECT_EQ(stepper.player().ActiveScene()->Name(), "Town");
  EXPECT_TRUE(vorta::SceneObject::FindByName("Square"));
  EXPECT_TRUE(Record("town").SerializationUnloaded) << "its file dropped after the scene load";
  EXPECT_TRUE(log.Contains("LoadScene Town"));

  ASSERT_TRUE(RunTask(RMS::LoadScene("NoScene", true, -1, vorta::LoadSceneMode::Additive, done)));
  // An unknown scene still calls back, with true, and no loaded event is raised, so the list of
  // scene names stays at one.
  EXPECT_EQ(results, (std::vector<bool>{false, true}));
  EXPECT_EQ(loaded.size(), 1u);

  // A scene the engine cannot load fails, also while another holder keeps its bundle open.
  auto holder = std::make_shared<RMSVortaObject>();
  ASSERT_TRUE(RunTask(RMS::LoadEx<vorta::Object>("Town", holder)));
  ASSERT_TRUE(holder->data);
  ASSERT_TRUE(RunTask(RMS::LoadScene("Ruins", true, -1, vorta::LoadSceneMode::Additive, done)));
  EXPECT_EQ(results, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(loaded.size(), 1u);
  // The listener writes to a local vector by reference, so it has to be removed before the test
  // returns.
  vorta::SceneLoading::Loaded().Remove(token);
  // Takes the installed startup object out again, so that later tests in the same process do not
  // find it.
  artifact::ResourceStartup::Install(nullptr);
}

TEST_F(RmsLoad, WholeBundleLoadsReleasesAndChecks) {
  Install();
  const int failures = Front().LoadFailCount();
  ASSERT_TRUE(RunTask(RMS::LoadAssetBundle("nope")));
  EXPECT_EQ(Front().LoadFailCount(), failures) << "AssetBundleNotFound is not a format failure";
  ASSERT_TRUE(RunTask(RMS::LoadAssetBundle("b")));
  EXPECT_EQ(Record("b").State, eAssetBundleState::Loaded);
  // Loading a whole bundle opens it without taking a reference. Only the asset requests below
  // count.
  EXPECT_EQ(Refs("b"), 0);

  ASSERT_TRUE(RunTask(RMS::Load<vorta::Object>("Hello", nullptr)));
  // Four hits on top of the load's own reference give 5.
  for (int i = 0; i < 4; ++i) RMS::LoadCache<vorta::Object>("Hello");
  const int32_t id = Front().GetAssetID(kHello);
  EXPECT_EQ(Refs("a"), 5);
  RMS::ReleaseAsset("hello");
  RMS::ReleaseAsset(std::string("Hello"), 2);
  RMS::ReleaseAsset(id);
  // Releases without a number give back one reference, so 5 - 1 - 2 - 1 = 1. The dependency was
  // counted along with the bundle and falls with it.
  EXPECT_EQ(Refs("a"), 1);
  EXPECT_EQ(Refs("b"), 1);
  // Gives back the last reference, and the bundle is unloaded within this call, not in a later
  // frame.
  KRResource::Unload("Hello");
  EXPECT_EQ(Record("a").State, eAssetBundleState::Unloaded);
  RMS::ReleaseAsset(id, 5);
  // Releasing five more than are held leaves the count at zero; it does not go negative.
  EXPECT_EQ(Refs("a"), 0);

  log.Clear();
  RMS::ReleaseAsset("Who");
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Release unknown:who"), 1u);
  EXPECT_TRUE(RMS::CheckAsset("HERO"));
  EXPECT_TRUE(KRResource::CheckAsset(kIcon));
  EXPECT_FALSE(RMS::CheckAsset("Who"));
}

TEST_F(RmsLoad, PoolKeepsAtMost512AndReusesRecordsCleanly) {
  Install();
  std::vector<std::shared_ptr<RMSVortaObject>> holders;
  for (int i = 0; i < 600; ++i) {
    holders.push_back(std::make_shared<RMSVortaObject>());
    CoroutineMgr::StartCoroutineEx(RMS::LoadEx<vorta::Object>("Big", holders.back()));
  }
  // All 600 loads are under way at once and none has returned its record, so the pool has nothing
  // to lend and each load makes a new one.
  EXPECT_EQ(artifact::resources::LoadStatesMade(), 600);
  ASSERT_TRUE(stepper.RunUntil([] { return RMS::LoadTaskCount() == 0; }, 100));
  stepper.Frames(1);
  // All 600 records come back, but the pool stores 512 and lets the other 88 go.
  EXPECT_EQ(RMS::mLoadStatePool().Count(), 512u);
  for (const auto& h : holders) ASSERT_TRUE(h->data);

  // Steady state: misses borrow and give back, nothing new is made.
  for (int i = 0; i < 50; ++i)
    testing_support::RunRoutine(RMS::LoadEx<vorta::Object>("x", nullptr));
  EXPECT_EQ(artifact::resources::LoadStatesMade(), 600);
  EXPECT_EQ(RMS::mLoadStatePool().Count(), 512u);

  // A reused record: Reset's fields, Result Unknown, the hooks and the flag kept.
  std::unique_ptr<LoadState> record = RMS::mLoadStatePool().New();
  record->Result = eLoadMessage::InvalidFormat;
  record->Flag = eLoadFlag::LoadSubAssets;
  record->Completed = true;
  record->RecordListID = 3;
  record->LoadScene = true;
  // Remembered to prove the reuse. The loop below empties the pool, so after the Store the next
  // New can hand out only this record.
  LoadState* raw = record.get();
  while (RMS::mLoadStatePool().Count() > 0) RMS::mLoadStatePool().New();
  RMS::mLoadStatePool().Store(std::move(record));
  record = RMS::mLoadStatePool().New();
  ASSERT_EQ(record.get(), raw);
  EXPECT_EQ(record->Result, eLoadMessage::Unknown);
  // Unlike the other fields set above, the flag survives the reset. Whoever borrows a record must
  // set it and not count on a default.
  EXPECT_EQ(record->Flag, eLoadFlag::LoadSubAssets);
  EXPECT_FALSE(record->Completed);
  EXPECT_FALSE(record->LoadScene);
  EXPECT_EQ(record->RecordListID, -1);
  EXPECT_EQ(record->ProgressMax, 2);

  // The hooks: only InvalidFormat reaches the failure list; progress reaches the event.
  const int failures = Front().LoadFailCount();
  record->Result = eLoadMessage::PathNotFound;
  record->OnMessage(*record, "path");
  record->Result = eLoadMessage::InvalidFormat;
  record->OnMessage(*record, "Vorta.Texture2D x");
  // Two messages were sent and only the second counts; a path that was not found leaves the
  // failure list alone.
  EXPECT_EQ(Front().LoadFailCount(), failures + 1);
  EXPECT_EQ(Front().LoadFailMsg().back(), "Vorta.Texture2D x");
  std::vector<std::string> progress;
  const vorta::EventToken token =
      RMS::OnDownloadProgress.Add([&](const std::string& file, float p, int64_t size) {
        progress.push_back(file + ":" + std::to_string(p) + ":" + std::to_string(size));
      });
  // Reaches the listener through the hook that the reused record still carries. The expected text
  // has six decimals because std::to_string prints a float that way.
  record->OnProgressDownload("a.vorta3d", 0.5f, 300);
  RMS::OnDownloadProgress.Remove(token);
  // Sent after the listener was removed, so the list must still hold the first entry alone.
  RMS::DownloadProgress()("b.vorta3d", 1.0f, 300);
  EXPECT_EQ(progress, std::vector<std::string>{"a.vorta3d:0.500000:300"});
}

TEST_F(RmsLoad, LogWritesWithDebugOffAndConfigTextIsRead) {
  D::SetDebugMode(false);
  KRResource::Log("always written", vorta::LogLevel::Warning);
  EXPECT_EQ(log.Count(vorta::LogLevel::Warning, "always written"), 1u);
  // Starts from an empty configuration, so the values read below can only come from the text. The
  // same reset afterwards keeps them from other tests.
  KRConfig::Instance().jsonData = KRConfig::JsonData();
  KRResource::OnConfigLoaded(R"({"EnableUpdateData": false, "AssetBundleNum": 3})");
  EXPECT_FALSE(KRResource::EnableUpdateData());
  EXPECT_EQ(KRResource::AssetBundleNum(), 3);
  KRConfig::Instance().jsonData = KRConfig::JsonData();
  // The no-op operations.
  EXPECT_FALSE(KRResource::instance().LoadResImmediately("Hello", "a"));
  EXPECT_EQ(KRResource::EditorLoadSceneAsync("Town", vorta::LoadSceneMode::Single), nullptr);
  bool called = false;
  KRResource::LoadResByAB(
      "Hello", "", "a",
      [&](const std::string&, vorta::Ref<vorta::Object>, KRResource::LoadArgs) { called = true; },
      nullptr);
  // Gives a late callback two frames to appear before its absence is accepted.
  stepper.Frames(2);
  EXPECT_FALSE(called);
}

}  // namespace
