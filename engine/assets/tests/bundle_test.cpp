/*
 * Runs the Bundle API against real bundles inside the fixture's player: opening from file and
 * memory, typed loads, sub-objects, asynchronous operations, closing and failures. Most tests use
 * the fixture's EveryKind bundle and compare against the literals written there. Pointer equality
 * is used to show that a loaded object is kept and shared, and Ref to show when one is destroyed.
 * Timing tests advance the player frame by frame with the stepper, so their counts depend on the
 * number given to SetFrames.
 */
#include "engine/assets/bundle.h"

#include <gtest/gtest.h>

#include "engine/assets/audio_clip.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/tests/asset_fixture.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

namespace vorta::asset_test {
namespace {

using BundleTest = AssetTest;

// Waits on a load from a frame task and notes the frame it resumed in.
Enumerator WaitForLoad(std::shared_ptr<AssetLoadOperation> op, int64_t* resumed_frame) {
  // Suspends the task until the operation is done. The operation is taken by value so the
  // coroutine keeps it alive, while `resumed_frame` must outlive the task.
  co_yield op;
  *resumed_frame = Player::Current()->FrameCount();
}

TEST_F(BundleTest, LoadsEveryKindFromAFile) {
  const auto path = WriteBundle("every.bundle", EveryKind());
  Bundle* bundle = Bundle::OpenFile(path);
  ASSERT_TRUE(bundle);
  // What was written is what was read.
  const BundleFile& file = bundle->File();
  // A second build of the same content has to give identical bytes, so this also checks that
  // writing is deterministic.
  EXPECT_EQ(file.Bytes(), Build(EveryKind()));
  EXPECT_EQ(file.PayloadText(file.Entries()[size_t(file.Find("assets/res/ui/uibag.prefab"))]),
            kTemplate);

  EXPECT_FALSE(bundle->HoldsScenes());
  // The eight top-level assets; the atlas's two sprites are not counted.
  EXPECT_EQ(bundle->AssetPaths().size(), 8u);
  EXPECT_TRUE(bundle->ScenePaths().empty());

  auto* text = bundle->Load<TextAsset>("assets/res/config.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), "hello, text");
  EXPECT_EQ(text->Name(), "config");
  EXPECT_EQ(bundle->Load<TextAsset>("assets/res/blob.bytes")->Text(),
            std::string("\x00\x01\xff", 3));
  EXPECT_EQ(bundle->Load<TextAsset>("assets/res/config.txt"), text) << "a loaded asset is kept";

  auto* atlas = bundle->Load<Texture2D>("assets/res/ui/atlas.png");
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->Width(), 4);
  EXPECT_EQ(atlas->Height(), 2);
  EXPECT_TRUE(atlas->IsReadable());
  // The file's first pixel is the top-left one: (0, 1) counted from the bottom-left.
  EXPECT_EQ(atlas->GetPixel32(0, 1), Color32(9, 0, 0, 255));
  // The second row of the 4x2 file begins with pixel 4, which is the bottom-left one here; its
  // green value is that index.
  EXPECT_EQ(atlas->GetPixel32(0, 0), Color32(9, 4, 0, 255));

  auto* material = bundle->Load<Material>("assets/res/ui/ui.mat");
  ASSERT_TRUE(material);
  EXPECT_EQ(material->Shader(), "UI/Default");
  EXPECT_FLOAT_EQ(material->GetFloat("_Cutoff"), 0.25f);
  EXPECT_EQ(material->GetColor("_Color"), Color(1, 0, 0, 1));
  // The material names its texture by path and must get the very object that was loaded above, not
  // a second copy.
  EXPECT_EQ(material->GetTexture("_MainTex").GetOrNull(), atlas);
  EXPECT_TRUE(material->IsKeywordEnabled("GLOW"));

  auto* mesh = bundle->Load<Mesh>("assets/res/m/tri.mesh");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->VertexCount(), 3);
  // The vertices span 0 to 2 in x and 0 to 4 in y, so the centre is (1, 2, 0) and the full size
  // (2, 4, 0).
  EXPECT_EQ(mesh->GetBounds(), Bounds(Vector3(1, 2, 0), Vector3(2, 4, 0)));

