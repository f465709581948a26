#pragma once
// Little-endian binary writer over a Stream; the encoding is the one written down in
// binary_reader.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/io/stream.h"

namespace vorta {

class BinaryWriter {
 public:
  // Writes to a stream the caller keeps alive.
  explicit BinaryWriter(Stream& stream) : stream_(&stream) {}
  // Writes to a stream it owns.
  explicit BinaryWriter(std::unique_ptr<Stream> stream)
      : owned_(std::move(stream)), stream_(owned_.get()) {}

  Stream& BaseStream() const { return *stream_; }
  int64_t Position() const { return stream_->Position(); }
  int64_t Length() const { return stream_->Length(); }
  int64_t Seek(int64_t offset, SeekOrigin origin) { return stream_->Seek(offset, origin); }
  void Flush() { stream_->Flush(); }

  void WriteByte(uint8_t value);
  void WriteSByte(int8_t value);
  void WriteBoolean(bool value);
  void WriteInt16(int16_t value);
  void WriteUInt16(uint16_t value);
  void WriteInt32(int32_t value);
  void WriteUInt32(uint32_t value);
  void WriteInt64(int64_t value);
  void WriteUInt64(uint64_t value);
  void WriteSingle(float value);
  void WriteDouble(double value);
  void WriteChar(char16_t value);

  // A negative value is written as its unsigned 32-bit (or 64-bit) pattern, 5 (or 10) bytes.
  void Write7BitEncodedInt(int32_t value);
  void Write7BitEncodedInt64(int64_t value);
  // Length-prefixed UTF-8 text; the bytes are written as given.
  void WriteString(std::string_view value);
  void WriteBytes(std::span<const uint8_t> bytes);

 private:
  template <typename T>
  void WriteLittleEndian(T value);

  std::unique_ptr<Stream> owned_;
  Stream* stream_;
};

}  // namespace vorta
