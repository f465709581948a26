// Camera space and screen points of a camera placed and turned in the world.
#include <gtest/gtest.h>

#include "engine/core/math/quaternion.h"
#include "engine/core/scene_object.h"
#include "engine/core/screen.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "testing/frame_stepper.h"

namespace {

using vorta::Camera;
using vorta::Vector3;

void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-3f);
  EXPECT_NEAR(a.y, b.y, 1e-3f);
  EXPECT_NEAR(a.z, b.z, 1e-3f);
}

class CameraTest : public ::testing::Test {
 protected:
  CameraTest() {
    stepper.Start();
    vorta::Screen::SetSize(800, 600);
    camera = vorta::SceneObject::Create("camera")->CreateComponent<Camera>();
    // At (0, 0, -10), turned 90 degrees about y: it looks along +x.
    camera->GetTransform().SetPosition({0, 0, -10});
    camera->GetTransform().SetRotation(vorta::Quaternion::FromEuler({0, 90, 0}));
  }
  ~CameraTest() override { vorta::Screen::Reset(); }
  testing_support::FrameStepper stepper;
  Camera* camera = nullptr;
};

TEST_F(CameraTest, WorldPointToCameraSpace) {
  ExpectNear(camera->WorldToLocalPoint({5, 2, -10}), {0, 2, 5});
  ExpectNear(camera->WorldToLocalPoint({5, 0, -13}), {3, 0, 5});
}

TEST_F(CameraTest, PointBehindHasNegativeDepth) {
  EXPECT_NEAR(camera->WorldToLocalPoint({-4, 0, -10}).z, -4, 1e-4f);
  EXPECT_NEAR(camera->WorldToScreenPoint({-4, 0, -10}).z, -4, 1e-4f);
}

TEST_F(CameraTest, ScreenPointUsesVerticalFieldOfViewAndScreenSize) {
  camera->SetFieldOfView(90);  // tan(45) = 1: the top edge is at y = depth
  ExpectNear(camera->WorldToScreenPoint({5, 0, -10}), {400, 300, 5});
  ExpectNear(camera->WorldToScreenPoint({5, 5, -10}), {400, 600, 5});
  // Aspect 4:3: the right edge is at x = depth * 4/3 (camera x is world -z here).
  ExpectNear(camera->WorldToScreenPoint({3, 0, -14}), {800, 300, 3});
  camera->SetFieldOfView(500);
  EXPECT_EQ(camera->FieldOfView(), 179);
  EXPECT_EQ(Camera::Aspect(), 800.0f / 600.0f);
}

}  // namespace
