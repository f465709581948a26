/*
 * Copies templates, scene objects and plain assets, and checks what the copy shares with its
 * original and what it does not. A template comes out of a bundle, Spawn builds a separate tree
 * from it in the active scene or under a parent, and components get their fields before their
 * first callback. The declared active state of a template root is kept apart from its real state
 * and decides how copies start. Input that cannot be copied gives null and a logged error.
 */
#include "engine/assets/spawn.h"

#include <gtest/gtest.h>

#include "engine/assets/material.h"
#include "engine/assets/tests/asset_fixture.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

namespace vorta::asset_test {
namespace {

class SpawnTest : public AssetTest {
 protected:
  // Opens a bundle and loads the template from it; null if either step fails, so callers assert
  // the result first. The bundle stays in the member.
  SceneObject* Template() {
    bundle = Bundle::OpenMemory(Build(EveryKind()));
    return bundle ? bundle->Load<SceneObject>("assets/res/ui/uibag.prefab") : nullptr;
  }
  Bundle* bundle = nullptr;
};

// Moving between world and local space rounds, so positions that went through a parent are
// compared within 0.0001 per axis.
void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4);
  EXPECT_NEAR(a.y, b.y, 1e-4);
  EXPECT_NEAR(a.z, b.z, 1e-4);
}

TEST_F(SpawnTest, CopiesATemplateIntoTheActiveSceneWithItsFields) {
  SceneObject* original = Template();
  ASSERT_TRUE(original);
  SceneObject* copy = Spawn(original);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Name(), "UIBag(Clone)");
  EXPECT_EQ(copy->GetScene(), stepper.player().ActiveScene());
  EXPECT_TRUE(copy->IsActiveSelf());
  EXPECT_EQ(copy->GetTransform().Position(), Vector3(1, 2, 3));
  auto* lamp = copy->FindComponent<Lamp>();
  ASSERT_TRUE(lamp);
  // The copy has a component of its own; a shared one would let a change in the scene reach the
  // template.
  EXPECT_NE(lamp, original->FindComponent<Lamp>());
  EXPECT_FLOAT_EQ(lamp->range, 7.5f);
  EXPECT_EQ(lamp->label, "bag");
  EXPECT_TRUE(lamp->IsCreated());
  // The lamp noted its range in its creation callback, so 7.5 there proves the order: fields
  // first, callback second.
  EXPECT_FLOAT_EQ(lamp->range_at_create, 7.5f) << "fields are read before the first callback";
  ASSERT_EQ(copy->ChildCount(), 1);
  EXPECT_EQ(copy->Child(0)->Name(), "Icon") << "children keep their names";
  EXPECT_FALSE(copy->Child(0)->IsActiveSelf());
  EXPECT_FLOAT_EQ(copy->Child(0)->FindComponent<Lamp>()->range, 2.0f);
  EXPECT_EQ(SceneObject::FindByName("UIBag(Clone)"), copy);

  // A copy of a copy is named after its own original.
  EXPECT_EQ(Spawn(copy)->Name(), "UIBag(Clone)(Clone)");
  // The template's own copy does not change it.
  lamp->range = 99;
  EXPECT_FLOAT_EQ(original->FindComponent<Lamp>()->range, 7.5f);
}

// A copy placed inside its own original copies the original, not itself.
TEST_F(SpawnTest, CopyUnderItsOwnOriginalOrAChildOfIt) {
  SceneObject* original = Template();
  ASSERT_TRUE(original);
  SceneObject* bag = Spawn(original);
  ASSERT_TRUE(bag);
  SceneObject* icon = bag->Child(0);

  SceneObject* inside = Spawn(bag, bag, false);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->Parent(), bag);
  // The two children are Icon and the new copy.
  EXPECT_EQ(bag->ChildCount(), 2);
  // The copy holds Icon alone. Had the tree been read after the copy was attached, it would
  // contain itself and the copying might not end.
  ASSERT_EQ(inside->ChildCount(), 1);
  EXPECT_EQ(inside->Child(0)->Name(), "Icon");

  // Under Icon: the copy holds Icon (without the copy) and the first copy.
  SceneObject* deeper = Spawn(bag, icon, false);
  ASSERT_TRUE(deeper);
  EXPECT_EQ(icon->ChildCount(), 1);
  ASSERT_EQ(deeper->ChildCount(), 2);
  // Icon has the new copy as a child by now, but the Icon inside that copy has none.
  EXPECT_EQ(deeper->Child(0)->ChildCount(), 0);
  // The first copy was named after the bag, "UIBag(Clone)", and got one more suffix. Copied as a
  // child here, it keeps that name.
  EXPECT_EQ(deeper->Child(1)->Name(), "UIBag(Clone)(Clone)");
  EXPECT_EQ(deeper->Child(1)->ChildCount(), 1);
}