  auto* clip = bundle->Load<AudioClip>("assets/res/s/beep.audio");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Channels(), 2);
  // Four interleaved samples over two channels.
  EXPECT_EQ(clip->Frames(), 2);
  EXPECT_EQ(clip->Samples(), (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));

  auto* data = bundle->Load<DataAsset>("assets/res/d/config.asset");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->RecordType(), "ConfigData");
  EXPECT_EQ(data->Value()["ResourcesBundleName"], "resources");

  // The wrong type, an absent path and a path in another letter case give nothing.
  EXPECT_EQ(bundle->Load<Texture2D>("assets/res/config.txt"), nullptr);
  EXPECT_EQ(bundle->Load<Object>("assets/res/nothing.txt"), nullptr);
  EXPECT_EQ(bundle->Load<Object>("Assets/Res/Config.txt"), nullptr);
  // The template is not loaded in this test, so the count is zero. It also shows that a wrong type
  // or an absent path returns null without logging an error.
  EXPECT_EQ(log.Count(LogLevel::Error), 0u) << "only the template's missing component is an error";
}

TEST_F(BundleTest, TemplateComponentsAreCreatedByNameWithTheirFields) {
  Bundle* bundle = Bundle::OpenMemory(Build(EveryKind()));
  ASSERT_TRUE(bundle);
  auto* root = bundle->Load<SceneObject>("assets/res/ui/uibag.prefab");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Name(), "UIBag");
  EXPECT_EQ(root->GetTransform().LocalPosition(), Vector3(1, 2, 3));
  auto* lamp = root->FindComponent<Lamp>();
  ASSERT_TRUE(lamp);
  EXPECT_FLOAT_EQ(lamp->range, 7.5f);
  EXPECT_EQ(lamp->label, "bag");
  EXPECT_FALSE(lamp->IsCreated()) << "template behaviours never run";
  // The unknown component is an error naming it; the rest of the template is there.
  EXPECT_EQ(log.Count(LogLevel::Error, "Missing.Widget"), 1u);
  ASSERT_EQ(root->ChildCount(), 1);
  EXPECT_FALSE(root->Child(0)->IsActiveSelf());
  EXPECT_FLOAT_EQ(root->Child(0)->FindComponent<Lamp>()->range, 2.0f);
  // Loaded as a component type, a template gives its root's component.
  EXPECT_EQ(bundle->Load<Lamp>("assets/res/ui/uibag.prefab"), lamp);
  // Templates are outside the loaded scenes.
  EXPECT_EQ(SceneObject::FindByName("UIBag", true), nullptr);
  EXPECT_TRUE(SceneObject::FindAllOfType<Lamp>(true).empty());
}

TEST_F(BundleTest, SubObjectsOfAType) {
  Bundle* bundle = Bundle::OpenMemory(Build(EveryKind()));
  ASSERT_TRUE(bundle);
  // Sub-objects come in the order they were added, which the checks by index below depend on.
  auto sprites = bundle->LoadWithSubObjects<Sprite>("assets/res/ui/atlas.png");
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[0]->Name(), "left");
  EXPECT_EQ(sprites[1]->GetRect(), Rect(2, 0, 2, 2));
  EXPECT_EQ(sprites[1]->Pivot(), Vector2(0, 0));
  // The sprite payload names no texture; it uses the asset it was added under.
  EXPECT_EQ(sprites[0]->GetTexture().GetOrNull(),
            bundle->Load<Texture2D>("assets/res/ui/atlas.png"));

  auto all = bundle->LoadWithSubObjects<Object>("assets/res/ui/atlas.png");
  // The asset itself comes first, followed by its two sprites.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->TypeName(), "Vorta.Texture2D");
  EXPECT_EQ(all[1], sprites[0]) << "sub-objects are kept like assets";
  // The type filter applies to the main asset as well, so asking for a mesh gives an empty list
  // and not the texture.
  EXPECT_TRUE(bundle->LoadWithSubObjects<Mesh>("assets/res/ui/atlas.png").empty());
  EXPECT_TRUE(bundle->LoadWithSubObjects<Object>("assets/res/none.png").empty());
}

