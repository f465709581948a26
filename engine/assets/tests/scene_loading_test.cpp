/*
 * Drives scene loads from a bundle held in memory, frame by frame, and checks when scenes appear,
 * become active and go away. A name or path is resolved against the open scene bundles, the load
 * runs as an operation that advances with the stepper's frames, and finished loads and unloads are
 * announced through events. The fixture collects the announced names in order, so a test can
 * compare the sequence.
 */
#include "engine/assets/scene_loading.h"

#include <gtest/gtest.h>

#include "engine/assets/tests/asset_fixture.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"

namespace vorta::asset_test {
namespace {

class SceneLoadingTest : public AssetTest {
 protected:
  SceneLoadingTest() {
    // The writer is made with true here, and the bundle built from it reports that it holds
    // scenes.
    BundleWriter w(true);
    w.Add("assets/scenes/town.vorta", AssetType::Scene,
          R"({"roots":[{"name":"Ground","components":[{"type":"Test.Lamp","fields":{"range":3}}]},
                       {"name":"Sky"}]})");
    w.Add("assets/scenes/cave.vorta", AssetType::Scene, R"({"roots":[{"name":"Rock"}]})");
    scenes = Bundle::OpenMemory(Build(w));
    // The callbacks capture this fixture, so the tokens are kept to take them off again.
    loaded_token = SceneLoading::Loaded().Add(
        [this](Scene* s, LoadSceneMode) { loaded.push_back(s->Name()); });
    unloaded_token =
        SceneLoading::Unloaded().Add([this](const std::string& name) { unloaded.push_back(name); });
  }
  ~SceneLoadingTest() override {
    // The events belong to SceneLoading and outlast the fixture. Left in place, the callbacks
    // would write into vectors that no longer exist when a later test loads a scene.
    SceneLoading::Loaded().Remove(loaded_token);
    SceneLoading::Unloaded().Remove(unloaded_token);
  }

  // Frames until done, at most `limit`; the number run.
  int RunUntilDone(const std::shared_ptr<SceneLoadOperation>& op, int limit = 50) {
    // The limit turns an operation that never finishes into a failed check instead of an endless
    // loop. An operation that is already done gives 0.
    int n = 0;
    while (!op->IsDone() && n < limit) {
      stepper.Frames(1);
      ++n;
    }
    return n;
  }

  // Null if the bundle did not open, which is why the first test asserts it before use.
  Bundle* scenes = nullptr;
  std::vector<std::string> loaded;
  std::vector<std::string> unloaded;
  EventToken loaded_token = 0;
  EventToken unloaded_token = 0;
};

TEST_F(SceneLoadingTest, ASceneBundleListsItsScenes) {
  ASSERT_TRUE(scenes);
  EXPECT_TRUE(scenes->HoldsScenes());
  EXPECT_EQ(scenes->ScenePaths(),
            (std::vector<std::string>{"assets/scenes/town.vorta", "assets/scenes/cave.vorta"}));
  EXPECT_TRUE(scenes->AssetPaths().empty());
  // The path is listed as a scene, but it cannot be loaded as an asset.
  EXPECT_EQ(scenes->Load<Object>("assets/scenes/town.vorta"), nullptr);
  // Both the bare file name and the full path lead to the same form, the full path; an unknown
  // name gives an empty string.
  EXPECT_EQ(SceneLoading::Resolve("town"), "assets/scenes/town.vorta");
  EXPECT_EQ(SceneLoading::Resolve("assets/scenes/cave.vorta"), "assets/scenes/cave.vorta");
  EXPECT_EQ(SceneLoading::Resolve("nowhere"), "");
}

