#pragma once
// A quadratic curve from startNode over middleNode to endNode.
#include "engine/core/math/vector.h"

class Bezier {
 public:
  vorta::Vector3 startNode;
  vorta::Vector3 endNode;
  vorta::Vector3 middleNode;

  // t clamped to 0..1: (1 - t)² start + 2t(1 - t) middle + t² end.
  vorta::Vector3 PointOnBezier(float t) const;
  // percent clamped to 0..1; m = the point at percent on the line start → end; returns
  // m + k × height with k = |height|² / distance(m - height, end). When that distance is 0 it
  // returns m (no offset) rather than an infinite or NaN point.
  vorta::Vector3 CouculateMiddle(vorta::Vector3 height, float percent) const;
};
