// Texture fills and cut-outs, from the host and from Lua through the app bindings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/lua_bindings.h"
#include "app/scene_utils/jump_parament.h"
#include "app/scene_utils/texture_util.h"
#include "engine/assets/asset.h"
#include "engine/assets/texture.h"
#include "engine/core/scene_object.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/types/errors.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace app_test {
namespace {

using vorta::Color32;
using vorta::Texture2D;

// A w x h texture whose pixel (x, y) is (x, y, 7, 255).
Texture2D* Numbered(int w, int h) {
  // Pixel values carry their own coordinates, so a cut that is shifted or has its axes swapped
  // shows up as a wrong colour. The casts to uint8_t would wrap from 256 on; the largest side used
  // in these tests is 65.
  Texture2D* t = Texture2D::Create(w, h, "numbered");
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) t->SetPixel32(x, y, Color32(uint8_t(x), uint8_t(y), 7, 255));
  }
  t->Apply();
  return t;
}

// Gives each test a fresh Lua state with the app bindings installed, so globals set by one test do
// not reach the next.
class TextureUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    vorta::lua::BindingRegistry registry;
    RegisterAppBindings(registry);
    state.Bind(registry);
  }
  // MaxSide is a static shared by the whole process and one test lowers it. Restoring it here
  // rather than in that test also covers a test that stops early on a failed ASSERT. The number
  // has to match the default in TextureLimits.
  void TearDown() override { artifact::scene_utils::TextureLimits::MaxSide = 8192; }

  // Runs a chunk and turns a raised LuaError into its message; an empty result means the chunk ran
  // through. Exceptions of other types are not caught and fail the test.
  std::string LuaError(const std::string& chunk) {
    try {
      state.DoString(chunk);
    } catch (const vorta::lua::LuaError& e) {
      return e.what();
    }
    return "";
  }

  // Declared before the Lua state, so it is constructed first and destroyed after it.
  testing_support::FrameStepper frames;
  vorta::lua::LuaState state;
};

TEST_F(TextureUtil, MakeTexFillsAndUploads) {
  Texture2D* t = Numbered(3, 2);
  // The version is sampled after Numbered has already applied the texture, so the later check for
  // exactly one more counts the upload made by MakeTex alone.
  const int applied = t->AppliedVersion();
  EXPECT_EQ(Texture2DUtil::MakeTex(t, vorta::Color(1, 0, 0.5f, 1)), t);
  EXPECT_EQ(t->AppliedVersion(), applied + 1);
  // Half intensity is 0.5 * 255 = 127.5 and 128 is expected, so the colour conversion has to round
  // up here, not truncate.
  for (const Color32& p : t->GetPixels32()) EXPECT_EQ(p, Color32(255, 0, 128, 255));
}

TEST_F(TextureUtil, CutOutFromTheBottomLeft) {
  Texture2D* source = Numbered(6, 5);
  // The rectangle is not square, which exposes swapped sides, and it ends at row 1 + 4 = 5,
  // exactly the source height, so the upper edge counts as inside. Pixel (0, 0) of the cut is
  // source pixel (2, 1).
  Texture2D* cut = TextureCutOut::ScaleTextureCutOut(source, 2, 1, 3, 4);
  ASSERT_NE(cut, nullptr);
  EXPECT_NE(cut, source);
  EXPECT_EQ(cut->Width(), 3);
  EXPECT_EQ(cut->Height(), 4);
  EXPECT_GT(cut->AppliedVersion(), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(cut->GetPixel32(x, y), Color32(uint8_t(x + 2), uint8_t(y + 1), 7, 255))
          << x << "," << y;
    }
  }
  // The whole texture is a rectangle inside it.
  EXPECT_EQ(TextureCutOut::ScaleTextureCutOut(source, 0, 0, 6, 5)->GetPixels32(),
            source->GetPixels32());
}