TEST_F(SceneLoadingTest, HeldActivationStopsAtNinetyPercent) {
  AssetOperation::SetFrames(3);
  auto op = SceneLoading::LoadAsync("assets/scenes/town.vorta", LoadSceneMode::Additive);
  ASSERT_TRUE(op);
  op->SetAllowActivation(false);
  // Ten frames are well over the three set above, so it is the held activation that keeps the
  // operation unfinished.
  stepper.Frames(10);
  EXPECT_FALSE(op->IsDone());
  EXPECT_FLOAT_EQ(op->Progress(), 0.9f);
  // While activation is held the scene cannot be found yet, so nothing can look into a half-loaded
  // one.
  EXPECT_EQ(SceneLoading::FindLoaded("town"), nullptr);

  op->SetAllowActivation(true);
  // The loading work is already over, so releasing the hold costs exactly one more frame.
  EXPECT_EQ(RunUntilDone(op), 1);
  Scene* town = op->LoadedScene();
  ASSERT_TRUE(town);
  EXPECT_EQ(town->Name(), "town");
  EXPECT_EQ(SceneLoading::FindLoaded("assets/scenes/town.vorta"), town);
  EXPECT_NE(stepper.player().ActiveScene(), town) << "an additive load leaves the active scene";
  EXPECT_TRUE(SceneLoading::SetActiveScene("assets/scenes/town.vorta"));
  EXPECT_EQ(stepper.player().ActiveScene(), town);
  auto* ground = SceneObject::FindByName("Ground");
  ASSERT_TRUE(ground);
  EXPECT_FLOAT_EQ(ground->FindComponent<Lamp>()->range, 3.0f);
  // The component has been through its creation step by the time the load reports done, with its
  // range already read from the payload.
  EXPECT_TRUE(ground->FindComponent<Lamp>()->IsCreated());
  EXPECT_EQ(loaded, std::vector<std::string>{"town"});
  EXPECT_TRUE(unloaded.empty());
}

TEST_F(SceneLoadingTest, SingleLoadReplacesScenesButKeepsPersistentObjects) {
  auto first = SceneLoading::LoadAsync("town", LoadSceneMode::Additive);
  ASSERT_TRUE(first);
  RunUntilDone(first);
  // Made before the single load and marked persistent, this object stands for what must outlive a
  // change of scene; Ground is its counterpart and is expected to go.
  Ref<SceneObject> keeper = SceneObject::Create("Keeper");
  keeper->SetPersistent();
  Ref<SceneObject> ground = SceneObject::FindByName("Ground");
  ASSERT_TRUE(ground);

  auto second = SceneLoading::LoadAsync("cave", LoadSceneMode::Single);
  ASSERT_TRUE(second);
  RunUntilDone(second);
  ASSERT_TRUE(second->LoadedScene());
  EXPECT_EQ(stepper.player().ActiveScene(), second->LoadedScene());
  EXPECT_FALSE(ground);
  EXPECT_TRUE(keeper);
  EXPECT_TRUE(SceneObject::FindByName("Rock"));
  EXPECT_EQ(loaded, (std::vector<std::string>{"town", "cave"}));
  // A search and not a comparison of the whole list, since a single load replaces whatever scenes
  // are open and other names may be announced too.
  EXPECT_NE(std::find(unloaded.begin(), unloaded.end(), "town"), unloaded.end());

  auto unload = SceneLoading::UnloadAsync(second->LoadedScene());
  ASSERT_TRUE(unload);
  stepper.Frames(2);
  EXPECT_TRUE(unload->IsDone());
  EXPECT_EQ(unloaded.back(), "cave");
  EXPECT_EQ(SceneLoading::FindLoaded("cave"), nullptr);
}

TEST_F(SceneLoadingTest, ThePlayersOwnLoadsFindOpenSceneBundles) {
  // The call returns true at once, but the scene's objects are there only after the next frame.
  EXPECT_TRUE(stepper.player().LoadScene("cave", LoadSceneMode::Single));
  stepper.Frames(1);
  EXPECT_TRUE(SceneObject::FindByName("Rock"));
  scenes->Close(false);
  // With the bundle closed the name no longer resolves, so no operation is made and the reason
  // goes to the log. Callers have to check for null before using the result.
  EXPECT_EQ(SceneLoading::LoadAsync("town", LoadSceneMode::Single), nullptr);
  EXPECT_TRUE(log.Contains("not in an open scene bundle"));
}

}  // namespace
}  // namespace vorta::asset_test
