#pragma once
// A Player on the manual clock for tests, with frame-stepping helpers. Resets the platform
// settings and the scene library on construction and destruction so tests stay independent.
#include <functional>
#include <string>

#include "engine/core/player.h"
#include "engine/core/scene.h"

namespace testing_support {

class FrameStepper {
 public:
  // dt: game and real time of one frame (default 1/30 s).
  explicit FrameStepper(double dt = 1.0 / 30.0);
  ~FrameStepper();
  FrameStepper(const FrameStepper&) = delete;
  FrameStepper& operator=(const FrameStepper&) = delete;

  vorta::Player& player() { return player_; }
  double dt() const { return dt_; }

  // Starts the first scene from a builder (creation callbacks, start-up hook); no frame runs.
  void Start(const vorta::SceneBuilder& builder = {}, std::function<void()> startup_hook = {});
  // Runs n frames of dt (starting an empty first scene when none was started).
  void Frames(int n = 1);
  // One frame of a given length.
  void Frame(double dt);
  // Runs frames of dt until at least `seconds` of game time have passed.
  void RunFor(double seconds);
  // Runs frames until `done` is true, at most max_frames; returns whether it became true.
  bool RunUntil(const std::function<bool()>& done, int max_frames = 1000);
  void AdvanceRealTime(double seconds) { player_.AdvanceRealTime(seconds); }

 private:
  void EnsureStarted();
  double dt_;
  vorta::Player player_;
};

}  // namespace testing_support
