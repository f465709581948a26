// PowerSave over the platform bridge stand-in: the system setting, the window override applied
// on the UI thread in call order, and the Lua surface through the app bindings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/lua_bindings.h"
#include "app/power_save/power_save.h"
#include "engine/core/scene_object.h"
#include "engine/device/android_bridge.h"
#include "engine/device/android_display.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace app_test {
namespace {

using vorta::android::AndroidBridge;
using vorta::android::DisplayStandIn;
using vorta::android::UiThread;

class PowerSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AndroidBridge::Reset();
    UiThread::Reset();
    vorta::android::DefinePlayerStandIn(0);
    DisplayStandIn::SetSystemBrightness(128);
  }
  void TearDown() override {
    UiThread::Reset();
    AndroidBridge::Reset();
  }

  // Creating the component already reads the system setting, so a test must arrange the display
  // before calling this.
  PowerSave* Make() {
    return vorta::SceneObject::Create("PowerSave")->CreateComponent<PowerSave>();
  }
  // Goes through the whole app registration, not PowerSave's own function, so a missing hook-up
  // there fails the test too.
  void BindLua(PowerSave* power) {
    vorta::lua::BindingRegistry registry;
    RegisterAppBindings(registry);
    state.Bind(registry);
    state.Set("power", vorta::lua::Value(vorta::Ref<vorta::Object>(power)));
  }
  // Gives the message of the error the chunk raised, or an empty string when it ran through.
  std::string LuaError(const std::string& chunk) {
    try {
      state.DoString(chunk);
    } catch (const vorta::lua::LuaError& e) {
      return e.what();
    }
    return "";
  }

  // Declared before the Lua state, so it is destroyed after it; the state can still hold a
  // reference to the component at that point.
  testing_support::FrameStepper frames;
  vorta::lua::LuaState state;
};

