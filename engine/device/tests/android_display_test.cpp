// The display stand-in of the platform bridge and the UI-thread queue.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/device/android_bridge.h"
#include "engine/device/android_display.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using namespace vorta::android;

class AndroidDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { DefinePlayerStandIn(0); }
  void TearDown() override {
    UiThread::Reset();
    AndroidBridge::Reset();
  }
  static JavaRef Activity() {
    return ToObject(AndroidBridge::GetStatic(kPlayerClass, "currentActivity"), "activity");
  }
};

TEST_F(AndroidDisplayTest, QueueRunsInOrderAndLogsFailures) {
  testing_support::LogCapture logs;
  std::vector<int> order;
  UiThread::Post([&order] { order.push_back(1); });
  UiThread::Post([] { throw std::runtime_error("boom"); });
  UiThread::Post([&order] {
    order.push_back(3);
    UiThread::Post([&order] { order.push_back(4); });  // posted while draining: runs too
  });
  // The fourth action is not counted yet, because it is posted only when the third one runs.
  EXPECT_EQ(UiThread::Pending(), 3u);
  // The result counts actions taken from the queue, including the one that threw: 1, the failure,
  // 3 and the late 4 make four, while only three reach the order vector.
  EXPECT_EQ(UiThread::RunPending(), 4);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(logs.Count(vorta::LogLevel::Error, "UI thread action failed: boom"), 1u);
  EXPECT_EQ(UiThread::RunPending(), 0);
}

TEST_F(AndroidDisplayTest, PumpDrainsEachFrameAcrossSceneLoads) {
  testing_support::FrameStepper frames;
  vorta::SceneLibrary::Register("next", [](vorta::Scene& s) { s.CreateObject("fromNext"); });
  // The pump is created in the first scene only. The scene "next" has no pump of its own, so the
  // last check passes only if this one survives the load.
  frames.Start([](vorta::Scene& s) { s.CreateObject("Pump")->CreateComponent<UiThreadPump>(); });
  int runs = 0;
  UiThread::Post([&runs] { ++runs; });
  frames.Frames(1);
  EXPECT_EQ(runs, 1);

  ASSERT_TRUE(frames.player().LoadScene("next"));
  // A frame is stepped after the load request before the new scene's object is looked up.
  frames.Frames(1);
  ASSERT_NE(vorta::SceneObject::FindByName("fromNext"), nullptr);
  UiThread::Post([&runs] { ++runs; });
  frames.Frames(1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(UiThread::Pending(), 0u);
}

TEST_F(AndroidDisplayTest, SettingAndWindow) {
  JavaRef activity = Activity();
  JavaValue resolver = AndroidBridge::Call(activity, "getContentResolver");
  // The resolver is captured by reference, so the new value assigned near the end of the test is
  // used by later calls to this lambda.
  auto getInt = [&](std::string name) {
    return ToInteger(AndroidBridge::CallStatic(kSettingsSystemClass, "getInt", {resolver, name}),
                     "value");
  };
  EXPECT_EQ(getInt("screen_brightness"), 255);
  DisplayStandIn::SetSystemBrightness(40);
  EXPECT_EQ(getInt("screen_brightness"), 40);
  // An unknown setting name raises an error instead of giving a default value, and so does a null
  // resolver with a known name.
  EXPECT_THROW(getInt("font_scale"), BridgeError);
  EXPECT_THROW(AndroidBridge::CallStatic(kSettingsSystemClass, "getInt",
                                         {JavaValue(), std::string("screen_brightness")}),
               BridgeError);

  // Attributes are a copy: changed, they reach the window only through setAttributes.
  JavaRef window = ToObject(AndroidBridge::Call(activity, "getWindow"), "window");
  JavaRef attributes = ToObject(AndroidBridge::Call(window, "getAttributes"), "attributes");
  EXPECT_EQ(std::get<double>(AndroidBridge::Get(attributes, "screenBrightness")), -1.0);
  attributes->fields["screenBrightness"] = 0.4;
  EXPECT_EQ(DisplayStandIn::WindowBrightness(), -1.0);
  AndroidBridge::Call(window, "setAttributes", {attributes});
  EXPECT_EQ(DisplayStandIn::WindowBrightness(), 0.4);
  // Exactly one update is counted: writing the field on the copy added none.
  EXPECT_EQ(DisplayStandIn::WindowUpdates(), 1);

  // runOnUiThread queues the action's run().
  auto action = std::make_shared<JavaObject>("java.lang.Runnable");
  int runs = 0;
  // The lambda refers to a local counter, so the queue has to be drained before this test returns.
  action->methods["run"] = [&runs](JavaObject*, std::vector<JavaValue>&) {
    ++runs;
    return JavaValue();
  };
  AndroidBridge::Call(activity, "runOnUiThread", {action});
  EXPECT_EQ(runs, 0);
  UiThread::RunPending();
  EXPECT_EQ(runs, 1);

  // Redefining the stand-in resets the device.
  DisplayStandIn::RemoveSetting();
  EXPECT_THROW(getInt("screen_brightness"), BridgeError);
  DefinePlayerStandIn(0);
  EXPECT_EQ(DisplayStandIn::WindowBrightness(), -1.0);
  resolver = AndroidBridge::Call(Activity(), "getContentResolver");
  EXPECT_EQ(getInt("screen_brightness"), 255);
  DisplayStandIn::RemoveActivity();
  EXPECT_THROW(ToObject(AndroidBridge::GetStatic(kPlayerClass, "currentActivity"), "activity"),
               BridgeError);
}

}  // namespace
