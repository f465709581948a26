#pragma once
// The engine's seedable uniform random source (main thread).
#include <cstdint>

namespace vorta {

class Random {
 public:
  static void Seed(uint32_t seed);
  // Integer in [min, max_exclusive); min when the range is empty.
  static int32_t Int(int32_t min, int32_t max_exclusive);
  // Float in [min, max].
  static float Float(float min, float max);
  // Float in [0, 1].
  static float Unit();
};

}  // namespace vorta
