/*
 * Drives the bundle loader from request to release over small bundle files in a temporary folder.
 * A test registers entries, which writes their files and initializes the loader, then starts
 * requests and steps frames until the Probe of each request shows it completed. Afterwards it
 * checks the bundle's record: reference count, open state, file state and blocks. Requests share
 * the loader's per-frame budget and the bundle records, while the installed package source and the
 * frame count of asset operations are global, so TearDown puts those back. Register has to come
 * before a request, except where a test wants the lookup to fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/threads/thread_application.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/loader.h"
#include "bundles/on_demand_source.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "bundles/tests/list_fixture.h"
#include "engine/assets/asset.h"
#include "engine/assets/asset_operation.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/object_template.h"
#include "engine/assets/scene_loading.h"
#include "engine/assets/text_asset.h"
#include "engine/core/component_registry.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/io/files.h"
#include "testing/frame_stepper.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetBundleSystem::Loader;
using AssetSystem::Settings;
using EntryPtr = std::shared_ptr<AssetBundleInfo>;
using Messages = std::vector<std::pair<eLoadMessage, std::string>>;

// The component the test templates carry.
class Marker : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("Test.Marker")
};

// Resets the loader's quick-load budget after every late update, as the bundle monitor does.
class BudgetReset : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("Test.BudgetReset")
  Loader* loader = nullptr;
  // The loader is set just after the component is created, so the null check covers only the time
  // before that. Without this reset the count of quick loads would go on growing from frame to
  // frame.
  void OnLateUpdate() override {
    if (loader) loader->OnEndOfFrame();
  }
};

// Runs the routine, then sets the flag.
vorta::Enumerator ThenSet(vorta::Enumerator routine, bool* flag) {
  // Yielding the inner routine hands it to whoever runs this one, and the line below is reached
  // only when it has ended. The flag is a bare pointer and has to outlive the task.
  co_yield std::move(routine);
  *flag = true;
}

// A request's state with its reports recorded.
class Probe {
 public:
  Probe() {
    state.Reset();
    state.OnMessage = [this](LoadState& s, const std::string& text) {
      // The result is copied at the time of the report because a later report changes it. A
      // missing file, for example, gives BundlePathNotFound first and InvalidFormat at the end,
      // and the tests compare that order.
      messages.emplace_back(s.Result, text);
    };
    state.OnCompleted = [this](const std::string& path, LoadState&) { completed.push_back(path); };
  }
  // The callbacks hold this object's address, and a running request holds a reference to its
  // state. A copy would report into the original, so copying is off, and a probe has to live as
  // long as its request.
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  LoadState state;
  Messages messages;
  std::vector<std::string> completed;
};

// A fake package source: writes the wanted bundle files (all, or none) into the bundle folder
// after one frame. `calls`, when given, receives each call's entry names.
class FakeSource : public artifact::bundles::OnDemandSource {
 public:
  // The source keeps bare pointers to vectors owned by the test, so these have to outlive the
  // downloads it runs. With deliver set to false it reports progress but writes no file.
  explicit FakeSource(std::vector<std::string>* fetched, bool deliver = true,
                      std::vector<std::vector<std::string>>* calls = nullptr)
      : fetched_(fetched), deliver_(deliver), calls_(calls) {}
  vorta::Enumerator FetchPackagesFor(Entries entries, ProgressFunc progress) override {
    // Recorded before the first wait, so a call shows up even if the download is stopped later or
    // delivers nothing. A call without entries leaves an empty inner list, which is how a test
    // tells it from no call.
    if (calls_) {
      calls_->emplace_back();
      for (const auto& entry : entries) calls_->back().push_back(entry->Name());
    }
    // This wait gives the tests a frame in which the bundle's file state is Downloading, so that
    // they can add a second request, stop the first one or replace the source.
    co_yield nullptr;
    for (const auto& entry : entries) {
      fetched_->push_back(entry->Name());
      // Progress comes before the delivery check, so a source that delivers nothing still reports
      // each name once.
      if (progress) progress(entry->Name(), 1.0f, 10);
      if (!deliver_) continue;
      vorta::BundleWriter writer;
      for (const std::string& file : *entry->Files())
        writer.Add(file, vorta::AssetType::Text, file);
      std::string error;
      writer.WriteFile(entry->Record->Path, &error);
    }
  }

 private:
  std::vector<std::string>* fetched_;
  bool deliver_;
  std::vector<std::vector<std::string>>* calls_;
};

// The load pipeline over stand-in bundles written into the bundle folder of a temporary
// persistent folder, on a frame loop stepped by the test. Paths ending ".prefab" hold a
// template with a Marker, ".vorta" paths make a scene bundle, anything else is a text asset.
class LoadPipelineTest : public bundles_test::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    // Set before the bundle folder is asked for, so that the folder lies in the temporary
    // directory and not under the base fixture's "/data/files".
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir.str());
    folder = Settings::Get(eVarFlag::AssetBundleFilesPath);
    std::filesystem::create_directories(folder);
    // Just these two switches are on and each other flag reads false, whatever its usual default.
    // Without LogDebugInfo the hub would drop its debug lines.
    Settings::GetBool = [](eBoolVarFlag flag) {
      return flag == eBoolVarFlag::LogDebugInfo || flag == eBoolVarFlag::UnloadSerializationAssets;
    };
    // The template text written by WriteBundle names "Test.Marker" as its component type, so the
    // type has to be known before a prefab is loaded.
    vorta::ComponentRegistry::Global().Register<Marker>();
    // One frame is the base value. Tests that must look at a half-finished load raise it to 2 or
    // 3, and TearDown sets it back because the value is static.
    vorta::AssetOperation::SetFrames(1);
    stepper.Start();
    vorta::SceneObject::Create("Monitor")->CreateComponent<BudgetReset>()->loader = &loader;
  }
  // The source, the open bundles, the templates and the assets are global. Left in place they
  // would show in the next test, for example in the size of OpenBundles(). The base TearDown,
  // which restores the hub's slots, runs last.
  void TearDown() override {
    artifact::bundles::OnDemandSource::Install(nullptr);
    vorta::Bundle::CloseAll(true);
    vorta::DestroyTemplates();
    vorta::AssetStore::DestroyAll();
    vorta::AssetOperation::SetFrames(1);
    HubTest::TearDown();
  }

  // Builds an entry whose file name follows from its name, "a" giving "a.vorta3d". The weight goes
  // into both lengths, so a test sets what the quick-load budget sees with one number.
  // Dependencies are given by bundle name and are left unset when there are none.
  static EntryPtr Entry(const std::string& name, std::vector<std::string> files,
                        std::vector<std::string> deps = {}, int64_t weight = 1000,
                        eAssetTag tag = eAssetTag::None) {
    EntryPtr entry = bundles_test::MakeEntry(name);
    entry->SetFiles(vorta::List<std::string>(files.begin(), files.end()));
    if (!deps.empty()) entry->SetDependencies(std::move(deps));
    entry->SetTotalLength(weight);
    entry->SetFileLength(weight);
    entry->SetTag(tag);
    return entry;
  }

  static void WriteBundle(const AssetBundleInfo& entry, const std::string& path) {
    const auto& files = *entry.Files();
    // The first file decides the kind of the whole bundle, so scenes and other assets cannot be
    // mixed in one entry. An entry without files gives an empty bundle that is not a scene bundle.
    const bool scenes = !files.empty() && files[0].ends_with(".vorta");
    vorta::BundleWriter writer(scenes);
    for (const std::string& file : files) {
      if (scenes) {
        writer.Add(file, vorta::AssetType::Scene, R"({"roots":[{"name":"Ground"}]})");
      } else if (file.ends_with(".prefab")) {
        writer.Add(file, vorta::AssetType::Template,
                   R"({"name":"Hero","components":[{"type":"Test.Marker"}]})");
      } else {
        const uint32_t index = writer.Add(file, vorta::AssetType::Text, file);
        // Each text asset carries one sub-object, so a request for sub-assets finds two objects:
        // the asset and its part.
        writer.AddSubObject(index, "part", vorta::AssetType::Text, "part of " + file);
      }
    }
    std::string error;
    // ASSERT returns from this helper only. The calling test goes on with the failure already
    // recorded.
    ASSERT_TRUE(writer.WriteFile(path, &error)) << error;
  }

  // Registers the entries, writing the files of all but the missing ones.
  void Register(std::vector<EntryPtr> entries, const std::set<std::string>& missing = {}) {
    auto list = std::make_shared<AssetBundleList>();
    list->InitList(false);
    for (const auto& entry : entries) {
      // Entries named as missing get no file, which sends their requests down the download path.
      // Entries tagged for the shipped folder get none either, because they belong in the package
      // and not in this folder; their test writes the file itself.
      if (!missing.count(entry->Name()) && !entry->LoadFromStreamingAssets()) {
        WriteBundle(*entry, folder + "/" + *entry->FileName());
      }
      list->Bundles()->push_back(entry);
    }
    testing_support::RunRoutine(loader.Initialize(list, false));
    ASSERT_TRUE(loader.ListLoaded());
  }

  // Starts the request as a frame task and runs frames until it completes.
  template <class T = vorta::TextAsset>
  void Load(const std::string& path, Probe& probe, int maxFrames = 100) {
    // The request may already complete in its first step inside Start. The frame limit turns a
    // request that never completes into a failed expectation instead of an endless loop.
    Start(loader.LoadAssetAsync<T>(path, probe.state));
    EXPECT_TRUE(stepper.RunUntil([&] { return probe.state.Completed; }, maxFrames)) << path;
  }
  void Start(vorta::Enumerator task) { Settings::StartCoroutine(std::move(task)); }

  // Looks the record up anew on each call, so after a new registration it gives the new record and
  // not the one an older request still holds. The name has to be registered, since the result is
  // used without a null check.
  AssetBundleRecord& Record(const std::string& name) { return *loader.FindBundle(name)->Record; }
  int32_t Refs(const std::string& name) { return Record(name).RefCount; }

  testing_support::TempDir dir;
  std::string folder;
  testing_support::FrameStepper stepper;
  Loader loader;
};

TEST_F(LoadPipelineTest, OpenBundlesCompleteInTheFirstStep) {
  Register({Entry("a", {"assets/a/1.txt"}, {"b"}), Entry("b", {"assets/b/1.txt"})});
  Probe first;
  Load("assets/a/1.txt", first);
  EXPECT_EQ(first.state.Result, eLoadMessage::Success);
  EXPECT_EQ(first.state.ProgressMax, 3);
  EXPECT_EQ(first.state.Progress, 3);
  EXPECT_EQ(loader.LoadTaskCount(), 0);
  EXPECT_EQ(log.Count(vorta::LogLevel::Log, "[b]++"), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Log, "[Check] assets/a/1.txt"), 1u);
  stepper.Frames(1);  // the budget is reset after the late update

  // Everything open: one step, by hand, completes; the frame's budget takes one open of 1000.
  Probe second;
  vorta::Enumerator task = loader.LoadAssetAsync<vorta::TextAsset>("assets/a/1.txt", second.state);
  EXPECT_FALSE(task.MoveNext());
  EXPECT_TRUE(second.state.Completed);
  // Completed is the sign to wait for, not Progress: this request succeeds at 1 of 3, while the
  // first one, which had to open the bundles, went to 3 of 3.
  EXPECT_EQ(second.state.Progress, 1);
  EXPECT_EQ(second.state.ProgressMax, 3);
  EXPECT_TRUE(second.state._LoadSync);
  // One request is charged once. Both "a" and "b" weigh 1000, yet the size is 1000 and not 2000.
  EXPECT_EQ(loader.SyncLoadCount(), 1);
  EXPECT_EQ(loader.SyncLoadSize(), 1000);
  ASSERT_TRUE(second.state.Asset);
  EXPECT_EQ(second.state.Asset->Name(), first.state.Asset->Name());
  EXPECT_EQ(second.messages, (Messages{{eLoadMessage::Success, "Vorta.TextAsset assets/a/1.txt"}}));
  EXPECT_EQ(second.completed, std::vector<std::string>{"assets/a/1.txt"});
  // Each request takes a reference on the bundle and on its dependency, so two requests make 2 and
  // 2.
  EXPECT_EQ(Refs("a"), 2);
  EXPECT_EQ(Refs("b"), 2);

  // Releasing both requests closes both bundles.
  loader.ReleaseAsset("assets/a/1.txt", 2);
  // The count of 2 gives back both requests at once. The reference count of "a" falls from 2 to 0,
  // that of "b" follows, and each closes at zero.
  EXPECT_EQ(Record("a").State, eAssetBundleState::Unloaded);
  EXPECT_EQ(Record("b").State, eAssetBundleState::Unloaded);
}

TEST_F(LoadPipelineTest, QuickLoadBudgetDecidesSyncOrAsyncOpens) {
  class Case {
   public:
    const char* what;
    int64_t weight;
    eLoadFlag flag;
    eAssetTag tag;
    bool oneStep;
  };
  // The threshold itself is already too heavy: 65535 opens at once and 65536 waits. The flag on
  // the request and the tag on the entry each let 5,000,000 through, and the last row shows the
  // same weight without either.
  const std::vector<Case> cases = {
      {"just below the threshold", 65535, eLoadFlag::None, eAssetTag::None, true},
      {"at the threshold", 65536, eLoadFlag::None, eAssetTag::None, false},
      {"5 MB with ForceSync", 5'000'000, eLoadFlag::ForceSync, eAssetTag::None, true},
      {"5 MB tagged ForceSyncLoad", 5'000'000, eLoadFlag::None, eAssetTag::ForceSyncLoad, true},
      {"5 MB", 5'000'000, eLoadFlag::None, eAssetTag::None, false},
  };
  std::vector<EntryPtr> entries;
  for (size_t i = 0; i < cases.size(); ++i) {
    entries.push_back(Entry("w" + std::to_string(i), {"assets/w" + std::to_string(i) + ".txt"}, {},
                            cases[i].weight, cases[i].tag));
  }
  Register(entries);
  // With two frames per operation an asynchronous open cannot finish inside the first step, so the
  // result of MoveNext tells the two ways apart.
  vorta::AssetOperation::SetFrames(2);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // No frame runs between two quick cases, so the budget is reset by hand. Otherwise the count
    // would be 2 in the second round.
    loader.OnEndOfFrame();
    Probe probe;
    probe.state.Flag = cases[i].flag;
    vorta::Enumerator task = loader.LoadAssetAsync<vorta::TextAsset>(
        "assets/w" + std::to_string(i) + ".txt", probe.state);
    EXPECT_EQ(!task.MoveNext(), cases[i].oneStep);
    EXPECT_EQ(probe.state._LoadSync, cases[i].oneStep);
    // An open that goes asynchronous still counts as 1 but adds nothing to the size: the row of
    // 65536 ends with count 1 and size 0.
    EXPECT_EQ(loader.SyncLoadCount(), 1);
    EXPECT_EQ(loader.SyncLoadSize(), cases[i].oneStep ? cases[i].weight : 0);
    if (!cases[i].oneStep) {
      EXPECT_EQ(Record("w" + std::to_string(i)).State, eAssetBundleState::Loading);
      // The task has made its first step by hand and is now given to the frame loop, which carries
      // it on from its wait.
      Start(std::move(task));
      EXPECT_TRUE(stepper.RunUntil([&] { return probe.state.Completed; }, 10));
    }
    EXPECT_EQ(probe.state.Result, eLoadMessage::Success);
  }
}

TEST_F(LoadPipelineTest, TheThirtySecondOpenOfAFrameGoesAsynchronous) {
  std::vector<EntryPtr> entries;
  for (int i = 0; i < 33; ++i) {
    entries.push_back(
        Entry("s" + std::to_string(i), {"assets/s" + std::to_string(i) + ".txt"}, {}, 10));
  }
  Register(entries);
  loader.OnEndOfFrame();
  // The tasks refer to the states inside the probes, so each probe needs a fixed address while the
  // vector grows; a Probe cannot be copied or moved either.
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < 32; ++i) {
    probes.push_back(std::make_unique<Probe>());
    Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/s" + std::to_string(i) + ".txt",
                                                  probes.back()->state));
    // Requests 0 to 30 complete inside Start. Request 31, the thirty-second, has to wait although
    // its weight is only 10, so here the number of opens is the limit and not their size.
    EXPECT_EQ(probes.back()->state.Completed, i < 31) << i;
  }
  EXPECT_EQ(loader.SyncLoadCount(), 32);
  // The 31 quick opens add 10 each, which makes 310. The thirty-second raised the count to 32 but
  // added no size.
  EXPECT_EQ(loader.SyncLoadSize(), 310);

  // After the frame's late update the budget is fresh again.
  stepper.Frames(1);
  EXPECT_EQ(loader.SyncLoadCount(), 0);
  Probe next;
  // The entry kept back for this moment: it completes at once because the count starts from 0
  // again.
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/s32.txt", next.state));
  EXPECT_TRUE(next.state.Completed);
  EXPECT_TRUE(stepper.RunUntil([&] { return probes.back()->state.Completed; }, 10));
  EXPECT_EQ(probes.back()->state.Result, eLoadMessage::Success);
}

TEST_F(LoadPipelineTest, TwoRequestsShareOneOpen) {
  // A weight of 200000 is over the quick-load threshold, so the open takes the asynchronous way
  // and there is time for a second request to meet it.
  Register({Entry("big", {"assets/big/1.txt", "assets/big/2.txt"}, {}, 200000)});
  vorta::AssetOperation::SetFrames(3);
  Probe a, b;
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/big/1.txt", a.state));
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/big/2.txt", b.state));
  EXPECT_EQ(Record("big").State, eAssetBundleState::Loading);
  // LoadingCount goes by requests and LoadedCount by bundles: two requests for one bundle give 2
  // here, and 1 loaded bundle at the end.
  EXPECT_EQ(loader.LoadingCount(), 2);  // one opening, one waiting for it
  EXPECT_EQ(loader.LoadedCount(), 0);
  EXPECT_EQ(loader.LoadTaskCount(), 2);
  EXPECT_TRUE(stepper.RunUntil([&] { return a.state.Completed && b.state.Completed; }, 20));
  EXPECT_EQ(a.state.Result, eLoadMessage::Success);
  EXPECT_EQ(b.state.Result, eLoadMessage::Success);
  EXPECT_EQ(Refs("big"), 2);
  EXPECT_EQ(loader.LoadingCount(), 0);
  EXPECT_EQ(loader.LoadedCount(), 1);
  EXPECT_EQ(loader.LoadTaskCount(), 0);
  // Had the second request started its own open, the bundle would have been opened twice. Both
  // share the one open but hold a reference each.
  EXPECT_EQ(vorta::Bundle::OpenBundles().size(), 1u);
}

TEST_F(LoadPipelineTest, PrefabAsTemplateOrAsComponent) {
  Register({Entry("hero", {"assets/hero.prefab"})});
  Probe asComponent;
  Load<Marker>("assets/hero.prefab", asComponent);
  EXPECT_EQ(asComponent.state.Result, eLoadMessage::Success);
  ASSERT_TRUE(asComponent.state.Asset);
  EXPECT_EQ(asComponent.state.Asset->TypeName(), "Test.Marker");
  // The slot keeps the template, and a cached request takes its component again.
  vorta::Ref<vorta::SceneObject> slot;
  ASSERT_TRUE(loader.TryGetAsset("assets/hero.prefab", slot, false));
  EXPECT_EQ(slot->FindComponent<Marker>(), asComponent.state.Asset.GetOrNull());
  Probe again;
  Load<Marker>("assets/hero.prefab", again);
  EXPECT_EQ(again.state.Asset.GetOrNull(), asComponent.state.Asset.GetOrNull());

  Probe asTemplate;
  Load<vorta::SceneObject>("assets/hero.prefab", asTemplate);
  EXPECT_EQ(asTemplate.state.Result, eLoadMessage::Success);
  EXPECT_EQ(asTemplate.state.Asset.GetOrNull(), slot.GetOrNull());

  // Another type than the asset's: InvalidFormat.
  Probe wrong;
  Load<vorta::TextAsset>("assets/hero.prefab", wrong);
  EXPECT_EQ(wrong.state.Result, eLoadMessage::InvalidFormat);
  // A request that fails on the type hands out nothing, so a caller never receives the template
  // under the wrong type.
  EXPECT_FALSE(wrong.state.Asset);
}

TEST_F(LoadPipelineTest, SceneBundleWithAndWithoutItsScene) {
  Register({Entry("town", {"assets/scenes/town.vorta"}, {"ground"}),
            Entry("ground", {"assets/ground.txt"}, {}, 1000, eAssetTag::UsedInSceneOnly)});
  std::vector<std::string> loadedScenes;
  const vorta::EventToken token = vorta::SceneLoading::Loaded().Add(
      [&](vorta::Scene* scene, vorta::LoadSceneMode) { loadedScenes.push_back(scene->Name()); });

  // Without LoadScene a request for a scene path only opens the bundle. The asset it returns is
  // the bundle itself, and no scene is loaded.
  Probe bundleOnly;
  Load<vorta::Object>("assets/scenes/town.vorta", bundleOnly);
  EXPECT_EQ(bundleOnly.state.Result, eLoadMessage::Success);
  ASSERT_TRUE(bundleOnly.state.Asset);
  EXPECT_EQ(bundleOnly.state.Asset.GetOrNull(), Record("town").Bundle.GetOrNull());
  EXPECT_TRUE(loadedScenes.empty());
  // Closes the bundle again so that the request with the scene below starts from an unopened one.
  loader.ReleaseAsset("assets/scenes/town.vorta", 1);
  EXPECT_EQ(Record("town").State, eAssetBundleState::Unloaded);

  vorta::AssetOperation::SetFrames(3);
  Probe withScene;
  withScene.state.LoadScene = true;
  withScene.state.LoadSceneMode = vorta::LoadSceneMode::Additive;
  Start(loader.LoadAssetAsync<vorta::Object>("assets/scenes/town.vorta", withScene.state));
  stepper.Frames(4);
  EXPECT_FALSE(withScene.state.Completed) << "activation is held while the scene loads";
  EXPECT_TRUE(loadedScenes.empty());
  EXPECT_TRUE(stepper.RunUntil([&] { return withScene.state.Completed; }, 20));
  EXPECT_EQ(withScene.state.Result, eLoadMessage::Success);
  // The scene is known by its file name without folder and ending: "assets/scenes/town.vorta"
  // gives "town".
  EXPECT_EQ(loadedScenes, std::vector<std::string>{"town"});
  ASSERT_TRUE(stepper.player().ActiveScene());
  EXPECT_EQ(stepper.player().ActiveScene()->Name(), "town");
  // "Ground" is the root object that WriteBundle puts into each scene. It is still found although
  // the bundles it came from are closed, as the lines below check.
  EXPECT_TRUE(vorta::SceneObject::FindByName("Ground"));
  // The scene's bundle and its scene-only dependency close, keeping the scene.
  EXPECT_EQ(Record("town").State, eAssetBundleState::Unloaded);
  EXPECT_TRUE(loader.IsSerializationUnloaded("town"));
  EXPECT_TRUE(loader.IsSerializationUnloaded("ground"));
  EXPECT_EQ(vorta::Bundle::OpenBundles().size(), 0u);
  // The bundle has already been closed by the loader itself, so this release finds nothing to give
  // back. It must not push the count below zero, which would log the error counted next.
  loader.ReleaseAsset("assets/scenes/town.vorta", 1);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "refCount < 0"), 0u);
  // The handler writes into a vector on this test's stack and has to be gone before the test
  // returns, or a later scene load would call it with a dead reference.
  vorta::SceneLoading::Loaded().Remove(token);

  // A scene bundle that does not hold the listed scene: the scene cannot load.
  Register({Entry("ghost", {"assets/scenes/ghost.vorta"})});
  // Replaces the file that Register wrote. The bundle still opens, but the scene in it has another
  // path than the one the entry lists, so only the scene step can fail.
  vorta::BundleWriter other(true);
  other.Add("assets/scenes/other.vorta", vorta::AssetType::Scene, R"({"roots":[]})");
  std::string error;
  ASSERT_TRUE(other.WriteFile(Record("ghost").Path, &error)) << error;
  Probe ghost;
  ghost.state.LoadScene = true;
  Load<vorta::Object>("assets/scenes/ghost.vorta", ghost);
  EXPECT_EQ(ghost.state.Result, eLoadMessage::InvalidFormat);
}

TEST_F(LoadPipelineTest, SubAssetsOfTheAssetOrNoneOfThatType) {
  Register({Entry("t", {"assets/t.txt"})});
  Probe parts;
  parts.state.Flag = eLoadFlag::LoadSubAssets;
  Load<vorta::TextAsset>("assets/t.txt", parts);
  EXPECT_EQ(parts.state.Result, eLoadMessage::Success);
  EXPECT_FALSE(parts.state.Asset);
  // The text asset and its "part" make 2. Sub-assets come back in Assets, while the single Asset
  // stays empty.
  ASSERT_EQ(parts.state.Assets.size(), 2u);
  EXPECT_EQ(Record("t").Blocked, 0);

  Probe none;
  none.state.Flag = eLoadFlag::LoadSubAssets;
  // Filled with the earlier result on purpose, so that the check below can tell an untouched list
  // from one that was cleared.
  none.state.Assets = parts.state.Assets;
  Load<vorta::SceneObject>("assets/t.txt", none);
  EXPECT_EQ(none.state.Result, eLoadMessage::InvalidFormat);
  EXPECT_EQ(none.state.Assets.size(), 2u) << "left as it was";
}

TEST_F(LoadPipelineTest, LookupFailuresReportAtOnce) {
  Probe early;
  // The request fails in the call itself: the error and the completed state are there before the
  // task is stepped, and the first step only ends it.
  vorta::Enumerator task = loader.LoadAssetAsync<vorta::TextAsset>("assets/x.txt", early.state);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Manifest.json is not loaded."), 1u);
  EXPECT_TRUE(early.state.Completed);
  EXPECT_FALSE(task.MoveNext());

  Register({Entry("a", {"assets/a.txt"})});
  Probe null;
  EXPECT_FALSE(loader.LoadAssetAsync<vorta::TextAsset>(std::nullopt, null.state).MoveNext());
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "ArgumentNullException: path"), 1u);
  EXPECT_EQ(null.state.Result, eLoadMessage::InvalidFormat);
  EXPECT_TRUE(null.state.Completed);

  // With PausedOnError a failed lookup still reports its message but leaves the request
  // incomplete. OnCompleted is not called in either mode, so a caller cannot rely on it to learn
  // of a path that was not found.
  for (const bool paused : {false, true}) {
    loader.PausedOnError = paused;
    Probe byPath, byId;
    loader.LoadAssetAsync<vorta::TextAsset>("assets/nope.txt", byPath.state).MoveNext();
    loader.LoadAssetAsync<vorta::TextAsset>(77, byId.state).MoveNext();
    EXPECT_EQ(byPath.messages, (Messages{{eLoadMessage::PathNotFound, "assets/nope.txt"}}));
    EXPECT_EQ(byId.messages, (Messages{{eLoadMessage::PathNotFound, "77"}}));
    EXPECT_EQ(byPath.state.Completed, !paused);
    EXPECT_EQ(byId.state.Completed, !paused);
    EXPECT_TRUE(byPath.completed.empty());
  }
  loader.PausedOnError = false;

  // By id, and with no callbacks at all.
  LoadState bare;
  // Reset leaves this state without callbacks here, so both the success below and the failed
  // lookup after it must cope with empty ones.
  bare.Reset();
  Start(loader.LoadAssetAsync<vorta::TextAsset>(loader.GetAssetID("assets/a.txt"), bare));
  EXPECT_TRUE(bare.Completed);
  EXPECT_EQ(bare.Result, eLoadMessage::Success);
  EXPECT_EQ(Refs("a"), 1);
  LoadState unknown;
  unknown.Reset();
  EXPECT_FALSE(loader.LoadAssetAsync<vorta::TextAsset>("assets/nope.txt", unknown).MoveNext());
  EXPECT_EQ(unknown.Result, eLoadMessage::PathNotFound);
}

TEST_F(LoadPipelineTest, MissingFileWithoutASourceEndsInvalidFormat) {
  Register({Entry("gone", {"assets/gone.txt"})}, {"gone"});
  Probe probe;
  Load("assets/gone.txt", probe);
  // Two reports for one request: first the cause, with the bundle's name, then the final result,
  // with the type and the path. The state keeps the second.
  EXPECT_EQ(probe.messages,
            (Messages{{eLoadMessage::BundlePathNotFound, "gone"},
                      {eLoadMessage::InvalidFormat, "Vorta.TextAsset assets/gone.txt"}}));
  EXPECT_EQ(log.Count(vorta::LogLevel::Log, "<color=blue>Begin dowload gone</color>"), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "<color=red>Download gone failed</color>"), 1u);
  EXPECT_EQ(Record("gone").FileState, FileState::NotExist);
  // A bundle that could not be fetched still ends as Loaded, with no bundle and one reference. A
  // caller that got InvalidFormat therefore has to release as usual, which takes the count from 1
  // to 0 and the record to Unloaded.
  EXPECT_EQ(Record("gone").State, eAssetBundleState::Loaded);
  EXPECT_FALSE(Record("gone").Bundle);
  EXPECT_EQ(Refs("gone"), 1);
  loader.ReleaseAsset("assets/gone.txt", 1);
  EXPECT_EQ(Record("gone").State, eAssetBundleState::Unloaded);
}

TEST_F(LoadPipelineTest, OnDemandSourceFetchesMissingFiles) {
  std::vector<std::string> fetched;
  artifact::bundles::OnDemandSource::Install(std::make_unique<FakeSource>(&fetched));
  Register({Entry("a", {"assets/a.txt"}, {"dep"}), Entry("dep", {"assets/dep.txt"})}, {"a", "dep"});
  std::vector<std::string> progress;
  Probe probe;
  probe.state.OnProgressDownload = [&](const std::string& name, float, int64_t) {
    progress.push_back(name);
  };
  Load("assets/a.txt", probe);
  EXPECT_EQ(probe.state.Result, eLoadMessage::Success);
  // The bundle comes first and its dependency after it, and each name is fetched once.
  EXPECT_EQ(fetched, (std::vector<std::string>{"a", "dep"}));
  EXPECT_EQ(progress, fetched);
  EXPECT_EQ(Record("a").FileState, FileState::Exist);
  EXPECT_EQ(Record("dep").FileState, FileState::Exist);

  // A second request for a bundle being downloaded waits for that download.
  fetched.clear();
  Register({Entry("a", {"assets/a.txt"}, {"dep"}), Entry("dep", {"assets/dep.txt"}),
            Entry("shared", {"assets/shared/1.txt", "assets/shared/2.txt"})},
           {"shared"});
  Probe one, two;
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/shared/1.txt", one.state));
  // The source is in its one-frame wait here, so the second request meets a download under way. A
  // single "shared" in the fetched list shows that it did not start another.
  EXPECT_EQ(Record("shared").FileState, FileState::Downloading);
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/shared/2.txt", two.state));
  EXPECT_TRUE(stepper.RunUntil([&] { return one.state.Completed && two.state.Completed; }, 20));
  EXPECT_EQ(one.state.Result, eLoadMessage::Success);
  EXPECT_EQ(two.state.Result, eLoadMessage::Success);
  EXPECT_EQ(fetched, std::vector<std::string>{"shared"});

  // A source that delivers nothing: the request ends as for a missing file.
  artifact::bundles::OnDemandSource::Install(std::make_unique<FakeSource>(&fetched, false));
  Register({Entry("a", {"assets/a.txt"}), Entry("late", {"assets/late.txt"})}, {"a", "late"});
  Probe lost;
  Load("assets/late.txt", lost);
  EXPECT_EQ(lost.messages.front().first, eLoadMessage::BundlePathNotFound);
  EXPECT_EQ(lost.state.Result, eLoadMessage::InvalidFormat);

  // A source replaced while it downloads (a restart installs again) finishes that download.
  artifact::bundles::OnDemandSource::Install(std::make_unique<FakeSource>(&fetched));
  Register({Entry("swap", {"assets/swap.txt"})}, {"swap"});
  Probe swapped;
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/swap.txt", swapped.state));
  // The download still waits inside the old source, which reads its own members after the wait. It
  // therefore has to stay alive until the download ends, although the slot is already empty.
  artifact::bundles::OnDemandSource::Install(nullptr);
  EXPECT_TRUE(stepper.RunUntil([&] { return swapped.state.Completed; }, 20));
  EXPECT_EQ(swapped.state.Result, eLoadMessage::Success);
}

TEST_F(LoadPipelineTest, DownloadTasksListEachMissingEntryOnce) {
  std::vector<std::string> fetched;
  std::vector<std::vector<std::string>> calls;
  artifact::bundles::OnDemandSource::Install(std::make_unique<FakeSource>(&fetched, true, &calls));
  auto entries = [] {
    return std::vector<EntryPtr>{Entry("a", {"assets/a/1.txt", "assets/a/2.txt"}, {"dep", "here"}),
                                 Entry("dep", {"assets/dep.txt"}),
                                 Entry("here", {"assets/here.txt"}),
                                 Entry("b", {"assets/b.txt"}, {"dep"})};
  };
  Register(entries(), {"a", "dep", "b"});

  // Two paths of one bundle and a path of another sharing its dependency: one combined
  // download, each missing entry once, present and unregistered ones left out.
  testing_support::RunRoutine(loader.DownloadAssets(
      {"assets/a/1.txt", "assets/none.txt", "assets/a/2.txt", "assets/b.txt"}, true, {}));
  // The first path gives "a" and "dep", while "here" is skipped because its file exists. The
  // unregistered path gives nothing, the second path of "a" nothing new, and the last one adds
  // "b", whose "dep" is already listed.
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"a", "dep", "b"}}));
  for (const char* name : {"a", "dep", "b"}) EXPECT_EQ(Record(name).FileState, FileState::Exist);
  EXPECT_EQ(Record("here").FileState, FileState::Exist);

  // Everything present: DownloadAsset still calls the source, with an empty list; DownloadAssets
  // and an unregistered path call nothing.
  calls.clear();
  testing_support::RunRoutine(loader.DownloadAsset("assets/a/1.txt", true, {}));
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{}}));
  testing_support::RunRoutine(
      loader.DownloadAssets({"assets/a/1.txt", "assets/here.txt"}, true, {}));
  testing_support::RunRoutine(loader.DownloadAsset("assets/none.txt", true, {}));
  EXPECT_EQ(calls.size(), 1u);

  // Removes the files of "a" and "dep" and forgets their cached file states.
  auto dropAAndDep = [&] {
    for (const char* name : {"a", "dep"}) {
      std::filesystem::remove(Record(name).Path);
      // Removing the file is not enough: the record would still say Exist from the download
      // before.
      Record(name).FileState = FileState::Unknown;
    }
  };

  // Without withDependencies only the path's own bundle is listed.
  dropAAndDep();
  calls.clear();
  testing_support::RunRoutine(loader.DownloadAsset("assets/a/2.txt", false, {}));
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"a"}}));
  // The dependency is missing as well but was not asked for, so it stays missing.
  EXPECT_FALSE(vorta::io::FileExists(Record("dep").Path));

  // A source that delivers nothing: each entry ends NotExist with its error line, and the task
  // ends.
  artifact::bundles::OnDemandSource::Install(std::make_unique<FakeSource>(&fetched, false, &calls));
  dropAAndDep();
  calls.clear();
  std::vector<std::string> progress;
  auto onProgress = [&](const std::string& name, float, int64_t) { progress.push_back(name); };
  testing_support::RunRoutine(loader.DownloadAssets({"assets/a/1.txt"}, true, onProgress));
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"a", "dep"}}));
  EXPECT_EQ(progress, (std::vector<std::string>{"a", "dep"}));
  // After the failed download the state is NotExist and not Downloading, so a later request does
  // not wait for a download that is over.
  EXPECT_EQ(Record("a").FileState, FileState::NotExist);
  EXPECT_EQ(Record("dep").FileState, FileState::NotExist);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "<color=red>Download a failed</color>"), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "<color=red>Download dep failed</color>"), 1u);
}

TEST_F(LoadPipelineTest, FailedOpenLeavesTheRecordLoadedWithoutABundle) {
  Register({Entry("bad", {"assets/bad.txt"}, {"dep"}), Entry("dep", {"assets/dep.txt"}),
            Entry("hollow", {})});
  // Written over the files from Register. The files exist, so the loader does not try to download
  // them, and the failure is BundleLoadFailed instead of BundlePathNotFound.
  ASSERT_TRUE(vorta::io::WriteAllText(Record("bad").Path, "not a bundle"));
  ASSERT_TRUE(vorta::io::WriteAllText(Record("hollow").Path, "not a bundle"));

  // A bundle without files, opened whole: the failed open is no success either.
  Probe whole;
  Start(loader.LoadAssetBundleAsync("hollow", whole.state, false));
  EXPECT_TRUE(whole.state.Completed);
  EXPECT_EQ(whole.messages,
            (Messages{{eLoadMessage::BundleLoadFailed, "hollow"},
                      {eLoadMessage::InvalidFormat, "Vorta.Bundle hollow.spbundle"}}));

  Probe probe;
  Load("assets/bad.txt", probe);
  EXPECT_EQ(probe.messages,
            (Messages{{eLoadMessage::BundleLoadFailed, "bad"},
                      {eLoadMessage::InvalidFormat, "Vorta.TextAsset assets/bad.txt"}}));
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Bundle bad could not be opened"), 1u);
  EXPECT_EQ(Record("bad").State, eAssetBundleState::Loaded);
  EXPECT_FALSE(Record("bad").Bundle);
  EXPECT_EQ(Refs("bad"), 1);
  // The dependency is opened and referenced even though the bundle that needs it failed. Releasing
  // the failed request is what gives this reference back.
  EXPECT_EQ(Refs("dep"), 1);

  // A later request skips the open and logs nothing more.
  Probe again;
  Load("assets/bad.txt", again);
  EXPECT_EQ(again.state.Result, eLoadMessage::InvalidFormat);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Bundle bad could not be opened"), 1u);

  // Both failed requests took a reference, so 2 are released. Bundle and dependency both reach 0
  // without going below it.
  loader.ReleaseAsset("assets/bad.txt", 2);
  EXPECT_EQ(Refs("bad"), 0);
  EXPECT_EQ(Refs("dep"), 0);
  EXPECT_EQ(Record("bad").State, eAssetBundleState::Unloaded);
  EXPECT_EQ(Record("dep").State, eAssetBundleState::Unloaded);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "refCount < 0"), 0u);
}

TEST_F(LoadPipelineTest, ShippedBundlesInsideThePackage) {
  const std::string shipped = dir.str() + "/shipped";
  std::filesystem::create_directories(shipped);
  vorta::Platform::SetShippedDataFolder(shipped);
  vorta::Platform::SetShippedPackageForm(true);
  // Taken from the platform after the two calls above and set before Register, so that the records
  // of entries tagged FromStreamingAssets get their paths inside the package.
  Kestrune::Utilities::ThreadApplication::SetStreamingAssetsPath(
      vorta::Platform::ShippedDataFolder());
  EntryPtr inside =
      Entry("inside", {"assets/inside.txt"}, {}, 1000, eAssetTag::FromStreamingAssets);
  EntryPtr outside =
      Entry("outside", {"assets/outside.txt"}, {}, 1000, eAssetTag::FromStreamingAssets);
  Register({inside, outside});
  ASSERT_TRUE(Loader::IsPathFromRealStreaming(Record("inside").Path));
  // The record's path is an address inside the package, not a plain file path. The platform
  // translates it into the real file, and the test writes the bundle there.
  const std::optional<std::string> file = vorta::Platform::ResolveShippedUrl(Record("inside").Path);
  ASSERT_TRUE(file);
  std::filesystem::create_directories(std::filesystem::path(*file).parent_path());
  WriteBundle(*inside, *file);
  // A path the platform cannot map to a file.
  Record("outside").Path = "jar:file:///elsewhere.apk!/assets/outside.vorta3d";

  Probe good;
  Load("assets/inside.txt", good);
  EXPECT_EQ(good.state.Result, eLoadMessage::Success);
  EXPECT_TRUE(good.state._LoadSync);
  // Opened in one step like a quick load, yet the count stays 0, so shipped bundles do not use up
  // the opens of other bundles in the frame.
  EXPECT_EQ(loader.SyncLoadCount(), 0) << "outside the budget";

  Probe bad;
  Load("assets/outside.txt", bad);
  EXPECT_EQ(bad.messages.front(),
            std::make_pair(eLoadMessage::BundlePathNotFound, std::string("outside")));
  EXPECT_EQ(bad.state.Result, eLoadMessage::InvalidFormat);
}

TEST_F(LoadPipelineTest, AFinishedLoadClearsOnlyItsOwnBlock) {
  Register({Entry("slow", {"assets/slow/1.txt", "assets/slow/2.txt"}, {}, 200000)});
  Probe opener;
  Load("assets/slow/1.txt", opener);
  // Two asynchronous asset loads from the open bundle, the second started a frame later.
  Record("slow").Data.assign(2, nullptr);
  vorta::AssetOperation::SetFrames(2);
  Probe a, b;
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/slow/1.txt", a.state));
  // One frame between the two starts makes the first load finish one frame earlier, which leaves a
  // moment with just one of them running.
  stepper.Frames(1);
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/slow/2.txt", b.state));
  // One block for each running asset load.
  EXPECT_EQ(Record("slow").Blocked, 2);
  EXPECT_TRUE(stepper.RunUntil([&] { return a.state.Completed; }, 10));
  ASSERT_FALSE(b.state.Completed);
  EXPECT_EQ(Record("slow").Blocked, 1);
  // The block of the second load must make this unload fail. If the first load had cleared the
  // whole count instead of taking off 1, the bundle would close while the second still reads from
  // it.
  loader.UnloadAssetBundle("slow", true, false);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "UnloadAssetBundle \"slow\" failed"), 1u);
  EXPECT_TRUE(stepper.RunUntil([&] { return b.state.Completed; }, 10));
  EXPECT_EQ(b.state.Result, eLoadMessage::Success);
  EXPECT_EQ(Record("slow").Blocked, 0);
}

TEST_F(LoadPipelineTest, AnOpenUnderWayWhenTheRegistryIsResetIsClosed) {
  const std::vector<EntryPtr> entries = {Entry("big", {"assets/big.txt"}, {"dep"}, 200000),
                                         Entry("dep", {"assets/dep.txt"})};
  Register(entries);
  vorta::AssetOperation::SetFrames(3);
  Probe before;
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/big.txt", before.state));
  EXPECT_EQ(Record("big").State, eAssetBundleState::Loading);
  loader.ResetLoader();
  // New entry objects, so the new registration has records of its own. The old request still holds
  // the old ones, and its late result must not reach the new record, which stays Unloaded below.
  Register({Entry("big", {"assets/big.txt"}, {"dep"}, 200000), Entry("dep", {"assets/dep.txt"})});
  EXPECT_TRUE(stepper.RunUntil([&] { return before.state.Completed; }, 10));
  EXPECT_EQ(before.state.Result, eLoadMessage::InvalidFormat);
  EXPECT_TRUE(vorta::Bundle::OpenBundles().empty())
      << "the late open is closed again, and the dropped dependency is not opened";
  EXPECT_EQ(Record("big").State, eAssetBundleState::Unloaded);

  // So the files open again for the new registration.
  Probe after;
  Load("assets/big.txt", after);
  EXPECT_EQ(after.state.Result, eLoadMessage::Success);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "could not be opened"), 0u);
}

TEST_F(LoadPipelineTest, AStoppedRequestLeavesNothingWaitingForIt) {
  std::vector<std::string> fetched;
  artifact::bundles::OnDemandSource::Install(std::make_unique<FakeSource>(&fetched));
  Register({Entry("big", {"assets/big/1.txt", "assets/big/2.txt"}, {}, 200000),
            Entry("far", {"assets/far.txt"})},
           {"far"});
  vorta::AssetOperation::SetFrames(3);

  // Stopped while opening, with nobody waiting: the late open is closed again.
  Probe dropped;
  vorta::Enumerator opener =
      loader.LoadAssetAsync<vorta::TextAsset>("assets/big/1.txt", dropped.state);
  // Stepped by hand and not started as a frame task, so that the test owns the coroutine and can
  // destroy it in the middle of the open.
  ASSERT_TRUE(opener.MoveNext());
  EXPECT_EQ(Record("big").State, eAssetBundleState::Loading);
  // Assigning an empty task destroys the paused coroutine. Its record must be Unloaded and the
  // loading count 0 right away, although the open it started is still running.
  opener = vorta::Enumerator();
  EXPECT_EQ(Record("big").State, eAssetBundleState::Unloaded);
  EXPECT_EQ(loader.LoadingCount(), 0);
  // Five frames are more than the three the open takes, so by now it has finished and must have
  // been closed again.
  stepper.Frames(5);
  EXPECT_TRUE(vorta::Bundle::OpenBundles().empty());

  // Stopped while another request waits for its open: the waiter opens the bundle itself.
  opener = loader.LoadAssetAsync<vorta::TextAsset>("assets/big/1.txt", dropped.state);
  ASSERT_TRUE(opener.MoveNext());
  Probe waiter;
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/big/2.txt", waiter.state));
  EXPECT_EQ(loader.LoadingCount(), 2);
  opener = vorta::Enumerator();
  // Only the stopped request leaves the count, 2 becoming 1. The waiter stays and has to notice
  // that nobody is opening the bundle for it any more.
  EXPECT_EQ(loader.LoadingCount(), 1);
  EXPECT_TRUE(stepper.RunUntil([&] { return waiter.state.Completed; }, 20));
  EXPECT_EQ(waiter.state.Result, eLoadMessage::Success);
  EXPECT_EQ(loader.LoadingCount(), 0);
  EXPECT_EQ(loader.LoadedCount(), 1);
  EXPECT_EQ(vorta::Bundle::OpenBundles().size(), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "could not be opened"), 0u);

  // Stopped while its file downloads: the next request downloads it again.
  vorta::Enumerator downloader =
      loader.LoadAssetAsync<vorta::TextAsset>("assets/far.txt", dropped.state);
  ASSERT_TRUE(downloader.MoveNext());
  EXPECT_EQ(Record("far").FileState, FileState::Downloading);
  downloader = vorta::Enumerator();
  // A state left at Downloading would make the next request wait for a download that no longer
  // runs.
  EXPECT_NE(Record("far").FileState, FileState::Downloading);
  Probe again;
  Load("assets/far.txt", again, 20);
  EXPECT_EQ(again.state.Result, eLoadMessage::Success);
}

TEST_F(LoadPipelineTest, WholeBundleLoadGivesBackOnlyItsOwnReference) {
  Register({Entry("pack", {"assets/pack/1.txt", "assets/pack/2.txt"}, {"dep"}),
            Entry("dep", {"assets/dep.txt"}), Entry("empty", {})});
  Probe holder;
  Load("assets/pack/1.txt", holder);
  ASSERT_EQ(Refs("pack"), 1);

  Probe whole;
  Start(loader.LoadAssetBundleAsync("pack", whole.state, true));
  EXPECT_TRUE(whole.state.Completed);
  EXPECT_EQ(whole.state.Result, eLoadMessage::Success);
  ASSERT_TRUE(whole.state.Asset);
  EXPECT_EQ(whole.state.Asset->TypeName(), "Vorta.Bundle");
  // The whole load takes a reference for its own time and gives that one back at the end. Giving
  // back more would close the bundle under the holder.
  EXPECT_EQ(Refs("pack"), 1) << "the holder's reference stays";
  // One reference comes from the holder's request and one from the whole load, which returns only
  // the one on the bundle itself.
  EXPECT_EQ(Refs("dep"), 2) << "the dependency keeps the request's reference";
  vorta::Ref<vorta::TextAsset> second;
  // Nobody asked for this path: the whole load filled its slot.
  EXPECT_TRUE(loader.TryGetAsset("assets/pack/2.txt", second, false));

  // The holder's release now unloads the bundle.
  loader.ReleaseAsset("assets/pack/1.txt", 1);
  EXPECT_EQ(Record("pack").State, eAssetBundleState::Unloaded);

  Probe empty, unknown;
  Start(loader.LoadAssetBundleAsync("empty", empty.state, false));
  EXPECT_EQ(empty.state.Result, eLoadMessage::Success);
  // With no other holder the count ends at 0, yet the bundle stays Loaded. Giving back the whole
  // load's own reference does not close it.
  EXPECT_EQ(Refs("empty"), 0);
  EXPECT_EQ(Record("empty").State, eAssetBundleState::Loaded);
  Start(loader.LoadAssetBundleAsync("unknown", unknown.state, false));
  EXPECT_EQ(unknown.messages, (Messages{{eLoadMessage::AssetBundleNotFound, "unknown"}}));
  EXPECT_TRUE(unknown.state.Completed);
}

TEST_F(LoadPipelineTest, LockModeAndCompletionErrors) {
  Register({Entry("a", {"assets/a.txt"}, {"b"}), Entry("b", {"assets/b.txt"})});
  loader.EnableLockMode(true);
  Probe probe;
  // Takes the place of the probe's recording callback. The exception has to stop inside the
  // loader: it is logged, and the request still counts as completed with its locks and its entry
  // in the record list.
  probe.state.RecordListID = loader.CreateRecordList();
  probe.state.OnCompleted = [](const std::string&, LoadState&) {
    throw std::runtime_error("callback failed");
  };
  Start(loader.LoadAssetAsync<vorta::TextAsset>("assets/a.txt", probe.state));
  EXPECT_TRUE(probe.state.Completed);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "callback failed"), 1u);
  EXPECT_EQ(Record("a").LockCount, 1);
  EXPECT_EQ(Record("b").LockCount, 1);
  // The lock reaches the dependency too, but the returned list names only the bundle that was
  // asked for.
  EXPECT_EQ(loader.DisableLockMode(), std::vector<std::string>{"a"});
  EXPECT_EQ(
      loader.GetCountInRecordList(loader.GetAssetID("assets/a.txt"), probe.state.RecordListID), 1);
  loader.ReleaseAsset("assets/a.txt", 1);
  // The release takes away the only reference. The lock count of 1 is what keeps the bundle open,
  // and leaving lock mode did not clear it.
  EXPECT_EQ(Record("a").State, eAssetBundleState::Loaded) << "locked";
}

TEST_F(LoadPipelineTest, DependencyPreloadFillsEverySlot) {
  Register({Entry("main", {"assets/main.txt"}, {"d1", "d2"}),
            Entry("d1", {"assets/d1/1.txt", "assets/d1/2.txt"}), Entry("d2", {"assets/d2.txt"}),
            Entry("closed", {"assets/closed.txt"})});
  Probe probe;
  Load("assets/main.txt", probe);
  auto info = loader.FindBundle("main")->shared_from_this();
  std::vector<EntryPtr> deps = info->GetDependenciesRef();
  // This bundle is registered but was never opened, so the preload meets a dependency without a
  // bundle. It must log that and go on instead of stopping.
  deps.push_back(loader.FindBundle("closed")->shared_from_this());
  bool done = false;
  // The preload has no request state to watch, so the wrapper's flag tells when it has ended.
  Start(ThenSet(loader.LoadDependencies(info, deps), &done));
  EXPECT_TRUE(stepper.RunUntil([&] { return done; }, 20));
  // Loading "main" opened its dependencies, and the preload then loads their assets. Both slots of
  // "d1" have to be filled, not just the first.
  EXPECT_TRUE(Record("d1").Data[0]);
  EXPECT_TRUE(Record("d1").Data[1]);
  EXPECT_TRUE(Record("d2").Data[0]);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "[bundle:main].[dep:closed].[Bundle] is null!"), 1u);
}

}  // namespace
