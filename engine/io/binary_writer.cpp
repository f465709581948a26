/*
 * Turns values into the byte encoding and hands the bytes to the stream. The fixed-width integers
 * and the floating-point values meet in one little-endian helper, the floats after a bit-for-bit
 * cast to an unsigned integer. Text goes out as a 7-bit length followed by its bytes. Numbers and
 * characters are assembled in a small local array first and passed on in one Write call.
 */
#include "engine/io/binary_writer.h"

#include <bit>
#include <limits>
#include <type_traits>

namespace vorta {

template <typename T>
void BinaryWriter::WriteLittleEndian(T value) {
  using U = std::make_unsigned_t<T>;
  // Shifting the unsigned form gives the two's complement bytes whatever the byte order of the
  // machine: int16 -2 becomes 0xFFFE and is written FE FF.
  const auto v = static_cast<U>(value);
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
  stream_->Write(bytes, sizeof(T));
}

void BinaryWriter::WriteByte(uint8_t value) { stream_->Write(&value, 1); }
void BinaryWriter::WriteSByte(int8_t value) { WriteByte(static_cast<uint8_t>(value)); }
void BinaryWriter::WriteBoolean(bool value) { WriteByte(value ? 1 : 0); }
void BinaryWriter::WriteInt16(int16_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteUInt16(uint16_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteInt32(int32_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteUInt32(uint32_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteInt64(int64_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteUInt64(uint64_t value) { WriteLittleEndian(value); }
void BinaryWriter::WriteSingle(float value) { WriteLittleEndian(std::bit_cast<uint32_t>(value)); }
void BinaryWriter::WriteDouble(double value) { WriteLittleEndian(std::bit_cast<uint64_t>(value)); }

void BinaryWriter::WriteChar(char16_t value) {
  uint32_t cp = value;
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
  uint8_t bytes[3];
  size_t n = 0;
  if (cp < 0x80) {
    bytes[n++] = static_cast<uint8_t>(cp);
  } else if (cp < 0x800) {
    bytes[n++] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    bytes[n++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  } else {
    // U+20AC takes this branch and gives E2 82 AC. Three bytes are the most a 16-bit unit can
    // need.
    bytes[n++] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    bytes[n++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  }
  stream_->Write(bytes, n);
}

void BinaryWriter::Write7BitEncodedInt(int32_t value) {
  // The step through uint32_t stops sign extension: -1 becomes 0xFFFFFFFF and takes 5 bytes, where
  // widening it directly would take 10.
  Write7BitEncodedInt64(static_cast<int64_t>(static_cast<uint32_t>(value)));
}

void BinaryWriter::Write7BitEncodedInt64(int64_t value) {
  auto v = static_cast<uint64_t>(value);
  // 64 bits in groups of 7 need at most 10 bytes.
  uint8_t bytes[10];
  size_t n = 0;
  while (v >= 0x80) {
    // The cast keeps the low 8 bits, so 300 (0x12C) gives AC, then 02 after the shift.
    bytes[n++] = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  bytes[n++] = static_cast<uint8_t>(v);
  stream_->Write(bytes, n);
}

void BinaryWriter::WriteString(std::string_view value) {
  // Checked before anything is written, so a refused string leaves no stray length in the stream,
  // and the cast below cannot turn negative.
  if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw IoError("A string of more than 2^31 - 1 bytes cannot be written.");
  }
  Write7BitEncodedInt(static_cast<int32_t>(value.size()));
  stream_->Write(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

void BinaryWriter::WriteBytes(std::span<const uint8_t> bytes) {
  stream_->Write(bytes.data(), bytes.size());
}

}  // namespace vorta
