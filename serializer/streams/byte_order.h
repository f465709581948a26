/*
 * Moves integers between memory and a byte order fixed at compile time. Load and Store copy
 * through memcpy, so the pointer need not be aligned, and they call ByteSwap only when IsLittle
 * shows that the chosen order differs from the machine's. Neither checks bounds: the caller must
 * have sizeof(T) bytes at the pointer.
 */
#pragma once
// Fixed-width loads and stores in a chosen byte order.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Kestrune::Serializer::Memory {

enum class ByteOrder { Big, Little, Native };

constexpr bool IsLittle(ByteOrder order) {
  return order == ByteOrder::Little ||
         (order == ByteOrder::Native && std::endian::native == std::endian::little);
}

template <class T>
T ByteSwap(T v) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  if constexpr (sizeof(T) == 2) return T(__builtin_bswap16(U(v)));
  if constexpr (sizeof(T) == 4) return T(__builtin_bswap32(U(v)));
  if constexpr (sizeof(T) == 8) return T(__builtin_bswap64(U(v)));
}

template <ByteOrder O, class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  // Big over bytes 00 01 on a little-endian machine: memcpy gives 0x0100, the swap 1.
  if constexpr (IsLittle(O) != (std::endian::native == std::endian::little)) v = ByteSwap(v);
  return v;
}

template <ByteOrder O, class T>
void Store(uint8_t* p, T v) {
  if constexpr (IsLittle(O) != (std::endian::native == std::endian::little)) v = ByteSwap(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace Kestrune::Serializer::Memory
