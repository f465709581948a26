#pragma once
// Frame stepping for tests whose conditions change when the HTTP thread hands its results to
// the main thread.
#include <functional>

#include "testing/frame_stepper.h"

namespace testing_support {

// Runs frames until `done` holds, pausing 1 ms after each frame in which the HTTP thread had
// nothing to hand over; false when `seconds` of real time pass first. The bound is a safety net
// for a hung test, not a timing check: keep it generous (sanitizer builds under load).
bool RunFramesUntil(FrameStepper& stepper, const std::function<bool()>& done,
                    double seconds = 60.0);

}  // namespace testing_support
