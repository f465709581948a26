/*
 * Keeps position, valid length and storage consistent for the memory readers and writers. Seeking
 * may pass the valid length, and the bounds checks of a later read or write deal with that.
 */
#include "serializer/streams/memory_seeker.h"

#include <algorithm>
#include <limits>

#include "serializer/util/math_util.h"

namespace Kestrune::Serializer::Memory {

using Kestrune::Utilities::MathUtil;

MemorySeeker::MemorySeeker(bool littleEndian, int32_t bufferLength)
    : mIsDataLittleEndian(littleEndian) {
  if (bufferLength > 0) mBuffer.Data = std::make_shared<std::vector<uint8_t>>(size_t(bufferLength));
}

int64_t MemorySeeker::Seek(int64_t offset, SeekFlag origin) {
  // Only the low 32 bits count: 0x100000005 becomes 5.
  const int64_t off = static_cast<int32_t>(offset);
  int64_t index = mBuffer.Index;
  switch (origin) {
    case SeekFlag::Begin: index = off; break;
    case SeekFlag::Current: index += off; break;
    // Relative to the valid length, not the capacity: Size 10 with offset -4 gives 6.
    case SeekFlag::End: index = int64_t(mBuffer.Size) + off; break;
    default: break;
  }
  mBuffer.Index = int32_t(std::clamp<int64_t>(index, 0, std::numeric_limits<int32_t>::max()));
  return mBuffer.Index;
}

void MemorySeeker::SetBufferOffset(int32_t value) {
  // From position 8, a value of 20 stays at 8 and 3 moves back to 3.
  mBuffer.Index = MathUtil::Clamp(value, 0, mBuffer.Index);
}

void MemorySeeker::SetBufferSize(int32_t value) {
  if (!mBuffer.Data) throw vorta::NullReferenceError("Buffer");
  mBuffer.Size = MathUtil::Clamp(value, 0, mBuffer.Capacity());
}

void MemorySeeker::SetBuffer(ByteBuffer value) {
  mBuffer.Data = std::move(value);
  // A null array has capacity 0, so the valid length becomes 0 too.
  mBuffer.Size = MathUtil::Clamp(mBuffer.Size, 0, mBuffer.Capacity());
  if (mBuffer.Index < 0) mBuffer.Index = 0;
}

}  // namespace Kestrune::Serializer::Memory
