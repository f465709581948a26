#pragma once
// The version block at the start of every package file: 64 bytes naming the package format.
//
// Plain layout, offsets in bytes:
//   0 ..    the version text as a length-prefixed string: its UTF-8 byte count as a 7-bit
//           integer (7 bits per byte, lowest group first, the high bit set on every byte but
//           the last), then the UTF-8 bytes. Prefix and text fit in the first 56 bytes, so a
//           text has at most 55 bytes.
//   .. 63   zero filler.
// Stored form: the 64 plain bytes enciphered with DES in CBC mode, eight 8-byte blocks, no
// padding, under an 8-byte key and IV. DES here keeps the format of existing package files;
// it protects nothing.
//
// Reading is strict: a block shorter than 64 bytes, a prefix that runs past byte 56 or a
// malformed prefix reads as no version, never as stale bytes. No shared state: any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/io/stream.h"

namespace artifact::bundles {

class VersionBlock {
 public:
  static constexpr size_t kSize = 64;
  static constexpr size_t kTextArea = 56;

  // Key and IV of 8 bytes each; vorta::ArgumentError otherwise.
  VersionBlock(std::span<const uint8_t> key, std::span<const uint8_t> iv);
  // From the Base64 texts of 8 bytes that the build settings hold; vorta::ArgumentError when
  // either is not one.
  static VersionBlock FromBase64(std::string_view key, std::string_view iv);

  // The stored block for a text; vorta::ArgumentError when the text does not fit (56 bytes or
  // more). The plain block starts zeroed, so nothing of an earlier block can leak in.
  std::array<uint8_t, kSize> Encode(std::string_view text) const;
  // The text of a stored block; nothing when the block is not exactly 64 bytes or its prefix is
  // malformed or runs past the text area. Invalid UTF-8 reads as U+FFFD.
  std::optional<std::string> Decode(std::span<const uint8_t> block) const;

  // Encode, written at the stream's position. Stream errors raise (vorta::IoError).
  void Write(vorta::Stream& stream, std::string_view text) const;
  // Reads up to 64 bytes at the stream's position and decodes them; fewer than 64 bytes left
  // read as nothing. Stream errors raise (vorta::IoError).
  std::optional<std::string> Read(vorta::Stream& stream) const;

 private:
  std::array<uint8_t, 8> key_{};
  std::array<uint8_t, 8> iv_{};
};

}  // namespace artifact::bundles
