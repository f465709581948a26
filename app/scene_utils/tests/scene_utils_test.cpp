// Transform setters, path names and searches, the caching behaviour base, the curve, the
// records and the marker components.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_components.h"
#include "app/scene_utils/bezier.h"
#include "app/scene_utils/game_object_util.h"
#include "app/scene_utils/jump_parament.h"
#include "app/scene_utils/markers.h"
#include "app/scene_utils/mono_behaviour_ex.h"
#include "app/scene_utils/records.h"
#include "app/scene_utils/transform_util.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "testing/frame_stepper.h"

namespace app_test {
namespace {

using vorta::SceneObject;
using vorta::Transform;
using vorta::Vector3;

// Compares each component within an absolute tolerance, since values that pass through rotations
// or parent transforms pick up rounding error.
void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Lets a test create root objects without cleaning up after itself: teardown destroys the roots
// that are left, so one test's scene does not reach the next.
class SceneUtils : public ::testing::Test {
 protected:
  void TearDown() override {
    for (SceneObject* root : SceneObject::AllRootObjects()) vorta::DestroyNow(root);
  }
  // As a member it is built before the test body and outlives TearDown, so objects are created and
  // destroyed while it exists.
  testing_support::FrameStepper frames;
};

TEST_F(SceneUtils, TransformSettersReplaceOneComponent) {
  struct Case {
    const char* name;
    std::function<void(Transform&)> set;
    // The getter that shows the setter's effect. It returns the whole vector, so a setter that
    // disturbs a neighbouring component fails too.
    Vector3 (Transform::*read)() const;
    Vector3 expected;
  };
  // Every transform starts at local position (1, 2, 3), scale (4, 5, 6), angles (10, 20, 30)
  // under a parent moved to (100, 0, 0).
  const std::vector<Case> cases = {
      {"LocalPositionX",
       [](Transform& t) { TransformUtil::SetLocalPositionX(t, 7); },
       &Transform::LocalPosition,
       {7, 2, 3}},
      {"LocalPositionY",
       [](Transform& t) { TransformUtil::SetLocalPositionY(t, 7); },
       &Transform::LocalPosition,
       {1, 7, 3}},
      {"LocalPositionZ",
       [](Transform& t) { TransformUtil::SetLocalPositionZ(t, 7); },
       &Transform::LocalPosition,
       {1, 2, 7}},
      {"LocalScaleX",
       [](Transform& t) { TransformUtil::SetLocalScaleX(t, 9); },
       &Transform::LocalScale,
       {9, 5, 6}},
      {"LocalScaleY",
       [](Transform& t) { TransformUtil::SetLocalScaleY(t, 9); },
       &Transform::LocalScale,
       {4, 9, 6}},
      {"LocalScaleZ",
       [](Transform& t) { TransformUtil::SetLocalScaleZ(t, 9); },
       &Transform::LocalScale,
       {4, 5, 9}},
      {"PositionX",
       [](Transform& t) { TransformUtil::SetPositionX(t, 50); },
       &Transform::Position,
       {50, 2, 3}},
      {"PositionY",
       [](Transform& t) { TransformUtil::SetPositionY(t, 50); },
       &Transform::Position,
       {101, 50, 3}},
      {"PositionZ",
       [](Transform& t) { TransformUtil::SetPositionZ(t, 50); },
       &Transform::Position,
       {101, 2, 50}},
      {"LocalRotationX",
       [](Transform& t) { TransformUtil::SetLocalRotationX(t, 90); },
       &Transform::LocalEulerAngles,
       {90, 20, 30}},
      {"LocalRotationY",
       [](Transform& t) { TransformUtil::SetLocalRotationY(t, 90); },
       &Transform::LocalEulerAngles,
       {10, 90, 30}},
      {"LocalRotationZ",
       [](Transform& t) { TransformUtil::SetLocalRotationZ(t, 90); },
       &Transform::LocalEulerAngles,
       {10, 20, 90}},
      {"Rotation",
       [](Transform& t) { TransformUtil::SetRotation(t, 1, 2, 3); },
       &Transform::LocalEulerAngles,
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pair for each case, so that no setter sees what an earlier one left behind.
    SceneObject* parent = SceneObject::Create("Parent");
    // The offset keeps local and world positions apart: the child starts at world (101, 2, 3). A
    // PositionX setter that wrote 50 as the local value would read back as 150. The parent is not
    // rotated, so the Rotation case can read local angles.
    parent->GetTransform().SetPosition({100, 0, 0});
    Transform& t = parent->CreateChild("Child")->GetTransform();
    t.SetLocalPosition({1, 2, 3});
    t.SetLocalScale({4, 5, 6});
    t.SetLocalEulerAngles({10, 20, 30});
    c.set(t);
    ExpectNear((t.*c.read)(), c.expected);
    vorta::DestroyNow(parent);
  }
}

TEST_F(SceneUtils, TransformResetAndCopy) {
  Transform& o = SceneObject::Create("Source")->GetTransform();
  o.SetLocalPosition({1, 2, 3});
  o.SetLocalScale({4, 5, 6});
  o.SetLocalEulerAngles({10, 20, 30});
  Transform& t = SceneObject::Create("Target")->GetTransform();
  // A rotation unlike the source's, so that the copy has something to replace.
  t.SetLocalEulerAngles({45, 0, 0});

  TransformUtil::SetTranformLocal(t, o);
  EXPECT_EQ(t.LocalPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(t.LocalScale(), Vector3(4, 5, 6));
  ExpectNear(t.LocalEulerAngles(), {10, 20, 30});
  // Both objects are roots, so equal local angles have to give equal world angles as well.
  ExpectNear(t.EulerAngles(), o.EulerAngles());

  TransformUtil::ReSetLocalAll(t);
  // Zeros and ones are expected back exactly, so even the angles are compared without a tolerance
  // here.
  EXPECT_EQ(t.LocalPosition(), Vector3(0, 0, 0));
  EXPECT_EQ(t.LocalEulerAngles(), Vector3(0, 0, 0));
  EXPECT_EQ(t.LocalScale(), Vector3(1, 1, 1));
}

TEST_F(SceneUtils, PathNames) {
  SceneObject* root = SceneObject::Create("Root");
  SceneObject* child = root->CreateChild("Child");
  SceneObject* grandchild = child->CreateChild("Grandchild");
  EXPECT_EQ(GameObjectUtil::GetPathName(*root), "Root");
  // The short form goes up one parent and drops "Root", while the full form below keeps all
  // ancestors. For a root, both are the bare name.
  EXPECT_EQ(GameObjectUtil::GetPathName(*grandchild), "Child/Grandchild");
  EXPECT_EQ(GameObjectUtil::GetFullPathName(*root), "Root");
  EXPECT_EQ(GameObjectUtil::GetFullPathName(*grandchild), "Root/Child/Grandchild");
  // An empty name still takes its place in the path.
  SceneObject* unnamed = grandchild->CreateChild("");
  EXPECT_EQ(GameObjectUtil::GetFullPathName(*unnamed), "Root/Child/Grandchild/");
}

TEST_F(SceneUtils, FindChildByName) {
  // Root
  //   A ─ A1 ─ X (a)
  //   B ─ X (b)
  //   X (direct, inactive)
  SceneObject* root = SceneObject::Create("Root");
  SceneObject* a = root->CreateChild("A");
  SceneObject* deepA = a->CreateChild("A1")->CreateChild("X");
  SceneObject* b = root->CreateChild("B");
  SceneObject* deepB = b->CreateChild("X");
  SceneObject* direct = root->CreateChild("X");
  direct->SetActiveSelf(false);

  // The direct child is the last sibling and inactive, yet it wins: the search compares all direct
  // children before it enters a subtree, and it does not look at activity.
  EXPECT_EQ(GameObjectUtil::FindChildGameObjectByName(root, "X"), direct);
  // With the direct match gone, the next search has to descend into the children.
  vorta::DestroyNow(direct);
  // Among deeper matches the earlier child's subtree wins, however deep.
  EXPECT_EQ(GameObjectUtil::FindChildGameObjectByName(root, "X"), deepA);
  // Starting at B confines the search to B's subtree, so the earlier match below A is not seen.
  EXPECT_EQ(GameObjectUtil::FindChildGameObjectByName(b, "X"), deepB);
  // The object itself is not a match; nor is a missing name; nor a null object.
  EXPECT_EQ(GameObjectUtil::FindChildGameObjectByName(root, "Root"), nullptr);
  EXPECT_EQ(GameObjectUtil::FindChildGameObjectByName(root, "Y"), nullptr);
  EXPECT_EQ(GameObjectUtil::FindChildGameObjectByName(nullptr, "X"), nullptr);
}

TEST_F(SceneUtils, FindBox) {
  SceneObject* root = SceneObject::Create("Root");
  SceneObject* hidden = root->CreateChild("Hidden");
  SceneObject* hiddenBox = hidden->CreateChild("BOX");
  SceneObject* shown = root->CreateChild("Shown");
  SceneObject* inactiveBox = shown->CreateChild("BOX");
  SceneObject* box = shown->CreateChild("BOX");
  // hiddenBox keeps its own active flag but is inactive through its parent, while inactiveBox is
  // switched off itself. That leaves box, the last of the three in hierarchy order, as the one
  // match.
  hidden->SetActiveSelf(false);
  inactiveBox->SetActiveSelf(false);

  // Inside an inactive parent or inactive itself, a BOX does not count.
  EXPECT_EQ(GameObjectUtil::FindBoxInChildGameObjectByName(root), box);
  hidden->SetActiveSelf(true);
  // Hidden comes before Shown, and its subtree is searched to the end first, so its box now hides
  // the one found before.
  EXPECT_EQ(GameObjectUtil::FindBoxInChildGameObjectByName(root), hiddenBox);
  // The parent itself counts, and comes first.
  EXPECT_EQ(GameObjectUtil::FindBoxInChildGameObjectByName(box), box);
  // The activity test applies to the starting object too, so an inactive one ends the search
  // before its name is compared.
  EXPECT_EQ(GameObjectUtil::FindBoxInChildGameObjectByName(inactiveBox), nullptr);
  EXPECT_EQ(GameObjectUtil::FindBoxInChildGameObjectByName(nullptr), nullptr);
}

TEST_F(SceneUtils, MonoBehaviourExCachesUntilDestroyed) {
  SceneObject* owner = SceneObject::Create("Owner");
  auto* ex = owner->CreateComponent<MonoBehaviourEx>();
  // Creating the component looks nothing up; each reference is filled by the first call of its own
  // getter.
  EXPECT_FALSE(ex->cachedGameObject);
  EXPECT_FALSE(ex->cachedTransform);
  EXPECT_EQ(&ex->gameObject(), owner);
  EXPECT_EQ(&ex->transform(), &owner->GetTransform());
  EXPECT_TRUE(ex->cachedGameObject);

  // A cached value is used as long as it lives; once destroyed it is looked up again.
  SceneObject* other = SceneObject::Create("Other");
  // Planting another object's references shows that the getters return what is kept without
  // checking that it belongs to the owner.
  ex->cachedGameObject = other;
  ex->cachedTransform = &other->GetTransform();
  EXPECT_EQ(&ex->gameObject(), other);
  EXPECT_EQ(&ex->transform(), &other->GetTransform());
  vorta::DestroyNow(other);
  // A reference to a destroyed object tests as empty, which sends the getter back to the
  // component's real owner.
  EXPECT_EQ(&ex->gameObject(), owner);
  EXPECT_EQ(&ex->transform(), &owner->GetTransform());
}

TEST_F(SceneUtils, MonoBehaviourExReadsTheTransform) {
  SceneObject* parent = SceneObject::Create("Parent");
  // The parent's scale of 2 and its 90 degree turn about y make local and world values differ for
  // position, scale and rotation alike, so a getter that read the wrong space would fail.
  parent->GetTransform().SetLocalScale({2, 2, 2});
  parent->GetTransform().SetLocalEulerAngles({0, 90, 0});
  SceneObject* child = parent->CreateChild("Child");
  child->GetTransform().SetLocalPosition({1, 0, 0});
  child->GetTransform().SetLocalScale({1, 3, 1});
  auto* ex = child->CreateComponent<MonoBehaviourEx>();

  EXPECT_EQ(ex->localPosition(), Vector3(1, 0, 0));
  ExpectNear(ex->position(), parent->GetTransform().LocalToWorldPoint({1, 0, 0}));
  // Worked by hand, where the line above relies on the engine's own conversion: (1, 0, 0) scaled
  // by 2 is (2, 0, 0), and the turn about y carries +x to -z, giving (0, 0, -2).
  ExpectNear(ex->position(), {0, 0, -2});
  EXPECT_EQ(ex->localScale(), Vector3(1, 3, 1));
  // The child has no rotation of its own, so the scales multiply axis by axis: 2 × 1, 2 × 3, 2 ×
  // 1.
  ExpectNear(ex->lossyScale(), {2, 6, 2});
  EXPECT_EQ(ex->localRotation(), child->GetTransform().LocalRotation());
  EXPECT_EQ(ex->rotation(), child->GetTransform().Rotation());
  // The parent's turn is the whole world angle, as the child adds none.
  ExpectNear(ex->angle(), {0, 90, 0});
}

TEST_F(SceneUtils, BezierPointsAndMiddle) {
  Bezier curve;
  curve.startNode = {0, 0, 0};
  curve.middleNode = {5, 10, 0};
  curve.endNode = {10, 0, 0};
  // At 0.5 the weights are 0.25, 0.5 and 0.25, so x = 0.5 × 5 + 0.25 × 10 = 5 and y = 0.5 × 10 =
  // 5: the curve reaches half the middle node's height. The values outside 0..1 and NaN check the
  // clamping.
  const std::vector<std::pair<float, Vector3>> points = {
      {-1.0f, {0, 0, 0}}, {0.0f, {0, 0, 0}},  {0.5f, {5, 5, 0}},
      {1.0f, {10, 0, 0}}, {1.5f, {10, 0, 0}}, {NAN, {0, 0, 0}},
  };
  for (const auto& [t, expected] : points) {
    SCOPED_TRACE(t);
    ExpectNear(curve.PointOnBezier(t), expected);
  }

  // m = (5, 0, 0); distance((5, -2, 0), (10, 0, 0)) = √29; k = 4 / √29.
  const float k = 4.0f / std::sqrt(29.0f);
  // The offset runs along height, so y alone moves away from m.
  ExpectNear(curve.CouculateMiddle({0, 2, 0}, 0.5f), {5, 2 * k, 0});
  // percent is clamped: 2 is the end node, from which the offset is taken.
  ExpectNear(curve.CouculateMiddle({0, 2, 0}, 2.0f), {10, 2 * 2.0f, 0});
  // A height that puts m - height on the end node divides by 0: m comes back unchanged.
  ExpectNear(curve.CouculateMiddle({-5, 0, 0}, 0.5f), {5, 0, 0});
  // The 0 / 0 case: at percent 1 m is the end node, and with no height both the squared length and
  // the distance are 0. Without the guard the point would be NaN.
  const Vector3 same = curve.CouculateMiddle({0, 0, 0}, 1.0f);
  EXPECT_TRUE(std::isfinite(same.x) && std::isfinite(same.y) && std::isfinite(same.z));
  ExpectNear(same, {10, 0, 0});
}

TEST_F(SceneUtils, ServerFlags) {
  struct Case {
    uint8_t state;
    bool recommend, hot, isNew;
  };
  // 5 is binary 101, so flags 1 and 3 are set and flag 2 is not. 0xF8 sets the upper five bits,
  // which none of the three flags reads.
  const std::vector<Case> cases = {
      {0, false, false, false}, {1, true, false, false}, {2, false, true, false},
      {4, false, false, true},  {5, true, false, true},  {0xF8, false, false, false},
      {0xFF, true, true, true},
  };
  for (const Case& c : cases) {
    // Cast to int because a uint8_t would be streamed into the trace as a character.
    SCOPED_TRACE(int(c.state));
    ServerData server;
    server.state = c.state;
    EXPECT_EQ(server.isRecommend(), c.recommend);
    EXPECT_EQ(server.isHot(), c.hot);
    EXPECT_EQ(server.isNew(), c.isNew);
  }
  // A default-constructed record has to start zeroed and empty, with no indeterminate numbers.
  const ServerData fresh;
  EXPECT_EQ(fresh.Id, 0);
  EXPECT_EQ(fresh.port, 0);
  EXPECT_TRUE(fresh.address.empty() && fresh.name.empty());
  const ColorTemplate colours;
  EXPECT_EQ(colours.index, 0);
  EXPECT_TRUE(colours.name.empty() && colours.colors.empty());
}

TEST_F(SceneUtils, JumpParamentDefaultsAndFields) {
  auto* jump = SceneObject::Create("Jump")->CreateComponent<JumpParament>();
  // Written out apart from the header, so that a changed default or a renamed field fails here.
  // Such a change would also affect content that relies on the old default or key.
  const std::vector<std::pair<std::string, float>> defaults = {
      {"start_speed", 7},        {"jump_01_end_len", 0.2f},     {"jump_01_end_h", 0.45f},
      {"jump_01_mid_len", 0.5f}, {"jump_01_mid_h", 0.1f},       {"jump_01_time", 0.6f},
      {"jump_02_end_len", 0.3f}, {"jump_02_end_h", 0.4f},       {"jump_02_mid_len", 0.1f},
      {"jump_02_mid_h", 0.3f},   {"jump_02_time", 1.2f},        {"jump_02_particle_len", 4},
      {"jump_03_end_len", 0.3f}, {"jump_03_end_h", 0.4f},       {"jump_03_mid_len", 0.1f},
      {"jump_03_mid_h", 0.3f},   {"jump_03_time", 1.2f},        {"jump_04_end_len", 0.7f},
      {"jump_04_end_h", 0.4f},   {"jump_04_mid_len", 0.5f},     {"jump_04_mid_h", 0.3f},
      {"jump_04_time", 1},       {"jump_landing_Speed", 1.15f},
  };
  nlohmann::json fields;
  jump->WriteFields(fields);
  // Catches a float field added to the table but not listed above. The loop covers the other
  // direction, since at() throws for a listed name that was not written.
  ASSERT_EQ(JumpParament::FloatFields().size(), defaults.size());
  for (const auto& [name, value] : defaults) {
    SCOPED_TRACE(name);
    EXPECT_FLOAT_EQ(fields.at(name).get<float>(), value);
  }
  EXPECT_FALSE(jump->bDebugDrawLine);
  EXPECT_FALSE(jump->bUseLandingPos);
  // Stops the test on a wrong size, because the next lines index into the list.
  ASSERT_EQ(jump->landpos.size(), 2u);
  EXPECT_EQ(jump->landpos[0], Vector3(124, 31.6f, 88));
  EXPECT_EQ(jump->landpos[1], Vector3(165.5f, 33.9f, 111.5f));

  // Authored content overrides what it names; a malformed landpos keeps the old list whole.
  jump->ReadFields({{"jump_03_time", 2.5}, {"bUseLandingPos", true}, {"landpos", {{1, 2, 3}}}});
  EXPECT_FLOAT_EQ(jump->jump_03_time, 2.5f);
  // Not named in the JSON just read, so it still holds its default.
  EXPECT_FLOAT_EQ(jump->jump_01_time, 0.6f);
  EXPECT_TRUE(jump->bUseLandingPos);
  EXPECT_EQ(jump->landpos, std::vector<Vector3>{Vector3(1, 2, 3)});
  // The first point is well formed and the second is not: a reader that appended as it went would
  // leave (4, 5, 6) in the list. The text given for jump_04_time is no number, so that field keeps
  // 1.
  jump->ReadFields({{"landpos", {{4, 5, 6}, {"x", 0, 0}}}, {"jump_04_time", "slow"}});
  EXPECT_EQ(jump->landpos, std::vector<Vector3>{Vector3(1, 2, 3)});
  EXPECT_FLOAT_EQ(jump->jump_04_time, 1.0f);
}

TEST_F(SceneUtils, ComponentsByTypeName) {
  vorta::ComponentRegistry registry;
  // Fills the local registry through the application's own function, so a component that is not
  // registered there makes the lookup below fail.
  RegisterAppComponents(registry);
  for (const char* name : {"StageObject", "TerrainMaterial", "JumpParament", "OnEnableCallBack",
                           "MonoBehaviourEx", "PowerSave"}) {
    SCOPED_TRACE(name);
    auto component = registry.Create(name);
    // Ends the test on a null component, which the next line would dereference.
    ASSERT_NE(component, nullptr);
    // Catches a name registered for the wrong class: creation would succeed, but the type name
    // would differ.
    EXPECT_EQ(component->TypeName(), name);
  }
  // The created component lives until the end of this full expression, so the cast sees a live
  // object. It checks that the registry builds a TerrainMaterial that can be used through its
  // MonoBehaviourEx base.
  EXPECT_NE(dynamic_cast<MonoBehaviourEx*>(registry.Create("TerrainMaterial").get()), nullptr);
}

}  // namespace
}  // namespace app_test
