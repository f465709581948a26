#pragma once
// Easing curves of the tweening library, numbered by the codes scripts pass (0 to 37).
//
// Evaluate(ease, t) maps progress t in [0, 1] to eased progress; 0 maps to 0 and 1 to 1 for
// every curve except INTERNAL_Zero. Back and Elastic curves leave [0, 1] on the way.
//   Unset (0)          the library default, OutQuad
//   1 .. 31            the standard easing equations of those names, with Back overshoot
//                      s = 1.70158 (InOutBack: s * 1.525) and Elastic amplitude 1 and period
//                      p = 0.3 of the duration (InOutElastic: p = 0.45, as the standard
//                      equations take for the two-sided curve)
//   Flash eases (32..35), with w(t) = (1 - cos(5 * pi * t)) / 2, a wave that swings from the
//   start to the end value five times (three arrivals at the end, two returns):
//     Flash(t)      = w(t)
//     InFlash(t)    = t * w(t)                          swings grow toward the end
//     OutFlash(t)   = 1 - (1 - t) * (1 - w(t))          swings fade toward the end
//     InOutFlash(t) = InFlash(2t) / 2 for t < 0.5, else 1/2 + OutFlash(2t - 1) / 2
//   INTERNAL_Zero (36)   1 for every t: the end value at once
//   INTERNAL_Custom (37) linear (no custom curve is attached)
#include <cstdint>
#include <optional>

namespace vorta {

enum class Ease : int32_t {
  Unset = 0,
  Linear = 1,
  InSine = 2,
  OutSine = 3,
  InOutSine = 4,
  InQuad = 5,
  OutQuad = 6,
  InOutQuad = 7,
  InCubic = 8,
  OutCubic = 9,
  InOutCubic = 10,
  InQuart = 11,
  OutQuart = 12,
  InOutQuart = 13,
  InQuint = 14,
  OutQuint = 15,
  InOutQuint = 16,
  InExpo = 17,
  OutExpo = 18,
  InOutExpo = 19,
  InCirc = 20,
  OutCirc = 21,
  InOutCirc = 22,
  InElastic = 23,
  OutElastic = 24,
  InOutElastic = 25,
  InBack = 26,
  OutBack = 27,
  InOutBack = 28,
  InBounce = 29,
  OutBounce = 30,
  InOutBounce = 31,
  Flash = 32,
  InFlash = 33,
  OutFlash = 34,
  InOutFlash = 35,
  INTERNAL_Zero = 36,
  INTERNAL_Custom = 37,
};

inline constexpr float kBackOvershoot = 1.70158f;
inline constexpr float kElasticPeriod = 0.3f;
inline constexpr int kFlashHalfWaves = 5;

// The curve for a script's code; none for codes outside 0..37.
std::optional<Ease> EaseFromCode(int64_t code);

// Eased progress for t in [0, 1] (t is clamped to that range).
float Evaluate(Ease ease, float t);

}  // namespace vorta
