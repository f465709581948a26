#pragma once
// Combined division. The two cases C++ leaves undefined have fixed results here: a zero
// divisor gives quotient 0 and remainder a; the most negative value divided by -1 gives
// itself with remainder 0.
#include <concepts>
#include <cstdint>
#include <limits>

class MathHelper {
 public:
  static int32_t DivRem(int32_t a, int32_t b, int32_t& remainder) {
    return DivRemOf(a, b, remainder);
  }
  static int64_t DivRem(int64_t a, int64_t b, int64_t& remainder) {
    return DivRemOf(a, b, remainder);
  }

 private:
  template <std::signed_integral T>
  static T DivRemOf(T a, T b, T& remainder) {
    if (b == 0) {
      remainder = a;
      return 0;
    }
    if (b == -1) {  // also the one quotient that overflows
      remainder = 0;
      return a == std::numeric_limits<T>::min() ? a : static_cast<T>(-a);
    }
    const T quotient = static_cast<T>(a / b);
    remainder = static_cast<T>(a - quotient * b);
    return quotient;
  }
};
