/*
 * Draws integers and floats from one Mersenne Twister shared by the whole process, so a seed fixes
 * the sequence that later draws of whatever kind take in turn.
 */
#include "engine/core/random.h"

#include <random>

namespace vorta {
namespace {
std::mt19937& Engine() {
  static std::mt19937 engine(5489u);
  return engine;
}
}  // namespace

void Random::Seed(uint32_t seed) { Engine().seed(seed); }

int32_t Random::Int(int32_t min, int32_t max_exclusive) {
  if (max_exclusive <= min) return min;
  // The distribution includes both ends, hence the minus one: Int(0, 4) draws from 0 to 3.
  std::uniform_int_distribution<int64_t> d(min, static_cast<int64_t>(max_exclusive) - 1);
  return static_cast<int32_t>(d(Engine()));
}

float Random::Float(float min, float max) {
  if (max <= min) return min;
  std::uniform_real_distribution<float> d(min, max);
  return d(Engine());
}

float Random::Unit() { return std::generate_canonical<float, 24>(Engine()); }

}  // namespace vorta
