#pragma once
// The stream contracts over the engine's binary reader and writer (engine/io), and so over any
// seekable engine stream. Always little-endian; the buffer operations are not supported.
//
// Forms (those of engine/io/binary_reader.h, plus the fixed-length text of this adapter):
//   numbers        little-endian, of the type's width; bool one byte, any non-zero is true
//   counted text   UTF-8 byte count as a 7-bit varint (127 -> 7F, 128 -> 80 01), then the
//                  UTF-8 bytes; the empty text is the single byte 00
//   char           one character in UTF-8 (1 to 3 bytes)
//   fixed text     exactly 2n bytes of UTF-16LE units, zero-padded, no count; the reader
//                  stops at the first U+0000 unit
// Texts written are valid UTF-8 (invalid input becomes U+FFFD); errors of the engine's reader,
// writer and stream (end of stream, bad data, closed stream) pass through unchanged.
#include <vector>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "serializer/streams/seeker.h"

namespace Kestrune::Serializer::IO {

// Seeking on the stream underneath and the refused buffer operations.
class StreamAdapterSeeker : public virtual ISeeker {
 public:
  bool CanSeek() const override { return true; }
  bool CanSetBuffer() const override { return false; }
  // Origins 0-2 map to the stream's begin, current and end; others are an ArgumentError.
  int64_t Seek(int64_t offset, SeekFlag origin) override;
  int64_t Position() const override { return mStream->Position(); }
  int64_t Length() const override { return mStream->Length(); }
  int32_t BufferOffset() const override;
  void SetBufferOffset(int32_t value) override;
  int32_t BufferSize() const override;
  void SetBufferSize(int32_t value) override;
  const ByteBuffer& Buffer() const override;
  void SetBuffer(ByteBuffer value) override;

  // Grows the fixed-length text scratch by doubling to at least `len` bytes (old content is
  // not kept); it never shrinks.
  void EnsureBufferCapacity(int32_t len);
  size_t ScratchLength() const { return mBuffer.size(); }

 protected:
  explicit StreamAdapterSeeker(vorta::Stream& stream) : mStream(&stream), mBuffer(1024) {}

  vorta::Stream* mStream;
  std::vector<uint8_t> mBuffer;
};

class BinaryReader final : public IReader, public StreamAdapterSeeker {
 public:
  // Keeps `reader` and its stream (both owned by the caller) for its whole life.
  explicit BinaryReader(vorta::BinaryReader& reader)
      : StreamAdapterSeeker(reader.BaseStream()), mReader(&reader) {}

  bool IsDataLittleEndian() const override { return true; }
  void SetIsDataLittleEndian(bool value) override;  // invalid operation

  // Up to `count` bytes; fewer at the end of the stream. A negative offset or count, or a
  // range outside `output`, is an ArgumentError.
  int32_t ReadBytes(std::span<uint8_t> output, int32_t offset, int32_t count) override;
  std::string ReadString() override { return mReader->ReadString(); }
  // 2n bytes, or EndOfStreamError (nothing read) when the stream holds fewer.
  std::string ReadString(int32_t lengthInChar) override;
  int64_t ReadInt64() override { return mReader->ReadInt64(); }
  int32_t ReadInt32() override { return mReader->ReadInt32(); }
  int16_t ReadInt16() override { return mReader->ReadInt16(); }
  int8_t ReadInt8() override { return mReader->ReadSByte(); }
  uint64_t ReadUInt64() override { return mReader->ReadUInt64(); }
  uint32_t ReadUInt32() override { return mReader->ReadUInt32(); }
  uint16_t ReadUInt16() override { return mReader->ReadUInt16(); }
  uint8_t ReadUInt8() override { return mReader->ReadByte(); }
  bool ReadBoolean() override { return mReader->ReadBoolean(); }
  char16_t ReadChar() override { return mReader->ReadChar(); }
  float ReadSingle() override { return mReader->ReadSingle(); }
  double ReadDouble() override { return mReader->ReadDouble(); }

 private:
  vorta::BinaryReader* mReader;
};

class BinaryWriter final : public IWriter, public StreamAdapterSeeker {
 public:
  using IWriter::Write;

  // Keeps `writer` and its stream (both owned by the caller) for its whole life.
  explicit BinaryWriter(vorta::BinaryWriter& writer)
      : StreamAdapterSeeker(writer.BaseStream()), mWriter(&writer) {}

  bool IsDataLittleEndian() const override { return true; }
  void SetIsDataLittleEndian(bool value) override;  // invalid operation

  // Exactly `count` bytes of `input` from `offset`; a range outside it is an ArgumentError.
  void WriteBytes(std::span<const uint8_t> input, int32_t offset, int32_t count) override;
  // Nothing for lengthInChar <= 0; a length whose bytes overflow 32 bits is an ArgumentError.
  void Write(std::string_view value, int32_t lengthInChar) override;
  void Write(std::string_view value) override;
  void Write(int64_t value) override { mWriter->WriteInt64(value); }
  void Write(int32_t value) override { mWriter->WriteInt32(value); }
  void Write(int16_t value) override { mWriter->WriteInt16(value); }
  void Write(int8_t value) override { mWriter->WriteSByte(value); }
  void Write(uint64_t value) override { mWriter->WriteUInt64(value); }
  void Write(uint32_t value) override { mWriter->WriteUInt32(value); }
  void Write(uint16_t value) override { mWriter->WriteUInt16(value); }
  void Write(uint8_t value) override { mWriter->WriteByte(value); }
  void Write(bool value) override { mWriter->WriteBoolean(value); }
  // A surrogate unit, which has no UTF-8 form alone, is written as U+FFFD.
  void Write(char16_t value) override { mWriter->WriteChar(value); }
  void Write(float value) override { mWriter->WriteSingle(value); }
  void Write(double value) override { mWriter->WriteDouble(value); }

 private:
  vorta::BinaryWriter* mWriter;
};

}  // namespace Kestrune::Serializer::IO