TEST_F(BundleTest, AsyncOpenAndLoadTakeTheSetFramesWithRisingProgress) {
  // Must be set before the operations start, as the counts below assume four frames for each.
  AssetOperation::SetFrames(4);
  const auto path = WriteBundle("every.bundle", EveryKind());
  auto open = Bundle::OpenFileAsync(path);
  std::vector<float> progress;
  int frames = 0;
  // The limit of 20 turns an operation that never completes into a failed check instead of an
  // endless loop.
  while (!open->IsDone() && frames < 20) {
    progress.push_back(open->Progress());
    stepper.Frames(1);
    ++frames;
  }
  EXPECT_EQ(frames, 4);
  ASSERT_TRUE(open->Result());
  // Equal neighbours pass too: progress may stand still but must not fall.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LT(progress.back(), 1.0f);
  EXPECT_FLOAT_EQ(open->Progress(), 1.0f);

  auto load = open->Result()->LoadAsync<TextAsset>("assets/res/config.txt");
  // Three of the four frames leave the load pending, and the next one completes it.
  stepper.Frames(3);
  EXPECT_FALSE(load->IsDone());
  stepper.Frames(1);
  ASSERT_TRUE(load->IsDone());
  ASSERT_TRUE(load->ResultAs<TextAsset>());
  EXPECT_EQ(load->ResultAs<TextAsset>()->Text(), "hello, text");

  // A frame task waiting on a load resumes in the frame it completes.
  Behaviour* host = SceneObject::Create("Host")->CreateComponent<Behaviour>();
  auto waited = open->Result()->LoadAsync<TextAsset>("assets/res/blob.bytes");
  int64_t resumed = -1;
  // Taken in the same frame in which the load begins, so completion after four steps means the
  // task resumes at started + 4.
  const int64_t started = stepper.player().FrameCount();
  host->StartTask(WaitForLoad(waited, &resumed));
  stepper.Frames(4);
  EXPECT_TRUE(waited->IsDone());
  EXPECT_EQ(resumed, started + 4);

  // A failed open and a load from a closed bundle complete too, with no result.
  auto missing = Bundle::OpenFileAsync(dir / "missing.bundle");
  // The load is started while the bundle is still open and the bundle is closed before any frame
  // passes, so the operation must finish after its bundle is gone.
  auto orphan = open->Result()->LoadAsync<TextAsset>("assets/res/config.txt");
  open->Result()->Close(false);
  stepper.Frames(4);
  EXPECT_TRUE(missing->IsDone());
  EXPECT_EQ(missing->Result(), nullptr);
  EXPECT_NE(missing->Error().find("missing.bundle"), std::string::npos) << missing->Error();
  EXPECT_TRUE(orphan->IsDone());
  EXPECT_EQ(orphan->Result(), nullptr);
}

