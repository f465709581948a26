/*
 * Averages frames over elapsed real time; between measurements mfps keeps the last result,
 * starting from 0.
 */
#include "app/console/fps.h"

#include "engine/core/clock.h"

void FPS::Init() {
  mLastInterval = vorta::Clock::RealTime();
  mFrames = 0;
}

void FPS::Update() {
  ++mFrames;
  const double now = vorta::Clock::RealTime();
  if (mLastInterval + mUpdateInterval < now) {
    mfps = static_cast<float>(mFrames / (now - mLastInterval));
    mFrames = 0;
    mLastInterval = now;
  }
}
