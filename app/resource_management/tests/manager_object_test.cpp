/*
 * Checks that managers added separately share one persistent object, and that this object outlives
 * a scene load. The scene must be registered before it can be loaded by name.
 */
#include "app/resource_management/manager_object.h"

#include <gtest/gtest.h>

#include "engine/core/component.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "testing/frame_stepper.h"

namespace {

// An empty component, enough to have something to add.
class Plain : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("TestSystem.Plain")
};

TEST(ManagerObjectTest, IsOnePersistentObject) {
  testing_support::FrameStepper stepper;
  vorta::SceneLibrary::Register("Next", [](vorta::Scene&) {});
  stepper.Start();
  Plain* a = ResourceManagement::ManagerObject::AddManager<Plain>();
  Plain* b = ResourceManagement::ManagerObject::AddManager<Plain>();
  EXPECT_NE(a, b);
  EXPECT_EQ(&a->Owner(), &b->Owner());
  EXPECT_EQ(a->Owner().Name(), "ManagerObject");
  EXPECT_TRUE(a->Owner().IsPersistent());
  EXPECT_EQ(a->Owner().FindComponents<Plain>().size(), 2u);
  // Counts by name among the root objects, since a second object with the same name would escape
  // the owner comparison.
  int named = 0;
  for (vorta::SceneObject* root : vorta::SceneObject::AllRootObjects()) {
    if (root->Name() == "ManagerObject") ++named;
  }
  EXPECT_EQ(named, 1);
  stepper.player().LoadScene("Next");
  // The load is given a frame to take place before the object is looked up again.
  stepper.Frames(1);
  EXPECT_EQ(vorta::SceneObject::FindByName("ManagerObject"), &a->Owner());
}

}  // namespace
