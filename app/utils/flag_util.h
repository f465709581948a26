#pragma once
// Bit tests and updates on flag words of the client's three flag widths.
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace Kestrune::Utilities {

template <typename T>
concept FlagWord =
    std::same_as<T, int32_t> || std::same_as<T, uint16_t> || std::same_as<T, uint8_t>;

class FlagUtil {
 public:
  // True when any bit of flag is set in bits.
  template <FlagWord T>
  static constexpr bool GetBit(T bits, std::type_identity_t<T> flag) {
    return (bits & flag) != 0;
  }

  // bits with the bits of flag set (value) or cleared, in the operand's width.
  template <FlagWord T>
  static constexpr T SetBit(T bits, std::type_identity_t<T> flag, bool value) {
    return static_cast<T>(value ? (bits | flag) : (bits & ~flag));
  }
};

}  // namespace Kestrune::Utilities
