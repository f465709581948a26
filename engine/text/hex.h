#pragma once
// Bytes as hexadecimal text, two digits a byte (digests, key fingerprints).
#include <cstdint>
#include <span>
#include <string>

namespace vorta::text {

enum class HexCase { Lower, Upper };

inline std::string ToHexString(std::span<const uint8_t> bytes, HexCase letters) {
  const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

}  // namespace vorta::text