TEST_F(BundleTest, ClosingWithAndWithoutDestroyingLoadedObjects) {
  const auto path = WriteBundle("every.bundle", EveryKind());
  // The second pass opens the same path again, which also needs the first pass to have released
  // the file.
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "with" : "without");
    // Held through Ref because these objects may be destroyed by Close; a Ref tests false
    // afterwards, where a plain pointer would dangle.
    Ref<Bundle> bundle = Bundle::OpenFile(path);
    ASSERT_TRUE(bundle);
    Ref<TextAsset> text = bundle->Load<TextAsset>("assets/res/config.txt");
    Ref<Material> material = bundle->Load<Material>("assets/res/ui/ui.mat");
    // Loaded only through the material, so this covers objects the bundle brought in as a
    // dependency.
    Ref<Texture2D> texture = material->GetTexture("_MainTex");
    Ref<SceneObject> root = bundle->Load<SceneObject>("assets/res/ui/uibag.prefab");
    ASSERT_TRUE(text && material && texture && root);
    bundle->Close(destroy);
    EXPECT_FALSE(bundle) << "the bundle object is gone either way";
    // Objects survive exactly when Close was told not to destroy them.
    EXPECT_EQ(bool(text), !destroy);
    EXPECT_EQ(bool(material), !destroy);
    EXPECT_EQ(bool(texture), !destroy);
    EXPECT_EQ(bool(root), !destroy);
    if (!destroy) {
      // The survivors still give their content, although the bundle object no longer exists.
      EXPECT_EQ(text->Text(), "hello, text");
      EXPECT_EQ(texture->Width(), 4);
    }
  }
}

TEST_F(BundleTest, OpeningAnOpenFileAgainIsAnError) {
  const auto path = WriteBundle("every.bundle", EveryKind());
  Bundle* first = Bundle::OpenFile(path);
  ASSERT_TRUE(first);
  std::string error;
  // The same file spelled with an extra "/./", so the check cannot be a plain comparison of the
  // path strings.
  EXPECT_EQ(Bundle::OpenFile(dir.str() + "/./every.bundle", &error), nullptr);
  EXPECT_NE(error.find("already open"), std::string::npos) << error;
  first->Close(false);
  EXPECT_TRUE(Bundle::OpenFile(path)) << "closed files open again";
  // Memory bundles have no identity to clash.
  EXPECT_TRUE(Bundle::OpenMemory(Build(EveryKind())));
  EXPECT_TRUE(Bundle::OpenMemory(Build(EveryKind())));
}

TEST_F(BundleTest, MalformedPayloadsFailAloneAndAreLogged) {
  BundleWriter w;
  w.Add("assets/bad.png", AssetType::Texture2D, "not a png");
  // Points at the broken image, so the material has to fail because of its dependency.
  w.Add("assets/bad.mat", AssetType::Material, R"({"textures":{"_MainTex":"assets/bad.png"}})");
  // Names itself as its texture: the load has to stop with an error instead of recursing without
  // end.
  w.Add("assets/self.sprite", AssetType::Sprite,
        R"({"rect":[0,0,1,1],"texture":"assets/self.sprite"})");
  w.Add("assets/good.txt", AssetType::Text, "fine");
  Bundle* bundle = Bundle::OpenMemory(Build(w));
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->Load<Texture2D>("assets/bad.png"), nullptr);
  EXPECT_EQ(bundle->Load<Material>("assets/bad.mat"), nullptr);
  EXPECT_EQ(bundle->Load<Sprite>("assets/self.sprite"), nullptr);
  // The broken neighbours do not affect an intact asset of the same bundle.
  EXPECT_TRUE(bundle->Load<TextAsset>("assets/good.txt"));
  // Itself, then again for the material: its own failure and the material's.
  EXPECT_EQ(log.Count(LogLevel::Error, "assets/bad.png"), 3u);
  EXPECT_EQ(log.Count(LogLevel::Error, "assets/self.sprite"), 1u);

  std::string error;
  // Three bytes cannot hold a header, so the open fails before any entry is read.
  EXPECT_EQ(Bundle::OpenMemory({1, 2, 3}, &error), nullptr);
  EXPECT_NE(error.find("shorter than the header"), std::string::npos) << error;
  // The failure is logged even though the caller also asked for the error text.
  EXPECT_TRUE(log.Contains("Bundle open failed"));
}

}  // namespace
}  // namespace vorta::asset_test
