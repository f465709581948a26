// OnEnable.IsEnable by kind, with parents and fields.
#include "app/scene_utils/on_enable.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/scene_object.h"
#include "testing/frame_stepper.h"

namespace app_test {
namespace {

TEST(OnEnable, AnswersByKind) {
  testing_support::FrameStepper frames;
  auto* root = vorta::SceneObject::Create("Root");
  auto* child = root->CreateChild("Child");
  auto* on = child->CreateComponent<OnEnable>();

  on->OnEnableType = OnEnable::OnEnableTypes::Value;
  EXPECT_FALSE(on->IsEnable());
  on->enable = true;
  EXPECT_TRUE(on->IsEnable());

  on->OnEnableType = OnEnable::OnEnableTypes::Enabled;
  on->enable = false;
  EXPECT_TRUE(on->IsEnable());
  on->SetEnabled(false);
  EXPECT_FALSE(on->IsEnable());

  // Active counts the object's own flag only: an inactive parent does not make it false.
  on->OnEnableType = OnEnable::OnEnableTypes::Active;
  root->SetActiveSelf(false);
  EXPECT_TRUE(on->IsEnable());
  child->SetActiveSelf(false);
  EXPECT_FALSE(on->IsEnable());

  // An unknown kind reads the field.
  on->OnEnableType = static_cast<OnEnable::OnEnableTypes>(7);
  on->enable = true;
  EXPECT_TRUE(on->IsEnable());
  vorta::DestroyNow(root);
}

TEST(OnEnable, FieldsRoundTrip) {
  testing_support::FrameStepper frames;
  auto* a = vorta::SceneObject::Create("A")->CreateComponent<OnEnable>();
  a->OnEnableType = OnEnable::OnEnableTypes::Active;
  a->enable = true;
  nlohmann::json fields;
  a->WriteFields(fields);
  auto* b = vorta::SceneObject::Create("B")->CreateComponent<OnEnable>();
  b->ReadFields(fields);
  EXPECT_EQ(b->OnEnableType, OnEnable::OnEnableTypes::Active);
  EXPECT_TRUE(b->enable);
  vorta::DestroyNow(&a->Owner());
  vorta::DestroyNow(&b->Owner());
}

}  // namespace
}  // namespace app_test
