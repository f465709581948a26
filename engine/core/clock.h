#pragma once
// Engine time. Game time is fixed for a frame (taken at the frame's start); real time moves on
// within a frame. Values come from the current Player; without one, all read 0.
#include <cstdint>

namespace vorta {

class Clock {
 public:
  // Game time in seconds at the start of this frame.
  static double GameTime();
  // Game time between the previous frame's start and this one's.
  static double FrameDelta();
  // Real seconds since the player started (manual clocks advance it by hand). Any thread.
  static double RealTime();
  // Frames started so far (1 during the first frame).
  static int64_t FrameCount();
  // Fixed physics step in seconds (default 0.02) and the physics time of the current step.
  static double FixedStep();
  static void SetFixedStep(double seconds);
  static double PhysicsTime();
  // True while the physics-step callbacks and waits run.
  static bool InPhysicsStep();
};

}  // namespace vorta
