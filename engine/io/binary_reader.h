#pragma once
// Little-endian binary reader over a Stream.
//
// Encoding (shared with BinaryWriter):
//   integers   two's complement, little-endian, of the type's width; 8-bit values are one byte
//   float      IEEE 754 binary32, little-endian;  double: binary64, little-endian
//   bool       one byte, 0 false, any other value true (the writer writes 1)
//   char       one UTF-16 code unit as its UTF-8 form (1 to 3 bytes); a surrogate unit is
//              written as U+FFFD
//   7-bit int  an unsigned value in 7-bit groups, lowest group first, the high bit set on
//              every byte but the last; an int32 takes at most 5 bytes, an int64 at most 10
//   string     the UTF-8 byte count as a 7-bit int, then the UTF-8 bytes (no terminator);
//              the empty text is the single byte 00
//
// Every read is bounded by what the stream still holds: a fixed-width read or a string whose
// bytes are not all there raises EndOfStreamError, and a string length is checked against the
// remaining bytes before anything is allocated. ReadBytes and Read return short at the end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/io/stream.h"

namespace vorta {

class BinaryReader {
 public:
  // Reads from a stream the caller keeps alive.
  explicit BinaryReader(Stream& stream) : stream_(&stream) {}
  // Reads from a stream it owns.
  explicit BinaryReader(std::unique_ptr<Stream> stream)
      : owned_(std::move(stream)), stream_(owned_.get()) {}

  Stream& BaseStream() const { return *stream_; }
  int64_t Position() const { return stream_->Position(); }
  int64_t Length() const { return stream_->Length(); }
  int64_t Seek(int64_t offset, SeekOrigin origin) { return stream_->Seek(offset, origin); }

  uint8_t ReadByte();
  int8_t ReadSByte();
  bool ReadBoolean();
  int16_t ReadInt16();
  uint16_t ReadUInt16();
  int32_t ReadInt32();
  uint32_t ReadUInt32();
  int64_t ReadInt64();
  uint64_t ReadUInt64();
  float ReadSingle();
  double ReadDouble();
  // One character in UTF-8. A malformed sequence reads as U+FFFD (its first byte consumed);
  // a 4-byte sequence (a character outside the BMP) does not fit one unit and is an error.
  char16_t ReadChar();

  int32_t Read7BitEncodedInt();
  int64_t Read7BitEncodedInt64();
  // Length-prefixed UTF-8 text; invalid UTF-8 is replaced by U+FFFD.
  std::string ReadString();

  // Up to `count` bytes; fewer at the end of the stream.
  std::vector<uint8_t> ReadBytes(size_t count);
  // Up to `output.size()` bytes into `output`; returns how many were read.
  size_t Read(std::span<uint8_t> output);
  // Exactly `output.size()` bytes, or EndOfStreamError.
  void ReadExactly(std::span<uint8_t> output);

 private:
  template <typename T>
  T ReadLittleEndian();
  template <typename U>
  U Read7BitEncoded();
  std::string ReadStringBytes();

  std::unique_ptr<Stream> owned_;
  Stream* stream_;
};

}  // namespace vorta
