/*
 * Maps a progress value from 0 to 1 onto an easing curve chosen by an enum value. Evaluate clamps
 * the progress and picks the formula; the longer bounce, elastic and flash curves are helpers
 * above it. The in-out forms mostly squeeze an "in" curve into the first half and an "out" curve
 * into the second, meeting at 0.5. The file keeps no state, so calls are independent of each
 * other.
 */
#include "engine/tween/ease.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorta {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float OutBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

float InElastic(float t, float p) {
  // The formula leaves a small remainder at the far end of the swing, so both ends are returned
  // exactly.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // A quarter period of shift puts the sine at -1 when t is 1, so the curve arrives at 1.
  float s = p / 4;  // amplitude 1
  return -std::pow(2.0f, 10 * (t - 1)) * std::sin((t - 1 - s) * 2 * kPi / p);
}

float OutElastic(float t, float p) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  float s = p / 4;
  return std::pow(2.0f, -10 * t) * std::sin((t - s) * 2 * kPi / p) + 1;
}

// Swings between 0 and 1, starting at 0. It ends at 1 only when kFlashHalfWaves is odd; an even
// count brings it back to 0.
float FlashWave(float t) { return (1 - std::cos(kFlashHalfWaves * kPi * t)) / 2; }
// The swing is scaled by t and so stays between 0 and t. OutFlash mirrors this and stays between t
// and 1.
float InFlash(float t) { return t * FlashWave(t); }
float OutFlash(float t) { return 1 - (1 - t) * (1 - FlashWave(t)); }

}  // namespace

std::optional<Ease> EaseFromCode(int64_t code) {
  // Checked before the cast, so a number outside the range never becomes an Ease.
  if (code < 0 || code > static_cast<int64_t>(Ease::INTERNAL_Custom)) return std::nullopt;
  return static_cast<Ease>(code);
}

// Only the input is limited to 0..1. Back and elastic curves leave that range on purpose, so
// callers must accept results below 0 or above 1.
float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear:
    // A custom curve is not evaluated here; it gets the clamped progress back.
    case Ease::INTERNAL_Custom: return t;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad: return t * t;
    case Ease::Unset:
    case Ease::OutQuad: return t * (2 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: {
      float u = t - 1;
      return u * u * u + 1;
    }
    case Ease::InOutCubic: {
      if (t < 0.5f) return 4 * t * t * t;
      // In the second half u runs from -1 to 0, so the value goes from -1 / 2 + 1 = 0.5 to 1.
      float u = 2 * t - 2;
      return u * u * u / 2 + 1;
    }
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: {
      float u = t - 1;
      return 1 - u * u * u * u;
    }
    case Ease::InOutQuart: {
      if (t < 0.5f) return 8 * t * t * t * t;
      float u = t - 1;
      return 1 - 8 * u * u * u * u;
    }
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: {
      float u = t - 1;
      return u * u * u * u * u + 1;
    }
    case Ease::InOutQuint: {
      if (t < 0.5f) return 16 * t * t * t * t * t;
      float u = 2 * t - 2;
      return u * u * u * u * u / 2 + 1;
    }
    // At t = 0 the power is still 2^-10, about 0.001, so zero is returned explicitly. OutExpo
    // guards its end for the same reason.
    case Ease::InExpo: return t <= 0 ? 0 : std::pow(2.0f, 10 * (t - 1));
    case Ease::OutExpo: return t >= 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      if (t <= 0) return 0;
      if (t >= 1) return 1;
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc: {
      float u = t - 1;
      return std::sqrt(1 - u * u);
    }
    case Ease::InOutCirc: {
      if (t < 0.5f) return (1 - std::sqrt(1 - 4 * t * t)) / 2;
      float u = 2 * t - 2;
      return (std::sqrt(1 - u * u) + 1) / 2;
    }
    case Ease::InElastic: return InElastic(t, kElasticPeriod);
    case Ease::OutElastic: return OutElastic(t, kElasticPeriod);
    case Ease::InOutElastic: {
      constexpr float p = kElasticPeriod * 1.5f;
      if (t < 0.5f) return InElastic(2 * t, p) / 2;
      return 0.5f + (OutElastic(2 * t - 1, p)) / 2;
    }
    case Ease::InBack: {
      constexpr float s = kBackOvershoot;
      // For a positive s the result is negative while t < s / (s + 1), which is the pull back
      // before the move.
      return t * t * ((s + 1) * t - s);
    }
    case Ease::OutBack: {
      constexpr float s = kBackOvershoot;
      float u = t - 1;
      return u * u * ((s + 1) * u + s) + 1;
    }
    case Ease::InOutBack: {
      constexpr float s = kBackOvershoot * 1.525f;
      // u runs from 0 to 2; the second half shifts it to -1..0.
      float u = 2 * t;
      if (u < 1) return u * u * ((s + 1) * u - s) / 2;
      u -= 2;
      return (u * u * ((s + 1) * u + s) + 2) / 2;
    }
    // The bounce is run backwards and flipped, so the small bounces come first.
    case Ease::InBounce: return 1 - OutBounce(1 - t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce:
      return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    case Ease::Flash: return FlashWave(t);
    case Ease::InFlash: return InFlash(t);
    case Ease::OutFlash: return OutFlash(t);
    case Ease::InOutFlash: return t < 0.5f ? InFlash(2 * t) / 2 : 0.5f + OutFlash(2 * t - 1) / 2;
    // Gives the end value at any progress, even at 0.
    case Ease::INTERNAL_Zero: return 1;
  }
  return t;
}

}  // namespace vorta
