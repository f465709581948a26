#pragma once
// Position and buffer access shared by the memory readers and writers.
#include "serializer/streams/byte_array.h"
#include "serializer/streams/seeker.h"

namespace Kestrune::Serializer::Memory {

class MemorySeeker : public virtual ISeeker {
 public:
  bool CanSeek() const override { return true; }
  bool CanSetBuffer() const override { return true; }
  // The offset is cut to 32 bits; a result below 0 becomes 0, and there is no upper bound; an
  // unknown origin leaves the position as it is.
  int64_t Seek(int64_t offset, SeekFlag origin) override;
  int64_t Position() const override { return mBuffer.Index; }
  int64_t Length() const override { return mBuffer.Size; }
  int32_t BufferOffset() const override { return mBuffer.Index; }
  // Clamped to 0 .. the current position: it can only move the position back.
  void SetBufferOffset(int32_t value) override;
  int32_t BufferSize() const override { return mBuffer.Size; }
  // Clamped to 0 .. the capacity; null-reference error without an array.
  void SetBufferSize(int32_t value) override;
  const ByteBuffer& Buffer() const override { return mBuffer.Data; }
  // Keeps the position; clamps the valid length to the new array.
  void SetBuffer(ByteBuffer value) override;

 protected:
  // A positive length allocates that many zero bytes; otherwise no array is set yet.
  MemorySeeker(bool littleEndian, int32_t bufferLength);

  ByteArray mBuffer;
  bool mIsDataLittleEndian;
};

}  // namespace Kestrune::Serializer::Memory