TEST_F(SpawnTest, ParentAndWorldPositionRules) {
  SceneObject* original = Template();
  ASSERT_TRUE(original);
  SceneObject* parent = SceneObject::Create("Parent");
  parent->GetTransform().SetPosition(Vector3(10, 0, 0));

  // With false, the template's position (1, 2, 3) is taken as local to the parent at (10, 0, 0),
  // so the world position becomes (11, 2, 3).
  SceneObject* local = Spawn(original, parent, false);
  EXPECT_EQ(local->Parent(), parent);
  EXPECT_EQ(local->GetTransform().LocalPosition(), Vector3(1, 2, 3));
  ExpectNear(local->GetTransform().Position(), Vector3(11, 2, 3));

  // With true, the world position stays (1, 2, 3) and the local one is worked out from it: 1 - 10
  // = -9 on the x axis.
  SceneObject* world = Spawn(original, parent, true);
  EXPECT_EQ(world->Parent(), parent);
  ExpectNear(world->GetTransform().Position(), Vector3(1, 2, 3));
  ExpectNear(world->GetTransform().LocalPosition(), Vector3(-9, 2, 3));

  const Quaternion turn = Quaternion::FromEuler(Vector3(0, 90, 0));
  // A position and rotation passed in are meant in world space even with a parent: the result is
  // (5, 5, 5), not (15, 5, 5).
  SceneObject* placed = Spawn(original, Vector3(5, 5, 5), turn, parent);
  EXPECT_EQ(placed->Parent(), parent);
  ExpectNear(placed->GetTransform().Position(), Vector3(5, 5, 5));
  EXPECT_NEAR(Quaternion::Angle(placed->GetTransform().Rotation(), turn), 0.0f, 1e-3);
}

TEST_F(SpawnTest, InactiveTemplatesGiveInactiveCopies) {
  BundleWriter w;
  w.Add("assets/off.prefab", AssetType::Template,
        R"({"name":"Off","active":false,"components":[{"type":"Test.Lamp"}]})");
  bundle = Bundle::OpenMemory(Build(w));
  ASSERT_TRUE(bundle);
  SceneObject* copy = Spawn(bundle->Load<SceneObject>("assets/off.prefab"));
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->IsActiveSelf());
  // Creation callbacks wait for the first activation, so an inactive copy has its component but
  // that component has not been created yet.
  EXPECT_FALSE(copy->FindComponent<Lamp>()->IsCreated());
  copy->SetActiveSelf(true);
  EXPECT_TRUE(copy->FindComponent<Lamp>()->IsCreated());
}

TEST_F(SpawnTest, DeclaredActiveOfATemplateRootDecidesItsCopies) {
  SceneObject* original = Template();
  ASSERT_TRUE(original);
  // For a template root this changes what its copies will be, not the root, which is inactive
  // either way.
  SetDeclaredActive(original, false);
  EXPECT_FALSE(DeclaredActive(original));
  EXPECT_FALSE(Spawn(original)->IsActiveSelf());
  SetDeclaredActive(original, true);
  EXPECT_FALSE(original->IsActiveSelf()) << "the root itself stays inactive";
  SceneObject* copy = Spawn(original);
  EXPECT_TRUE(copy->IsActiveSelf());
  // Any other object: its own state.
  SetDeclaredActive(copy, false);
  EXPECT_FALSE(copy->IsActiveSelf());
  EXPECT_FALSE(DeclaredActive(copy));
}

TEST_F(SpawnTest, CopiesAssetsAndRefusesWhatItCannotCopy) {
  Material* material = Material::Create("UI/Default", "ui");
  material->SetFloat("_Cutoff", 0.5f);
  auto* copy = SpawnAs(material);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, material);
  EXPECT_EQ(copy->Name(), "ui(Clone)");
  EXPECT_FLOAT_EQ(copy->GetFloat("_Cutoff"), 0.5f);
  // Written after the copy was made, to show that the two materials do not share their values.
  copy->SetFloat("_Cutoff", 1.0f);
  EXPECT_FLOAT_EQ(material->GetFloat("_Cutoff"), 0.5f);

  Texture2D* texture = Texture2D::Create(2, 2, "t");
  texture->SetPixel32(1, 1, Color32(1, 2, 3, 4));
  auto* texture_copy = SpawnAs(texture);
  ASSERT_TRUE(texture_copy);
  EXPECT_EQ(texture_copy->GetPixel32(1, 1), Color32(1, 2, 3, 4));

  // The cast gives the null pointer a type, so that the call can be matched to an overload.
  EXPECT_EQ(Spawn(static_cast<Object*>(nullptr)), nullptr);
  DestroyNow(material);
  EXPECT_EQ(Spawn(static_cast<Object*>(material)), nullptr);
  // The two refused calls account for both messages; the copies that worked above logged no such
  // error.
  EXPECT_EQ(log.Count(LogLevel::Error, "Spawn"), 2u);
}

}  // namespace
}  // namespace vorta::asset_test
