#pragma once
// Growing and comparing arrays. An array is a std::vector; one of length 0 counts as missing
// when growing, so that doubling always makes progress.
#include <cstddef>
#include <vector>

namespace Kestrune::Utilities {

class ArrayUtil {
 public:
  // Grows `array` to exactly `size` elements, keeping its items in front, when it is shorter.
  template <class T>
  static void EnsureCapacity(std::vector<T>& array, int size) {
    if (size > 0 && array.size() < static_cast<size_t>(size)) array.resize(size_t(size));
  }

  // Grows `array` when it is shorter than `size`: a missing (empty) one to the smallest power
  // of two not below `size` and at least 4, an existing one by doubling its length until it
  // is not below `size`.
  template <class T>
  static void EnsureCapacityDouble(std::vector<T>& array, int size) {
    if (size <= 0 || array.size() >= static_cast<size_t>(size)) return;
    size_t length = array.empty() ? 4 : array.size();
    while (length < static_cast<size_t>(size)) length *= 2;
    array.resize(length);
  }

  // Element-wise equality. With ignoreNull a missing array counts as an empty one; without
  // it two missing arrays are equal and a missing one never equals a present one.
  template <class T>
  static bool Equal(const std::vector<T>* a, const std::vector<T>* b, bool ignoreNull) {
    static const std::vector<T> empty;
    if (ignoreNull) {
      if (!a) a = &empty;
      if (!b) b = &empty;
    } else if (!a || !b) {
      return !a && !b;
    }
    return *a == *b;
  }
};

}  // namespace Kestrune::Utilities
