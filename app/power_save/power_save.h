#pragma once
// PowerSave: dims the game window and restores it. It reads the device's system brightness
// setting and writes a brightness override of the app's own window through the platform
// bridge; the system setting itself is never changed. The override is applied on the
// platform's UI thread, one posted action per call, so calls apply in call order.
#include "engine/core/component.h"

class PowerSave : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("PowerSave")

  // Brightness to restore (0..1): 1, then the system brightness read at creation.
  float deviceOriginalBrightness = 1.0f;
  float dimmedBrightness = 0.01f;

  bool IsPowerSavingOn() const { return isPowerSavingOn; }
  bool IsScreenDimmed() const { return isScreenDimmed; }

  // The system brightness, 0..1. Raises vorta::android::BridgeError when the platform cannot
  // give it (no activity, no readable setting).
  float DoGetBrightness();
  // Sets the window's brightness override; the value reaches the window clamped to 0..1, NaN
  // as 0. Raises when there is no activity to post to.
  void SetBrightness(float value);
  void DoSetBrighness(float value);
  // The override back to deviceOriginalBrightness.
  void ReductionLocalSetting();
  void OnPowerSavingON() {}
  void OnPowerSavingOFF() {}
  void Reset() {}

  // true: dimmed, remembering the system brightness now; false: back to the remembered one.
  void DoDimScreen(bool dim);
  void Screen_GoDark() { DoDimScreen(true); }
  void Screen_GoBright() { DoDimScreen(false); }

  // Reads the system brightness; a failure is logged and the value stays 1.
  void OnCreate() override;

 private:
  bool isPowerSavingOn = false;  // nothing sets it
  bool isScreenDimmed = false;
};
