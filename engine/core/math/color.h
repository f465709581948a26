/*
 * A plain four-float colour whose arithmetic treats alpha like the other channels and does not
 * clamp, so sums can leave the normal range.
 */
#pragma once
// Linear RGBA color with float channels, normally in [0, 1].
namespace vorta {

class Color {
 public:
  // Transparent black, the same as Clear(); the other constructor is opaque unless told otherwise.
  constexpr Color() : r(0), g(0), b(0), a(0) {}
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  float r, g, b, a;

  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }

  constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  constexpr bool operator==(const Color&) const = default;
  // t is not limited: from 0 to 1, t = 1.5 gives 1.5.
  static constexpr Color Lerp(Color x, Color y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
  }
};

}  // namespace vorta
