#pragma once
// Optional per-frame time budget of the schedulers. Off unless SetCostTimeLimit switches it on.
// When the engine's last frame took longer than the frame gap, a frame's tasks may run for at
// most `maxCost` seconds of real time after the scheduler's update; after that each task skips
// its turn by the rule in Skip(), so the work of a slow frame spreads over the next frames.
#include <cstdint>

namespace artifact::tasks {

struct Budget {
  static constexpr std::uint8_t kMaxDelay = 3;

  double elapse = 0;   // real time at this frame's update
  double fpsGap = 0;   // 1/fps in seconds; 0 = off
  double maxCost = 0;  // seconds of real time per frame
  bool execAdj = false;
  bool overTime = false;

  void SetCostTimeLimit(double fps, double maxcost) {
    if (fps <= 0 || maxcost <= 0) {
      fpsGap = 0;
      maxCost = 0;
    } else {
      fpsGap = 1.0 / fps;
      maxCost = maxcost;
    }
  }

  void FrameUpdate(double realNow, double lastFrameDelta) {
    elapse = realNow;
    overTime = false;
    execAdj = fpsGap > 0 && lastFrameDelta > fpsGap;
  }

  // Whether a task with skip counter `delay` gives up its turn now; updates the counter.
  // realNow() reads real time (only while the budget applies); draw0to3() returns a uniform
  // integer in [0, 3].
  template <class RealNow, class Draw>
  bool Skip(std::uint8_t& delay, RealNow&& realNow, Draw&& draw0to3) {
    if (execAdj && !overTime && realNow() - elapse > maxCost) overTime = true;
    if (!overTime) return false;
    bool skip;
    if (delay >= kMaxDelay) {
      delay = 0;
      skip = false;
    } else if (delay == 0) {
      skip = true;
    } else {
      skip = draw0to3() > delay;
    }
    if (skip) ++delay;
    return skip;
  }
};

}  // namespace artifact::tasks
