// Transforms and rotation math.
#include <gtest/gtest.h>

#include <utility>

#include "engine/core/math/math.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "testing/frame_stepper.h"

namespace {

using vorta::Quaternion;
using vorta::Vector3;

// Compares component by component, so the tolerance bounds each axis rather than the distance
// between the points.
void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Converts angles to a quaternion and back. The cases include zero, a pitch close to 90, angles
// next to the 0/360 wrap and a negative tilt written as 359.
TEST(MathTest, EulerRoundTripsThroughTheQuaternion) {
  const Vector3 cases[] = {{0, 0, 0},      {10, 20, 30},  {80, 0, 0},   {0, 270, 0},
                           {45, 135, 300}, {359, 1, 180}, {30, 350, 10}};
  for (Vector3 e : cases) {
    SCOPED_TRACE(testing::Message() << e.x << "," << e.y << "," << e.z);
    Vector3 back = Quaternion::FromEuler(e).ToEuler();
    // Same rotation, even where the angles differ (wrap-around).
    EXPECT_LT(Quaternion::Angle(Quaternion::FromEuler(back), Quaternion::FromEuler(e)), 0.05f);
    // For an x of 90 or more another triple can describe the same rotation, so only the rotation
    // check above applies.
    if (e.x < 90) ExpectNear(back, e, 0.01f);
  }
  // Applied Z, then X, then Y.
  Quaternion q = Quaternion::FromEuler({90, 90, 0});
  // The X turn takes (0,0,1) to (0,-1,0), which lies on the Y axis, so the Y turn leaves it there.
  // With Y first the result would be (1,0,0).
  ExpectNear(q * Vector3(0, 0, 1), Vector3(0, -1, 0));
}

// Inputs need not be unit length. The set includes equal directions and exactly opposite ones,
// where the cross product is zero and gives no axis.
TEST(MathTest, FromToRotationTurnsOneDirectionOntoTheOther) {
  const std::pair<Vector3, Vector3> cases[] = {
      {{0, 1, 0}, {1, 0, 0}},  {{0, 2, 0}, {0, 0, -3}}, {{1, 1, 0}, {-1, 0, 1}},
      {{0, 1, 0}, {0, 1, 0}},  {{0, 1, 0}, {0, -1, 0}}, {{1, 0, 0}, {-5, 0, 0}},
      {{0, 0, 1}, {0, 0, -1}},
  };
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(testing::Message() << from.x << "," << from.y << "," << from.z << " -> " << to.x
                                    << "," << to.y << "," << to.z);
    Quaternion q = Quaternion::FromToRotation(from, to);
    // The squared length must be 1, or the result would scale vectors as well as turn them.
    EXPECT_NEAR(Quaternion::Dot(q, q), 1.0f, 1e-4f);
    ExpectNear(q * from.Normalized(), to.Normalized());
  }
  // Shortest arc: a quarter turn is 90 degrees, and a zero vector gives identity.
  EXPECT_NEAR(
      Quaternion::Angle(Quaternion::FromToRotation({0, 1, 0}, {1, 0, 0}), Quaternion::Identity()),
      90.0f, 0.01f);
  EXPECT_EQ(Quaternion::FromToRotation({0, 0, 0}, {1, 0, 0}), Quaternion::Identity());
}

TEST(MathTest, MatrixComposeAndInverse) {
  auto m = vorta::Matrix4x4::Compose({1, 2, 3}, Quaternion::FromEuler({0, 90, 0}), {2, 2, 2});
  Vector3 p = m.MultiplyPoint({1, 0, 0});
  // Scale gives (2,0,0), the quarter turn about Y gives (0,0,-2), and the translation gives
  // (1,2,1).
  ExpectNear(p, {1, 2, 1});
  ExpectNear(m.Inverse().MultiplyPoint(p), {1, 0, 0});
  EXPECT_EQ(vorta::Matrix4x4().Inverse(), vorta::Matrix4x4());  // singular: zero
}

TEST(TransformTest, WorldPoseFollowsParentsAndReparentingKeepsIt) {
  testing_support::FrameStepper f;
  auto* parent = vorta::SceneObject::Create("p");
  auto* child = parent->CreateChild("c");
  auto& pt = parent->GetTransform();
  auto& ct = child->GetTransform();
  pt.SetLocalPosition({10, 0, 0});
  pt.SetLocalEulerAngles({0, 90, 0});
  pt.SetLocalScale({2, 2, 2});
  ct.SetLocalPosition({0, 0, 1});
  // (0,0,1) is scaled to (0,0,2), turned to (2,0,0) and moved by 10 along x, giving 12.
  ExpectNear(ct.Position(), {12, 0, 0});
  ExpectNear(ct.EulerAngles(), {0, 90, 0});
  ExpectNear(ct.WorldScale(), {2, 2, 2});

  ct.SetParent(nullptr);  // keeps the world pose
  // Without a parent the local pose is the world pose, so the old world values now appear as local
  // ones.
  ExpectNear(ct.LocalPosition(), {12, 0, 0});
  ExpectNear(ct.LocalScale(), {2, 2, 2});
  ct.SetParent(&pt, false);  // keeps the local pose
  ExpectNear(ct.LocalPosition(), {12, 0, 0});
  ct.SetPosition({10, 5, 0});
  // The setter goes through the parent's inverse: the offset (0,5,0) halved by the scale is stored
  // as local (0,2.5,0).
  ExpectNear(ct.Position(), {10, 5, 0});
  ExpectNear(pt.WorldToLocalPoint(ct.Position()), ct.LocalPosition());
}

TEST(TransformTest, EulerReadBackIsStableUntilTheRotationChanges) {
  testing_support::FrameStepper f;
  auto& t = vorta::SceneObject::Create("o")->GetTransform();
  t.SetLocalEulerAngles({-30, 400, 0});
  // Compared exactly, because the set angles themselves are returned. Angles derived from the
  // quaternion would lie in [0, 360) and could not be -30 or 400.
  EXPECT_EQ(t.LocalEulerAngles(), Vector3(-30, 400, 0));
  t.SetLocalRotation(Quaternion::FromEuler({0, 10, 0}));
  ExpectNear(t.LocalEulerAngles(), {0, 10, 0});
}

}  // namespace
