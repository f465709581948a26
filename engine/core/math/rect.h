/*
 * Stores a corner and a size, so the maximum edges are computed on demand. Negative sizes are kept
 * as given, and Contains is then false for every point.
 */
#pragma once
// Axis-aligned rectangle: position of its minimum corner and its size.
#include "engine/core/math/vector.h"

namespace vorta {

class Rect {
 public:
  constexpr Rect() : x(0), y(0), width(0), height(0) {}
  constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
  float x, y, width, height;

  constexpr float XMin() const { return x; }
  constexpr float YMin() const { return y; }
  constexpr float XMax() const { return x + width; }
  constexpr float YMax() const { return y + height; }
  constexpr Vector2 Center() const { return {x + width / 2, y + height / 2}; }
  constexpr Vector2 Size() const { return {width, height}; }
  // Minimum edges inclusive, maximum edges exclusive.
  constexpr bool Contains(Vector2 p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  // Rectangles that merely touch do not overlap: spans 0 to 10 and 10 to 20 give false. A
  // zero-size one strictly inside another does.
  constexpr bool Overlaps(const Rect& o) const {
    return o.XMax() > x && o.x < XMax() && o.YMax() > y && o.y < YMax();
  }
  constexpr bool operator==(const Rect&) const = default;
};

}  // namespace vorta
