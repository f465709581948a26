#pragma once
// Readers over one fixed byte array, in three byte orders.
//
// Layout read (the memory writers write the same):
//   8-bit values, bool   1 byte (bool: any non-zero byte is true)
//   16/32/64-bit values  the class's byte order: big-endian (most significant byte first),
//                        little-endian, or the machine's own (little-endian here)
//   char                 one UTF-16 unit as a 16-bit value
//   float, double        their bits as a 32- or 64-bit value
//   counted text         16-bit unit count n (unsigned, in the class's byte order), then n
//                        UTF-16LE units: "A" is 00 01 41 00 big-endian, 01 00 41 00 little-endian
//   fixed text of n      2n bytes of UTF-16LE units, zero-padded; every U+0000 is dropped on read
//
// Every read checks its bytes before touching anything: too few valid bytes raise
// OverflowError("Read") and leave the position as it was.
#include "serializer/streams/byte_order.h"
#include "serializer/streams/memory_seeker.h"

namespace Kestrune::Serializer::Memory {

class BaseEndianMemoryReader : public IReader, public MemorySeeker {
 public:
  bool IsDataLittleEndian() const override { return mIsDataLittleEndian; }
  void SetIsDataLittleEndian(bool value) override;  // not supported

  // Copies min(count, bytes left) bytes; returns that count, 0 when nothing is left. A
  // negative offset or count, or an output too short for the bytes, is an ArgumentError.
  int32_t ReadBytes(std::span<uint8_t> output, int32_t offset, int32_t count) override;
  std::string ReadString() override;
  std::string ReadString(int32_t lengthInChar) override;
  int8_t ReadInt8() override { return static_cast<int8_t>(ReadUInt8()); }
  uint64_t ReadUInt64() override { return static_cast<uint64_t>(ReadInt64()); }
  uint32_t ReadUInt32() override { return static_cast<uint32_t>(ReadInt32()); }
  uint16_t ReadUInt16() override { return static_cast<uint16_t>(ReadInt16()); }
  uint8_t ReadUInt8() override;
  bool ReadBoolean() override { return ReadUInt8() != 0; }
  char16_t ReadChar() override { return static_cast<char16_t>(ReadInt16()); }
  float ReadSingle() override { return std::bit_cast<float>(ReadInt32()); }
  double ReadDouble() override { return std::bit_cast<double>(ReadInt64()); }

  virtual bool GetIsDataLittleEndian() const = 0;

 protected:
  using MemorySeeker::MemorySeeker;
  // The 16-bit count at the position, without moving.
  virtual uint16_t PeekCount() const = 0;
};

template <ByteOrder O>
class EndianMemoryReader final : public BaseEndianMemoryReader {
 public:
  EndianMemoryReader() : EndianMemoryReader(0) {}
  explicit EndianMemoryReader(int32_t bufferLength)
      : BaseEndianMemoryReader(IsLittle(O), bufferLength) {}

  bool GetIsDataLittleEndian() const override { return IsLittle(O); }
  int16_t ReadInt16() override { return Next<int16_t>(); }
  int32_t ReadInt32() override { return Next<int32_t>(); }
  int64_t ReadInt64() override { return Next<int64_t>(); }

 private:
  template <class T>
  T Next() {
    mBuffer.CheckRead(sizeof(T));
    T v = Load<O, T>(mBuffer.At());
    mBuffer.Index += int32_t(sizeof(T));
    return v;
  }
  uint16_t PeekCount() const override {
    mBuffer.CheckRead(2);
    return Load<O, uint16_t>(mBuffer.At());
  }
};

using BigEndianMemoryReader = EndianMemoryReader<ByteOrder::Big>;
using LittleEndianMemoryReader = EndianMemoryReader<ByteOrder::Little>;
using SameEndianMemoryReader = EndianMemoryReader<ByteOrder::Native>;

}  // namespace Kestrune::Serializer::Memory
