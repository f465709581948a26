/*
 * Reads the system brightness setting and overrides the window's own brightness through the Java
 * bridge. Reads happen at once on the calling thread, while writes are packed into a Runnable and
 * posted to the activity's UI thread, so a write has not taken effect when the call returns.
 * Dimming remembers the current system level, and restoring posts that level back.
 */
#include "app/power_save/power_save.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/device/android_bridge.h"
#include "engine/device/android_display.h"
#include "engine/log/engine_log.h"

namespace {

namespace android = vorta::android;

android::JavaRef CurrentActivity() {
  return android::ToObject(
      android::AndroidBridge::GetStatic(android::kPlayerClass, "currentActivity"),
      "currentActivity");
}

float Android_GetBrightness() {
  android::JavaRef activity = CurrentActivity();
  android::JavaValue resolver = android::AndroidBridge::Call(activity, "getContentResolver");
  // The setting is an integer on a 0..255 scale: 128 becomes 128/255, about 0.502.
  const long long value =
      android::ToInteger(android::AndroidBridge::CallStatic(
                             android::kSettingsSystemClass, "getInt",
                             {resolver, std::string(android::kScreenBrightnessSetting)}),
                         "screen_brightness");
  return static_cast<float>(value) / 255.0f;
}

// The window accepts 0..1 (NaN as 0).
float ClampBrightness(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

void Android_SetBrightness(float value) {
  android::JavaRef activity = CurrentActivity();
  auto action = std::make_shared<android::JavaObject>("java.lang.Runnable");
  // Clamped before posting, so the action carries a finished value: 1.5 becomes 1, and NaN fails
  // the comparison with 0 and becomes 0.
  const double brightness = ClampBrightness(value);
  // The action holds the activity weakly: a posted action must not keep the platform's
  // activity alive past its end.
  std::weak_ptr<android::JavaObject> weakActivity = activity;
  action->methods["run"] = [weakActivity, brightness](android::JavaObject*,
                                                      std::vector<android::JavaValue>&) {
    android::JavaRef owner = weakActivity.lock();
    // By now the poster has returned, so this error surfaces in whatever runs the UI thread's
    // actions, not in the caller of Android_SetBrightness.
    if (!owner) throw android::BridgeError("the activity is gone");
    android::JavaRef window =
        android::ToObject(android::AndroidBridge::Call(owner, "getWindow"), "window");
    android::JavaRef attributes =
        android::ToObject(android::AndroidBridge::Call(window, "getAttributes"), "attributes");
    attributes->fields["screenBrightness"] = brightness;
    // Editing the attributes alone changes nothing on screen; the window applies them when they
    // are set back.
    android::AndroidBridge::Call(window, "setAttributes", {attributes});
    return android::JavaValue();
  };
  android::AndroidBridge::Call(activity, "runOnUiThread", {action});
}

}  // namespace

float PowerSave::DoGetBrightness() { return Android_GetBrightness(); }

void PowerSave::SetBrightness(float value) { Android_SetBrightness(value); }
void PowerSave::DoSetBrighness(float value) { Android_SetBrightness(value); }
void PowerSave::ReductionLocalSetting() { Android_SetBrightness(deviceOriginalBrightness); }

void PowerSave::DoDimScreen(bool dim) {
  // The platform calls come first: one that fails leaves the state as it was.
  if (dim) {
    // This reads the system setting, not the window override, so dimming twice still remembers the
    // real level, say 200/255, and not 0.01.
    const float now = Android_GetBrightness();
    Android_SetBrightness(dimmedBrightness);
    isScreenDimmed = true;
    deviceOriginalBrightness = now;
  } else {
    Android_SetBrightness(deviceOriginalBrightness);
    isScreenDimmed = false;
  }
}

// The error stops here so that a device without a readable setting still gets a working component,
// which then restores to full brightness.
void PowerSave::OnCreate() {
  try {
    deviceOriginalBrightness = Android_GetBrightness();
  } catch (const std::exception& e) {
    vorta::EngineLog::Error(std::string("PowerSave: cannot read the system brightness: ") +
                            e.what());
  }
}
