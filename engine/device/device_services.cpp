/*
 * Keeps what all the services were asked in one shared struct, which the calls write and the
 * readers return, so a single assignment in ResetDeviceServices restores every one of them.
 */
#include "engine/device/device_services.h"

#include <utility>

namespace vorta {
namespace {

struct State {
  std::string clipboard;
  int clipboardSets = 0;
  int vibrations = 0;
  std::vector<MoviePlay> plays;
  bool keyboardSupported = false;
  bool keyboardVisible = false;
};

State& S() {
  static State s;
  return s;
}

}  // namespace

void Clipboard::SetText(std::string text) {
  S().clipboard = std::move(text);
  ++S().clipboardSets;
}
const std::string& Clipboard::Text() { return S().clipboard; }
int Clipboard::SetCount() { return S().clipboardSets; }

void Vibration::Vibrate() { ++S().vibrations; }
int Vibration::Count() { return S().vibrations; }

void MoviePlayer::Play(MoviePlay play) { S().plays.push_back(std::move(play)); }
// Refers to the live list: a later Play may reallocate it, so references to its elements should
// not be held across calls.
const std::vector<MoviePlay>& MoviePlayer::Plays() { return S().plays; }

bool TouchScreenKeyboard::IsSupported() { return S().keyboardSupported; }
void TouchScreenKeyboard::SetSupported(bool on) { S().keyboardSupported = on; }
// The flags are independent: SetVisible(true) while unsupported reads as false here, then as true
// once support is switched on.
bool TouchScreenKeyboard::Visible() { return S().keyboardSupported && S().keyboardVisible; }
void TouchScreenKeyboard::SetVisible(bool on) { S().keyboardVisible = on; }

void ResetDeviceServices() { S() = State(); }

}  // namespace vorta
