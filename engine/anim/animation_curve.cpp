/*
 * Keeps a curve's keys sorted by time, with no time held twice. The constructor passes each key
 * through AddKey, so unsorted input is accepted and the last value wins for a repeated time.
 */
#include "engine/anim/animation_curve.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/types/errors.h"

namespace vorta {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
  for (const Keyframe& k : keys) AddKey(k.time, k.value);
}

int AnimationCurve::AddKey(float time, float value) {
  // A NaN time would break the ordering that the binary search relies on.
  if (!std::isfinite(time)) throw ArgumentError("a key time must be finite", "time");
  auto at = std::lower_bound(keys_.begin(), keys_.end(), time,
                             [](const Keyframe& k, float t) { return k.time < t; });
  if (at != keys_.end() && at->time == time) {
    at->value = value;
  } else {
    at = keys_.insert(at, Keyframe(time, value));
  }
  return static_cast<int>(at - keys_.begin());
}

}  // namespace vorta
