/*
 * Writes raw bytes, single bytes and both text forms for the memory writers. The whole size is
 * checked before the first byte is stored, and Move then advances the position and raises the
 * valid length if it was passed.
 */
#include "serializer/streams/memory_writer.h"

#include <algorithm>
#include <cstring>

#include "engine/types/errors.h"
#include "serializer/streams/utf16_units.h"

namespace Kestrune::Serializer::Memory {

void BaseEndianMemoryWriter::SetIsDataLittleEndian(bool) { throw vorta::NotSupportedError(""); }

void BaseEndianMemoryWriter::WriteBytes(std::span<const uint8_t> input, int32_t offset,
                                        int32_t count) {
  if (count <= 0) return;
  if (offset < 0 || size_t(offset) > input.size()) {
    throw vorta::ArgumentError("offset outside the input", "offset");
  }
  const int32_t n = int32_t(std::min<size_t>(size_t(count), input.size() - size_t(offset)));
  // Runs even when n is 0, so a missing array still raises an error.
  mBuffer.CheckWrite(n);
  if (n > 0) std::memcpy(mBuffer.At(), input.data() + offset, size_t(n));
  mBuffer.Move(n);
}

void BaseEndianMemoryWriter::Write(uint8_t value) {
  mBuffer.CheckWrite(1);
  *mBuffer.At() = value;
  mBuffer.MoveOneByte();
}

void BaseEndianMemoryWriter::Write(std::string_view value, int32_t lengthInChar) {
  if (lengthInChar < 0) throw vorta::ArgumentError("lengthInChar is negative", "lengthInChar");
  if (lengthInChar == 0) return;
  const int64_t bytes = 2 * int64_t(lengthInChar);
  mBuffer.CheckWrite(bytes);
  uint8_t* out = mBuffer.At();
  const size_t units = StoreUtf16LE(value, out, size_t(lengthInChar));
  // Pads the rest with zeros: "ab" in 4 units stores 4 bytes, then clears 4.
  std::memset(out + 2 * units, 0, size_t(bytes) - 2 * units);
  mBuffer.Move(int32_t(bytes));
}

void BaseEndianMemoryWriter::Write(std::string_view value) {
  const size_t units = Utf16UnitCount(value);
  if (units > 0xFFFF) throw vorta::ArgumentError("text longer than 65535 units", "value");
  // Count and text are checked together, so a text that does not fit leaves no lone count behind.
  mBuffer.CheckWrite(2 + 2 * int64_t(units));
  // Goes through the derived class for its byte order. 40000 units turn negative here but keep
  // their 16 bits, which PeekCount reads as unsigned.
  Write(static_cast<int16_t>(units));
  // At() must be taken after the count is written, because that write moved Index by 2.
  StoreUtf16LE(value, mBuffer.At(), units);
  mBuffer.Move(int32_t(2 * units));
}

}  // namespace Kestrune::Serializer::Memory