TEST_F(PowerSaveTest, ReadsTheSystemSettingAtCreation) {
  PowerSave* power = Make();
  EXPECT_FLOAT_EQ(power->deviceOriginalBrightness, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(power->DoGetBrightness(), 128.0f / 255.0f);
  // The setting changes after creation to show that DoGetBrightness reads it live instead of
  // returning the value kept by OnCreate.
  DisplayStandIn::SetSystemBrightness(0);
  EXPECT_FLOAT_EQ(power->DoGetBrightness(), 0.0f);
  EXPECT_FLOAT_EQ(power->dimmedBrightness, 0.01f);
  EXPECT_FALSE(power->IsScreenDimmed());
  EXPECT_EQ(DisplayStandIn::WindowBrightness(), -1.0);
}

TEST_F(PowerSaveTest, DimAndRestoreInCallOrder) {
  PowerSave* power = Make();
  DisplayStandIn::SetSystemBrightness(200);  // changed after creation
  power->DoDimScreen(true);
  EXPECT_TRUE(power->IsScreenDimmed());
  // The level remembered is the one at the moment of dimming, 200, not the 128 read at creation.
  EXPECT_FLOAT_EQ(power->deviceOriginalBrightness, 200.0f / 255.0f);
  // Nothing reaches the window before the UI thread runs.
  EXPECT_EQ(DisplayStandIn::WindowBrightness(), -1.0);
  EXPECT_EQ(UiThread::RunPending(), 1);
  EXPECT_FLOAT_EQ(float(DisplayStandIn::WindowBrightness()), 0.01f);

  DisplayStandIn::SetSystemBrightness(10);  // changed while dimmed: not what is restored
  power->DoDimScreen(false);
  EXPECT_FALSE(power->IsScreenDimmed());
  UiThread::RunPending();
  EXPECT_FLOAT_EQ(float(DisplayStandIn::WindowBrightness()), 200.0f / 255.0f);
  EXPECT_EQ(DisplayStandIn::SystemBrightness(), 10);

  // Several calls apply in call order; the last one wins. Every handle is released after.
  const int live = vorta::android::JavaObject::LiveCount();
  // The four calls post 0.01, 0.5, 10/255 and 0.25 in that order. Screen_GoDark reads the setting
  // again, now 10, and that is what Screen_GoBright restores.
  power->Screen_GoDark();
  power->SetBrightness(0.5f);
  power->Screen_GoBright();
  power->DoSetBrighness(0.25f);
  EXPECT_EQ(UiThread::Pending(), 4u);
  // Comparing update counts shows that each action writes to the window; the final value alone
  // would also pass if the earlier ones were skipped.
  const int before = DisplayStandIn::WindowUpdates();
  EXPECT_EQ(UiThread::RunPending(), 4);
  EXPECT_EQ(DisplayStandIn::WindowUpdates(), before + 4);
  EXPECT_FLOAT_EQ(float(DisplayStandIn::WindowBrightness()), 0.25f);
  // Back to the count taken before the calls: the actions and the window and attribute handles
  // they used are gone once run.
  EXPECT_EQ(vorta::android::JavaObject::LiveCount(), live);
  EXPECT_FALSE(power->IsScreenDimmed());
  EXPECT_FLOAT_EQ(power->deviceOriginalBrightness, 10.0f / 255.0f);
  EXPECT_EQ(DisplayStandIn::SystemBrightness(), 10);
  EXPECT_FALSE(power->IsPowerSavingOn());
}

TEST_F(PowerSaveTest, OverridesReachTheWindowClamped) {
  PowerSave* power = Make();
  // Infinity passes the test against 0 and is cut to 1, while NaN and negative values fail it and
  // give 0. The expected values are exact in both float and double, which allows the strict double
  // comparison.
  const std::vector<std::pair<float, double>> cases = {
      {0.5f, 0.5},
      {-0.5f, 0.0},
      {1.5f, 1.0},
      {std::numeric_limits<float>::quiet_NaN(), 0.0},
      {std::numeric_limits<float>::infinity(), 1.0},
      {-std::numeric_limits<float>::infinity(), 0.0},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    power->SetBrightness(value);
    UiThread::RunPending();
    EXPECT_DOUBLE_EQ(DisplayStandIn::WindowBrightness(), expected);
  }
  // Set by hand to a level that differs from the 128/255 read at creation, so the check can only
  // pass if ReductionLocalSetting uses the field.
  power->deviceOriginalBrightness = 0.75f;
  power->ReductionLocalSetting();
  UiThread::RunPending();
  EXPECT_DOUBLE_EQ(DisplayStandIn::WindowBrightness(), 0.75);
  EXPECT_EQ(DisplayStandIn::SystemBrightness(), 128);
}

// Covers two causes of a failed read: first no activity at all, then an activity whose brightness
// setting is absent. Only the first also blocks writing.
TEST_F(PowerSaveTest, DeviceWithoutAnActivityOrSetting) {
  {
    testing_support::LogCapture logs;
    // Must come before Make, because the read under test happens during creation.
    DisplayStandIn::RemoveActivity();
    PowerSave* power = Make();
    EXPECT_FLOAT_EQ(power->deviceOriginalBrightness, 1.0f);
    EXPECT_TRUE(logs.Contains("PowerSave: cannot read the system brightness"));
    EXPECT_THROW(power->DoGetBrightness(), vorta::android::BridgeError);
    EXPECT_THROW(power->SetBrightness(0.5f), vorta::android::BridgeError);
    // A failed dim leaves the state as it was.
    EXPECT_THROW(power->DoDimScreen(true), vorta::android::BridgeError);
    EXPECT_FALSE(power->IsScreenDimmed());
    // The calls raised while looking up the activity, before anything was posted.
    EXPECT_EQ(UiThread::Pending(), 0u);
  }
  {
    testing_support::LogCapture logs;
    // Defining the player again brings the activity back, so only the setting is lacking in this
    // half.
    vorta::android::DefinePlayerStandIn(0);
    DisplayStandIn::RemoveSetting();
    PowerSave* power = Make();
    EXPECT_FLOAT_EQ(power->deviceOriginalBrightness, 1.0f);
    // The logged message names the setting that could not be read.
    EXPECT_TRUE(logs.Contains("screen_brightness"));
    // The window can still be set.
    power->SetBrightness(0.3f);
    UiThread::RunPending();
    EXPECT_FLOAT_EQ(float(DisplayStandIn::WindowBrightness()), 0.3f);
  }
}

TEST_F(PowerSaveTest, AFailedRestoreKeepsTheScreenDimmed) {
  PowerSave* power = Make();
  power->DoDimScreen(true);
  UiThread::RunPending();
  DisplayStandIn::RemoveActivity();
  // The lookup of the activity raises before DoDimScreen reaches the line that clears the flag, so
  // the state is unchanged and a later restore can still be tried.
  EXPECT_THROW(power->DoDimScreen(false), vorta::android::BridgeError);
  EXPECT_THROW(power->Screen_GoBright(), vorta::android::BridgeError);
  // The window is still dimmed, and the flag says so.
  EXPECT_TRUE(power->IsScreenDimmed());
  EXPECT_FLOAT_EQ(float(DisplayStandIn::WindowBrightness()), 0.01f);
  EXPECT_FLOAT_EQ(power->deviceOriginalBrightness, 128.0f / 255.0f);
}

TEST_F(PowerSaveTest, AFailingPostedActionIsLoggedAndTheNextRun) {
  testing_support::LogCapture logs;
  PowerSave* power = Make();
  // Posting succeeds because the activity exists now; the action keeps only a weak reference and
  // finds it gone when it runs.
  power->SetBrightness(0.2f);
  // The activity goes away before the UI thread runs the first action.
  DisplayStandIn::RemoveActivity();
  int after = 0;
  UiThread::Post([&after] { ++after; });
  // The failed action counts as run, so the total is 2, and the one queued behind it is still
  // reached.
  EXPECT_EQ(UiThread::RunPending(), 2);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(logs.Contains("UI thread action failed: "));
  EXPECT_EQ(DisplayStandIn::WindowBrightness(), -1.0);
  EXPECT_EQ(UiThread::Pending(), 0u);
}

TEST_F(PowerSaveTest, FromLua) {
  PowerSave* power = Make();
  BindLua(power);
  // The getter still gives 128/255 after SetBrightness(0.5): it reads the system setting, which an
  // override does not touch.
  auto results = state.DoString(
      "power:OnPowerSavingON() power:OnPowerSavingOFF() power:Reset()\n"
      "power:SetBrightness(0.5)\n"
      "return power:DoGetBrightness(), power.IsPowerSavingOn, power.IsScreenDimmed");
  ASSERT_EQ(results.size(), 3u);
  // The value passes through float before it becomes a Lua number, so it is compared with a small
  // tolerance.
  EXPECT_NEAR(results[0].AsNumber(), 128.0 / 255.0, 1e-6);
  EXPECT_FALSE(results[1].Truthy());
  EXPECT_FALSE(results[2].Truthy());
  UiThread::RunPending();
  EXPECT_DOUBLE_EQ(DisplayStandIn::WindowBrightness(), 0.5);
  EXPECT_EQ(DisplayStandIn::SystemBrightness(), 128);
  // The 2 would reach the window as 1, but the restore posted after it wins, leaving 128/255.
  state.DoString("power:DoSetBrighness(2) power:ReductionLocalSetting()");
  UiThread::RunPending();
  EXPECT_FLOAT_EQ(float(DisplayStandIn::WindowBrightness()), 128.0f / 255.0f);

  // Read-only: assigning raises and the live value still reads.
  EXPECT_NE(LuaError("power.IsPowerSavingOn = true").find("read-only"), std::string::npos);
  EXPECT_FALSE(power->IsPowerSavingOn());
  EXPECT_FALSE(state.DoString("return power.IsPowerSavingOn")[0].Truthy());
  // Called from C++ because scripts cannot dim; the property then has to show the new state
  // without binding again.
  power->DoDimScreen(true);
  EXPECT_TRUE(state.DoString("return power.IsScreenDimmed")[0].Truthy());

  // Only the Lua-visible names are there.
  for (const char* hidden : {"DoDimScreen", "Screen_GoDark", "Screen_GoBright",
                             "deviceOriginalBrightness", "isPowerSavingOn"}) {
    SCOPED_TRACE(hidden);
    EXPECT_NE(LuaError(std::string("return power.") + hidden).find("has no member"),
              std::string::npos);
  }

  // The bridge error raised in C++ has to arrive in the script as a Lua error; LuaError catches no
  // other type.
  DisplayStandIn::RemoveActivity();
  EXPECT_NE(LuaError("power:DoGetBrightness()"), "");
}

}  // namespace
}  // namespace app_test
