#pragma once
// Device services that a headless run has no hardware for: the clipboard, vibration,
// full-screen movie playback and the on-screen keyboard. Each stand-in records what it is
// asked, so tests can read it back, and by default behaves like a device without the service:
// the clipboard keeps the text but nothing else sees it, vibration and movies do nothing
// visible, and there is no on-screen keyboard. Main thread only.
#include <string>
#include <vector>

namespace vorta {

class Clipboard {
 public:
  static void SetText(std::string text);
  // The last text set; "" when none.
  static const std::string& Text();
  static int SetCount();
};

class Vibration {
 public:
  // One short vibration.
  static void Vibrate();
  static int Count();
};

enum class MovieControlMode { Full, Minimal, CancelOnInput, Hidden };
enum class MovieScalingMode { None, AspectFit, AspectFill, Fill };

struct MoviePlay {
  std::string fileName;
  // Background colour as 0xRRGGBBAA.
  unsigned background = 0x000000FF;
  MovieControlMode controls = MovieControlMode::Full;
  MovieScalingMode scaling = MovieScalingMode::AspectFit;
};

class MoviePlayer {
 public:
  // Plays a movie full screen; returns at once headless.
  static void Play(MoviePlay play);
  static const std::vector<MoviePlay>& Plays();
};

class TouchScreenKeyboard {
 public:
  static bool IsSupported();
  static void SetSupported(bool on);
  // Shown now (only ever true while supported).
  static bool Visible();
  static void SetVisible(bool on);
};

// All of the above back to a device without the services (tests).
void ResetDeviceServices();

}  // namespace vorta
