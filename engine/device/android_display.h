#pragma once
// The display side of the platform bridge stand-in: the system brightness setting, the app
// window's brightness override and the platform's UI thread.
//
// DefinePlayerStandIn gives the current activity these members:
//   activity.getContentResolver()        the settings resolver
//   activity.getWindow()                 the app window: getAttributes() gives a copy of its
//                                        layout attributes (float field screenBrightness,
//                                        -1 until set), setAttributes(attributes) applies one
//   activity.runOnUiThread(action)       queues action.run() on the UI thread
// and defines android.provider.Settings$System with the static
// getInt(resolver, "screen_brightness"), the stand-in's setting (0..255, 255 by default).
//
// The UI thread is a queue of actions run in posting order when drained: the executable drains
// it at the end of each frame, tests drain it themselves. Main thread only.
#include <cstddef>
#include <functional>
#include <string_view>

#include "engine/core/component.h"
#include "engine/device/android_bridge.h"

namespace vorta::android {

inline constexpr std::string_view kSettingsSystemClass = "android.provider.Settings$System";
inline constexpr std::string_view kScreenBrightnessSetting = "screen_brightness";

class UiThread {
 public:
  static void Post(std::function<void()> action);
  // Runs the queued actions in order, those posted meanwhile included. An action that throws
  // is logged at error level and the next ones run. Returns how many ran.
  static int RunPending();
  static std::size_t Pending();
  // Drops every queued action (tests).
  static void Reset();
};

// Drains the UI thread at the end of each frame (the executable puts one in its first scene).
// Its object is persistent: the UI thread keeps running across scene loads.
class UiThreadPump : public Behaviour {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiThreadPump")
  void OnCreate() override;
  void OnLateUpdate() override { UiThread::RunPending(); }
};

// What the display stand-in holds, for tests scripting a device.
class DisplayStandIn {
 public:
  // The system setting screen_brightness (kept as given; the platform keeps it in 0..255).
  static int SystemBrightness();
  static void SetSystemBrightness(int value);
  // The window's applied screenBrightness (-1 until an override was applied).
  static double WindowBrightness();
  // Number of setAttributes calls applied to the window.
  static int WindowUpdates();
  // A device without a readable brightness setting: getInt raises.
  static void RemoveSetting();
  // A player class whose currentActivity is null.
  static void RemoveActivity();

  // Called by DefinePlayerStandIn: adds the members above to its activity, defines the
  // settings class and resets the setting and the window.
  static void AddTo(const JavaRef& activity);
};

}  // namespace vorta::android