TEST_F(TextureUtil, BadArgumentsMakeNothingAndReadNothing) {
  // A low limit lets a texture only 65 pixels wide stand for one that is too large.
  artifact::scene_utils::TextureLimits::MaxSide = 64;
  Texture2D* source = Numbered(8, 8);
  Texture2D* locked = Numbered(8, 8);
  locked->SetReadable(false);
  // Numbered calls Texture2D::Create directly, so CheckSide does not run and the oversized texture
  // can exist.
  Texture2D* big = Numbered(65, 1);
  // The call is stored rather than made, so the loop can take its measurements before it and catch
  // the exception around it.
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // Each entry breaks one rule. "past the right" has 6 + 3 = 9 against a width of 8, and "past the
  // top" has 7 + 2 = 9. "overflowing x" would wrap to a negative sum in 32-bit int and pass a
  // plain comparison, so it pins down the 64-bit addition.
  const std::vector<Case> cases = {
      {"zero width", [&] { TextureCutOut::ScaleTextureCutOut(source, 0, 0, 0, 2); }},
      {"zero height", [&] { TextureCutOut::ScaleTextureCutOut(source, 0, 0, 2, 0); }},
      {"negative width", [&] { TextureCutOut::ScaleTextureCutOut(source, 4, 0, -2, 2); }},
      {"above the bound", [&] { TextureCutOut::ScaleTextureCutOut(big, 0, 0, 65, 1); }},
      {"past the right", [&] { TextureCutOut::ScaleTextureCutOut(source, 6, 0, 3, 2); }},
      {"past the top", [&] { TextureCutOut::ScaleTextureCutOut(source, 0, 7, 2, 2); }},
      {"negative x", [&] { TextureCutOut::ScaleTextureCutOut(source, -1, 0, 2, 2); }},
      {"negative y", [&] { TextureCutOut::ScaleTextureCutOut(source, 0, -1, 2, 2); }},
      {"overflowing x", [&] { TextureCutOut::ScaleTextureCutOut(source, 0x7fffffff, 0, 8, 8); }},
      {"unreadable", [&] { TextureCutOut::ScaleTextureCutOut(locked, 0, 0, 2, 2); }},
      {"no texture", [&] { TextureCutOut::ScaleTextureCutOut(nullptr, 0, 0, 2, 2); }},
      {"fill unreadable", [&] { Texture2DUtil::MakeTex(locked, vorta::Color::White()); }},
      {"fill above the bound", [&] { Texture2DUtil::MakeTex(big, vorta::Color::White()); }},
      {"fill nothing", [&] { Texture2DUtil::MakeTex(nullptr, vorta::Color::White()); }},
  };
  // Kept to prove that the rejected fill of the oversized texture changed no pixel.
  const auto pixels = big->GetPixels32();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::LogCapture logs;  // an unreadable read would log an error
    // Taken afresh for each case, so a texture made before the throw is charged to the case that
    // made it.
    const std::size_t before = vorta::AssetStore::LiveCount();
    EXPECT_THROW(c.call(), vorta::ArgumentError);
    EXPECT_EQ(vorta::AssetStore::LiveCount(), before);
    EXPECT_EQ(logs.Count(vorta::LogLevel::Error), 0u);
  }
  EXPECT_EQ(big->GetPixels32(), pixels);
}

TEST_F(TextureUtil, CutOutFromLua) {
  Texture2D* source = Numbered(4, 4);
  state.Set("source", vorta::lua::Value(vorta::Ref<vorta::Object>(source)));
  auto results = state.DoString("return TextureCutOut.ScaleTextureCutOut(source, 1, 2, 2, 2)");
  ASSERT_EQ(results.size(), 1u);
  auto cut = results[0].AsObject().As<Texture2D>();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Width(), 2);
  // Cut pixel (1, 1) lies at source (1 + 1, 2 + 1) = (2, 3).
  EXPECT_EQ(cut->GetPixel32(1, 1), Color32(2, 3, 7, 255));

  const std::size_t before = vorta::AssetStore::LiveCount();
  // Both sides are valid, but 3 + 2 = 5 exceeds 4, so the rectangle check has to be the one that
  // fails.
  EXPECT_NE(LuaError("TextureCutOut.ScaleTextureCutOut(source, 3, 3, 2, 2)").find("not inside"),
            std::string::npos);
  // 1e12 does not fit a 32-bit int; the error must still name the width instead of arriving as
  // some wrapped number.
  EXPECT_NE(LuaError("TextureCutOut.ScaleTextureCutOut(source, 0, 0, 1e12, 1)").find("width"),
            std::string::npos);
  EXPECT_NE(LuaError("TextureCutOut.ScaleTextureCutOut(nil, 0, 0, 1, 1)"), "");
  EXPECT_EQ(vorta::AssetStore::LiveCount(), before);
}

TEST_F(TextureUtil, JumpParamentFromLua) {
  auto* jump = vorta::SceneObject::Create("Jump")->CreateComponent<JumpParament>();
  state.Set("jump", vorta::lua::Value(vorta::Ref<vorta::Object>(jump)));
  state.DoString(
      "jump.jump_02_time = jump.jump_02_time * 2\n"
      "jump.bDebugDrawLine = true\n"
      "jump.landpos = { Vector3(1, 2, 3) }");
  // Doubling to 2.4 also fixes the component's default at 1.2.
  EXPECT_FLOAT_EQ(jump->jump_02_time, 2.4f);
  EXPECT_TRUE(jump->bDebugDrawLine);
  EXPECT_EQ(jump->landpos, std::vector<vorta::Vector3>{vorta::Vector3(1, 2, 3)});
  auto results = state.DoString("return jump.start_speed, jump.jump_landing_Speed, #jump.landpos");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_DOUBLE_EQ(results[0].AsNumber(), 7.0);
  // 1.15 has no exact binary form, so it needs a tolerance, while 7 and the list length compare
  // exactly.
  EXPECT_NEAR(results[1].AsNumber(), 1.15, 1e-6);
  EXPECT_EQ(results[2].AsNumber(), 1.0);
  // Destroys the owning scene object, so jump must not be used after this.
  vorta::DestroyNow(&jump->Owner());
}

}  // namespace
}  // namespace app_test
