#pragma once
// The byte-stream contracts every serializer reads and writes through.
//
// Wire forms are the implementation's: the memory readers and writers (memory_reader.h,
// memory_writer.h) store numbers in their own byte order and texts as UTF-16LE units; the
// adapters (binary_adapters.h) use the platform binary reader's and writer's forms. Texts
// cross this interface as UTF-8; character counts are UTF-16 units.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/errors.h"

namespace Kestrune::Serializer {

enum class SeekFlag : int32_t { Begin = 0, Current = 1, End = 2 };

using ByteBuffer = std::shared_ptr<std::vector<uint8_t>>;

class ISeeker {
 public:
  virtual ~ISeeker() = default;
  virtual bool CanSeek() const = 0;
  // The buffer operations below are supported.
  virtual bool CanSetBuffer() const = 0;
  // Moves the position; returns the new one.
  virtual int64_t Seek(int64_t offset, SeekFlag origin) = 0;
  virtual int64_t Position() const = 0;
  // Number of valid bytes.
  virtual int64_t Length() const = 0;
  virtual int32_t BufferOffset() const = 0;
  virtual void SetBufferOffset(int32_t value) = 0;
  virtual int32_t BufferSize() const = 0;
  virtual void SetBufferSize(int32_t value) = 0;
  virtual const ByteBuffer& Buffer() const = 0;
  virtual void SetBuffer(ByteBuffer value) = 0;
};

class IReader : public virtual ISeeker {
 public:
  virtual bool IsDataLittleEndian() const = 0;
  virtual void SetIsDataLittleEndian(bool value) = 0;
  // Copies up to `count` bytes into `output` at `offset`; returns how many were copied.
  virtual int32_t ReadBytes(std::span<uint8_t> output, int32_t offset, int32_t count) = 0;
  // A counted text.
  virtual std::string ReadString() = 0;
  // A fixed-length text of `lengthInChar` UTF-16 units.
  virtual std::string ReadString(int32_t lengthInChar) = 0;
  virtual int64_t ReadInt64() = 0;
  virtual int32_t ReadInt32() = 0;
  virtual int16_t ReadInt16() = 0;
  virtual int8_t ReadInt8() = 0;
  virtual uint64_t ReadUInt64() = 0;
  virtual uint32_t ReadUInt32() = 0;
  virtual uint16_t ReadUInt16() = 0;
  virtual uint8_t ReadUInt8() = 0;
  virtual bool ReadBoolean() = 0;
  virtual char16_t ReadChar() = 0;
  virtual float ReadSingle() = 0;
  virtual double ReadDouble() = 0;
};

class IWriter : public virtual ISeeker {
 public:
  virtual bool IsDataLittleEndian() const = 0;
  virtual void SetIsDataLittleEndian(bool value) = 0;
  // Writes up to `count` bytes of `input` from `offset`.
  virtual void WriteBytes(std::span<const uint8_t> input, int32_t offset, int32_t count) = 0;
  // A fixed-length text: exactly `lengthInChar` UTF-16 units, cut or zero-padded, no count.
  virtual void Write(std::string_view value, int32_t lengthInChar) = 0;
  // A counted text.
  virtual void Write(std::string_view value) = 0;
  virtual void Write(int64_t value) = 0;
  virtual void Write(int32_t value) = 0;
  virtual void Write(int16_t value) = 0;
  virtual void Write(int8_t value) = 0;
  virtual void Write(uint64_t value) = 0;
  virtual void Write(uint32_t value) = 0;
  virtual void Write(uint16_t value) = 0;
  virtual void Write(uint8_t value) = 0;
  virtual void Write(bool value) = 0;
  virtual void Write(char16_t value) = 0;
  virtual void Write(float value) = 0;
  virtual void Write(double value) = 0;

  // Texts given as C strings go to the text overloads, never to Write(bool); a null one is a
  // missing text.
  void Write(const char* value) { Write(NotNull(value)); }
  void Write(const char* value, int32_t lengthInChar) { Write(NotNull(value), lengthInChar); }
  void Write(const std::string& value) { Write(std::string_view(value)); }
  void Write(const std::string& value, int32_t lengthInChar) {
    Write(std::string_view(value), lengthInChar);
  }

 private:
  static std::string_view NotNull(const char* value) {
    if (!value) throw vorta::NullReferenceError("value");
    return value;
  }
};

// Buffer arithmetic over any seeker (raises the seeker's error when it has no buffer access).
inline int32_t BufferWriteCount(const ISeeker& seeker, int32_t offset) {
  return seeker.BufferSize() - offset;
}
inline int32_t BufferWriteCount(const ISeeker& seeker) {
  return seeker.BufferSize() - seeker.BufferOffset();
}
inline int32_t BufferReadCount(const ISeeker& seeker) {
  const ByteBuffer& buffer = seeker.Buffer();
  if (!buffer) throw vorta::NullReferenceError("Buffer");
  return static_cast<int32_t>(buffer->size()) - seeker.BufferOffset();
}
inline void ResetBuffer(ISeeker& seeker) {
  seeker.SetBufferOffset(0);
  seeker.SetBufferSize(0);
}

}  // namespace Kestrune::Serializer
