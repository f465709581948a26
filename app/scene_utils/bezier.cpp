/*
 * Evaluates a quadratic curve and derives a middle node from a height; both methods clamp their
 * parameter first, so input outside 0..1 lands on an end.
 */
#include "app/scene_utils/bezier.h"

#include <algorithm>

using vorta::Vector3;

namespace {
// NaN clamps to 0.
float Clamp01(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }
}  // namespace

Vector3 Bezier::PointOnBezier(float t) const {
  t = Clamp01(t);
  const float u = 1.0f - t;
  return startNode * (u * u) + middleNode * (2.0f * t * u) + endNode * (t * t);
}

Vector3 Bezier::CouculateMiddle(Vector3 height, float percent) const {
  percent = Clamp01(percent);
  const Vector3 m = startNode * (1.0f - percent) + endNode * percent;
  const float distance = Vector3::Distance(m - height, endNode);
  // Height 0 at percent 1 would otherwise divide 0 by 0.
  if (distance == 0.0f) return m;
  const float k = height.SquaredLength() / distance;
  return m + height * k;
}
