// OnEnable.IsEnable by kind, with parents and fields; OnEnableCallBack across enables.
#include "app/scene_utils/on_enable.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/scene_object.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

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

TEST(OnEnableCallBack, RunsOncePerSettingAtTheNextEnable) {
  testing_support::FrameStepper frames;
  auto* object = vorta::SceneObject::Create("Object");
  auto* hook = object->CreateComponent<OnEnableCallBack>();
  int runs = 0;

  // Set while disabled: runs at the next enable, once, and is cleared.
  hook->SetEnabled(false);
  hook->CallBack = [&runs] { ++runs; };
  EXPECT_EQ(runs, 0);
  hook->SetEnabled(true);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(hook->CallBack);
  hook->SetEnabled(false);
  hook->SetEnabled(true);
  EXPECT_EQ(runs, 1);

  // Set while enabled: disabling clears it unrun (the component or its object).
  hook->CallBack = [&runs] { ++runs; };
  hook->SetEnabled(false);
  EXPECT_FALSE(hook->CallBack);
  hook->SetEnabled(true);
  hook->CallBack = [&runs] { ++runs; };
  object->SetActiveSelf(false);
  object->SetActiveSelf(true);
  EXPECT_EQ(runs, 1);

  // Re-activating the object is an enable too.
  object->SetActiveSelf(false);
  hook->CallBack = [&runs] { ++runs; };
  object->SetActiveSelf(true);
  EXPECT_EQ(runs, 2);

  // An action that sets a new one keeps it for the enable after.
  hook->SetEnabled(false);
  hook->CallBack = [hook, &runs] {
    ++runs;
    hook->CallBack = [&runs] { runs += 10; };
  };
  hook->SetEnabled(true);
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(hook->CallBack);
  vorta::DestroyNow(object);
}

TEST(OnEnableCallBack, ClearedOnDestroyAndNotRerunAfterAThrow) {
  testing_support::FrameStepper frames;
  testing_support::LogCapture logs;
  auto* object = vorta::SceneObject::Create("Object");
  auto* hook = object->CreateComponent<OnEnableCallBack>();
  int runs = 0;
  hook->SetEnabled(false);
  hook->CallBack = [&runs]() {
    ++runs;
    throw std::runtime_error("action failed");
  };
  hook->SetEnabled(true);  // the engine logs the throw
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(logs.Contains("action failed"));
  hook->SetEnabled(false);
  hook->SetEnabled(true);
  EXPECT_EQ(runs, 1);

  // Destroyed while disabled: the action goes with it, unrun.
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owner;
  hook->SetEnabled(false);
  hook->CallBack = [owner, &runs] { ++runs; };
  owner.reset();
  vorta::DestroyNow(object);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace app_test
