#pragma once

namespace Kestrune::Utilities {

class MathUtil {
 public:
  // min when value < min, else max when value > max, else value.
  static int Clamp(int value, int min, int max) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
  }
};

}  // namespace Kestrune::Utilities
