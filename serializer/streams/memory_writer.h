#pragma once
// Writers over one fixed byte array, in three byte orders; the layout is the one written down
// in memory_reader.h. The array never grows: a write that does not fit raises
// OverflowError("Write") and writes nothing; without an array every write raises
// NullReferenceError. A write past the valid length moves it; a write after seeking back
// overwrites in place.
#include "serializer/streams/byte_order.h"
#include "serializer/streams/memory_seeker.h"

namespace Kestrune::Serializer::Memory {

class BaseEndianMemoryWriter : public IWriter, public MemorySeeker {
 public:
  using IWriter::Write;

  bool IsDataLittleEndian() const override { return mIsDataLittleEndian; }
  void SetIsDataLittleEndian(bool value) override;  // not supported

  // Nothing for count <= 0; otherwise min(count, bytes of input after offset). An offset
  // outside the input is an ArgumentError.
  void WriteBytes(std::span<const uint8_t> input, int32_t offset, int32_t count) override;
  // A negative length is an ArgumentError; 0 writes nothing.
  void Write(std::string_view value, int32_t lengthInChar) override;
  // A text of 65,536 units or more does not fit the count: ArgumentError, nothing written.
  void Write(std::string_view value) override;
  void Write(int8_t value) override { Write(static_cast<uint8_t>(value)); }
  void Write(uint64_t value) override { Write(static_cast<int64_t>(value)); }
  void Write(uint32_t value) override { Write(static_cast<int32_t>(value)); }
  void Write(uint16_t value) override { Write(static_cast<int16_t>(value)); }
  void Write(uint8_t value) override;
  void Write(bool value) override { Write(static_cast<uint8_t>(value ? 1 : 0)); }
  void Write(char16_t value) override { Write(static_cast<int16_t>(value)); }
  void Write(float value) override { Write(std::bit_cast<int32_t>(value)); }
  void Write(double value) override { Write(std::bit_cast<int64_t>(value)); }

  virtual bool GetIsDataLittleEndian() const = 0;

 protected:
  using MemorySeeker::MemorySeeker;
};

template <ByteOrder O>
class EndianMemoryWriter final : public BaseEndianMemoryWriter {
 public:
  using BaseEndianMemoryWriter::Write;

  EndianMemoryWriter() : EndianMemoryWriter(0) {}
  explicit EndianMemoryWriter(int32_t bufferLength)
      : BaseEndianMemoryWriter(IsLittle(O), bufferLength) {}

  bool GetIsDataLittleEndian() const override { return IsLittle(O); }
  void Write(int64_t value) override { Put(value); }
  void Write(int32_t value) override { Put(value); }
  void Write(int16_t value) override { Put(value); }

 private:
  template <class T>
  void Put(T value) {
    mBuffer.CheckWrite(sizeof(T));
    Store<O, T>(mBuffer.At(), value);
    mBuffer.Move(int32_t(sizeof(T)));
  }
};

using BigEndianMemoryWriter = EndianMemoryWriter<ByteOrder::Big>;
using LittleEndianMemoryWriter = EndianMemoryWriter<ByteOrder::Little>;
using SameEndianMemoryWriter = EndianMemoryWriter<ByteOrder::Native>;

}  // namespace Kestrune::Serializer::Memory
