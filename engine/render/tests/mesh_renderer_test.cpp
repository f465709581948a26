// Renderer materials: shared ones as assigned, own instances made once; animation curve keys.
#include <gtest/gtest.h>

#include <vector>

#include "engine/anim/animation_curve.h"
#include "engine/assets/asset.h"
#include "engine/assets/material.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/render/mesh_renderer.h"
#include "engine/types/errors.h"
#include "testing/frame_stepper.h"

namespace {

using vorta::Material;

class RendererTest : public ::testing::Test {
 protected:
  ~RendererTest() override { vorta::AssetStore::DestroyAll(); }
  testing_support::FrameStepper stepper;
};

TEST_F(RendererTest, OwnMaterialsAreCopiesMadeOnceAndKeptInUse) {
  Material* skin = Material::Create("Std", "skin");
  Material* cloth = Material::Create("Std", "cloth");
  auto* r = vorta::SceneObject::Create("hero")->CreateComponent<vorta::MeshRenderer>();
  r->SetSharedMaterials({skin, cloth});
  EXPECT_FALSE(r->HasOwnMaterials());

  const std::vector<Material*> own = r->Materials();
  ASSERT_EQ(own.size(), 2u);
  EXPECT_NE(own[0], skin);
  EXPECT_EQ(own[0]->Name(), "skin(Clone)");
  EXPECT_EQ(own[1]->Name(), "cloth(Clone)");
  EXPECT_EQ(r->Materials(), own);  // the same copies on every later call
  EXPECT_EQ(r->SharedMaterials(), own);
  EXPECT_TRUE(vorta::AssetStore::IsReferenced(*own[0]));

  // Assigning again drops the instances; a destroyed material reads as null and stays so.
  r->SetSharedMaterials({skin, cloth});
  vorta::DestroyNow(cloth);
  EXPECT_EQ(r->SharedMaterials(), (std::vector<Material*>{skin, nullptr}));
  const std::vector<Material*> again = r->Materials();
  EXPECT_NE(again[0], own[0]);
  EXPECT_EQ(again[1], nullptr);
}

TEST(AnimationCurveTest, KeysStayInTimeOrder) {
  vorta::AnimationCurve curve;
  EXPECT_EQ(curve.AddKey(2, 1), 0);
  EXPECT_EQ(curve.AddKey(0.5f, 3), 0);
  EXPECT_EQ(curve.AddKey(3, 0), 2);
  EXPECT_EQ(curve.AddKey(2, 9), 1);  // same time: replaced
  ASSERT_EQ(curve.length(), 3);
  EXPECT_EQ(curve.keys()[1].value, 9);
  EXPECT_EQ(curve.keys().back().time, 3);
  EXPECT_THROW(curve.AddKey(NAN, 0), vorta::ArgumentError);
}

}  // namespace
