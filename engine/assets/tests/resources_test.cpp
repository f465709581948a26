/*
 * Runs loads by name against a real temporary folder and follows how long the loaded objects live.
 * A load finds a file by its relative name without extension, turns it into the requested type and
 * keeps the object, so a second load gives the same one. Objects end through an explicit unload, a
 * sweep of unreferenced assets that takes effect with a frame, or destruction. A Ref reads false
 * once its object is gone, and the tests use that to watch the end of a lifetime.
 */
#include "engine/assets/resources.h"

#include <gtest/gtest.h>

#include "engine/assets/tests/asset_fixture.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/scene_object.h"

namespace vorta::asset_test {
namespace {

class ResourcesTest : public AssetTest {
 protected:
  // Runs before each test body: the files are written first, then the folder is made the root that
  // resource names are looked up in.
  ResourcesTest() {
    dir.Write("res/AssetBundlesConfig_Android.txt", R"({"ResourcesBundleName":"resources"})");
    const auto png = Png(2, 2, 50);
    dir.Write("res/ui/icon.png", std::string(png.begin(), png.end()));
    dir.Write("res/ui/Panel.prefab", R"({"components":[{"type":"Test.Lamp"}]})");
    // Lies next to the resource folder, not in it, so "../outside" leads to a file that does
    // exist. A null result for that name then means refusal and not a missing file.
    dir.Write("outside.txt", "secret");
    BuiltinResources::SetFolder(dir.str() + "/res");
  }
};

TEST_F(ResourcesTest, LoadsByNameAndTypeAndKeepsTheObject) {
  Ref<TextAsset> config = BuiltinResources::Load<TextAsset>("AssetBundlesConfig_Android");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->Text(), R"({"ResourcesBundleName":"resources"})");
  EXPECT_EQ(config->Name(), "AssetBundlesConfig_Android");
  // The same pointer comes back, so callers share one object and a change made through one of them
  // is seen by the others.
  EXPECT_EQ(BuiltinResources::Load<TextAsset>("AssetBundlesConfig_Android"), config.Get());
  // The file exists but holds text, so asking for a texture gives null and not an object of the
  // wrong type.
  EXPECT_EQ(BuiltinResources::Load<Texture2D>("AssetBundlesConfig_Android"), nullptr);

  auto* icon = BuiltinResources::Load<Texture2D>("ui/icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->GetPixel32(0, 0).r, 50);
  // One image file serves two types. The sprite covers the whole 2 by 2 picture and points at the
  // texture already loaded above, not at a second copy.
  auto* sprite = BuiltinResources::Load<Sprite>("ui/icon");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->GetRect(), Rect(0, 0, 2, 2));
  EXPECT_EQ(sprite->GetTexture().GetOrNull(), icon);

  auto* panel = BuiltinResources::Load<SceneObject>("ui/Panel");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->Name(), "Panel");
  EXPECT_TRUE(panel->FindComponent<Lamp>());

  EXPECT_EQ(BuiltinResources::Load<Object>("absent"), nullptr);
}

TEST_F(ResourcesTest, UnloadEndsOneResource) {
  Ref<TextAsset> config = BuiltinResources::Load<TextAsset>("AssetBundlesConfig_Android");
  Ref<Texture2D> icon = BuiltinResources::Load<Texture2D>("ui/icon");
  BuiltinResources::Unload(config.Get());
  // The Ref does not keep the object alive against an explicit unload; it turns false instead. The
  // icon is untouched.
  EXPECT_FALSE(config);
  EXPECT_TRUE(icon);
  Ref<TextAsset> again = BuiltinResources::Load<TextAsset>("AssetBundlesConfig_Android");
  ASSERT_TRUE(again) << "an unloaded resource loads afresh";
  // A handle to the ended object must not compare equal to the new one, even though both came from
  // the same name.
  EXPECT_FALSE(again == config);
}

TEST_F(ResourcesTest, RefusesNamesOutsideTheFolder) {
  // The names climb out directly, start at the root, climb out after entering a subfolder, or use
  // a backslash in place of the slash in the name of an existing icon.
  for (const char* name : {"../outside", "/etc/passwd", "ui/../../outside", "ui\\icon", ""}) {
    EXPECT_EQ(BuiltinResources::Load<Object>(name), nullptr) << name;
  }
  // Five names and five messages: a refused name is reported once, and is not passed off as merely
  // absent.
  EXPECT_EQ(log.Count(LogLevel::Error, "not a safe relative name"), 5u);
}

TEST_F(ResourcesTest, UnloadUnusedKeepsWhatIsReferenced) {
  Ref<TextAsset> kept = TextAsset::Create("kept", "1");
  TextAsset* dropped = TextAsset::Create("dropped", "2");
  // Gives the asset a handle and takes it away again, so the sweep meets an object whose last
  // reference has gone.
  Ref<TextAsset> watch_dropped = dropped;
  watch_dropped.Reset();  // no handle left
  // Observes the object without counting as a reference; a Ref here would keep alive the very
  // thing that should go.
  WeakObject weak(dropped);
  Ref<Texture2D> icon = BuiltinResources::Load<Texture2D>("ui/icon");
  // The result is not stored in a Ref, which makes this template unused for the sweep below.
  BuiltinResources::Load<SceneObject>("ui/Panel");

  auto op = AssetMemory::UnloadUnusedAsync();
  EXPECT_EQ(weak.Get(), dropped) << "nothing happens before the operation's frame";
  stepper.Frames(1);
  EXPECT_TRUE(op->IsDone());
  EXPECT_TRUE(kept);
  EXPECT_TRUE(icon);
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_EQ(BuiltinResources::Load<SceneObject>("ui/Panel")->Name(), "Panel")
      << "an unused template is unloaded and loads again";

  AssetMemory::RequestGarbageCollect();
  EXPECT_EQ(AssetMemory::GarbageCollectRequests(), 1);
  AssetMemory::SetBackgroundLoadingPriority(LoadingPriority::Low);
  EXPECT_EQ(AssetMemory::BackgroundLoadingPriority(), LoadingPriority::Low);
}

TEST_F(ResourcesTest, AssetsMayBeDestroyedAtOnce) {
  Ref<Texture2D> texture = Texture2D::Create(8, 8, "scratch");
  Ref<Sprite> sprite = Sprite::Create(texture, Rect(0, 0, 8, 8));
  // Takes effect inside the call, although a Ref and a sprite still point at the texture. The
  // sprite survives it.
  DestroyNow(texture.Get());
  EXPECT_FALSE(texture);
  EXPECT_TRUE(sprite);
  EXPECT_FALSE(sprite->GetTexture()) << "a sprite's texture reads absent once destroyed";
  Destroy(sprite.Get());
  EXPECT_TRUE(sprite) << "Destroy waits for the end of the frame";
  stepper.Frames(1);
  EXPECT_FALSE(sprite);
}

}  // namespace
}  // namespace vorta::asset_test
