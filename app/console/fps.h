#pragma once
// FPS: frame-rate counter over intervals of real time.
#include <cstdint>

class FPS {
 public:
  FPS() {}
  // Starts an interval now.
  void Init();
  // Counts a frame; once more than mUpdateInterval has passed since the interval began,
  // measures frames / elapsed and starts a new interval.
  void Update();
  float Show() const { return mfps; }

  float mUpdateInterval = 0.1f;
  double mLastInterval = 0;
  int32_t mFrames = 0;
  float mfps = 0;
};
