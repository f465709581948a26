/*
 * Reads raw bytes, single bytes and both text forms for the memory readers; only the text count
 * depends on the byte order, through PeekCount. Bounds are checked first and Index moves last, so
 * a read that throws leaves the position alone.
 */
#include "serializer/streams/memory_reader.h"

#include <cstring>

#include "engine/types/errors.h"
#include "serializer/streams/utf16_units.h"

namespace Kestrune::Serializer::Memory {

void BaseEndianMemoryReader::SetIsDataLittleEndian(bool) { throw vorta::NotSupportedError(""); }

int32_t BaseEndianMemoryReader::ReadBytes(std::span<uint8_t> output, int32_t offset,
                                          int32_t count) {
  if (offset < 0) throw vorta::ArgumentError("offset is negative", "offset");
  if (count < 0) throw vorta::ArgumentError("count is negative", "count");
  const int32_t n = mBuffer.GetCheckReadSize(count);
  // Seeking may leave Index beyond Size, which makes the count negative: Size 4 and Index 10 give
  // -6.
  if (n <= 0) return 0;  // at or past the end
  // Tested against the bytes really copied, not the request: count 100 with 3 bytes left fits an
  // output of 3.
  if (size_t(offset) + size_t(n) > output.size()) {
    throw vorta::ArgumentError("output too short", "output");
  }
  std::memcpy(output.data() + offset, mBuffer.At(), size_t(n));
  mBuffer.Index += n;
  return n;
}

uint8_t BaseEndianMemoryReader::ReadUInt8() {
  mBuffer.CheckRead(1);
  const uint8_t v = *mBuffer.At();
  ++mBuffer.Index;
  return v;
}

std::string BaseEndianMemoryReader::ReadString() {
  const uint16_t n = PeekCount();
  mBuffer.CheckRead(2 + 2 * int64_t(n));  // the count stays unread when the text is not all there
  std::string text;
  AppendUtf16LE(mBuffer.At() + 2, n, text, false);
  mBuffer.Index += 2 + 2 * int32_t(n);
  return text;
}

std::string BaseEndianMemoryReader::ReadString(int32_t lengthInChar) {
  if (lengthInChar <= 0) return {};
  mBuffer.CheckRead(2 * int64_t(lengthInChar));
  std::string text;
  AppendUtf16LE(mBuffer.At(), size_t(lengthInChar), text, true);
  // Cannot overflow, since the 64-bit check above kept the end within Size.
  mBuffer.Index += 2 * lengthInChar;
  return text;
}

}  // namespace Kestrune::Serializer::Memory
