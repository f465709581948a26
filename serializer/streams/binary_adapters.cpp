/*
 * Adapts the engine's binary reader and writer to the serializer's own stream types. Byte ranges
 * are checked and passed on, while fixed-length text is converted between UTF-8 and zero-padded
 * UTF-16 in a scratch buffer that is reused between calls. Reader and writer have to agree on the
 * field width, since the width itself is not stored with the text.
 */
#include "serializer/streams/binary_adapters.h"

#include <cstring>
#include <limits>

#include "engine/types/errors.h"
#include "engine/text/utf.h"
#include "serializer/streams/utf16_units.h"

namespace Kestrune::Serializer::IO {

namespace {

[[noreturn]] void NoBuffer() { throw vorta::NotSupportedError(""); }

// Bytes of a fixed-length text, refused before anything is allocated when they do not fit.
int32_t FixedTextBytes(int32_t lengthInChar) {
  // The limit keeps the doubling within int32_t: 1073741823 units give 2147483646 bytes, and one
  // more would overflow.
  if (lengthInChar > std::numeric_limits<int32_t>::max() / 2) {
    throw vorta::ArgumentError("lengthInChar too large", "lengthInChar");
  }
  return 2 * lengthInChar;
}

void CheckRange(size_t size, int32_t offset, int32_t count, const char* param) {
  // Negative values are ruled out before the casts, and the sum is taken in size_t, so two large
  // int32_t values cannot wrap around and pass.
  if (offset < 0 || count < 0 || size_t(offset) + size_t(count) > size) {
    throw vorta::ArgumentError("range outside the array", param);
  }
}

}  // namespace

int64_t StreamAdapterSeeker::Seek(int64_t offset, SeekFlag origin) {
  const auto value = static_cast<int32_t>(origin);
  if (value < 0 || value > 2) throw vorta::ArgumentError("unknown seek origin", "origin");
  return mStream->Seek(offset, static_cast<vorta::SeekOrigin>(value));
}

int32_t StreamAdapterSeeker::BufferOffset() const { NoBuffer(); }
void StreamAdapterSeeker::SetBufferOffset(int32_t) { NoBuffer(); }
int32_t StreamAdapterSeeker::BufferSize() const { NoBuffer(); }
void StreamAdapterSeeker::SetBufferSize(int32_t) { NoBuffer(); }
const ByteBuffer& StreamAdapterSeeker::Buffer() const { NoBuffer(); }
void StreamAdapterSeeker::SetBuffer(ByteBuffer) { NoBuffer(); }

void StreamAdapterSeeker::EnsureBufferCapacity(int32_t len) {
  // The size doubles until it fits, so 24 bytes in an empty buffer lead to 32. The old content is
  // not copied, so callers must fill the buffer after this call.
  if (len <= 0 || mBuffer.size() >= size_t(len)) return;
  size_t size = mBuffer.empty() ? 1 : mBuffer.size();
  while (size < size_t(len)) size *= 2;
  mBuffer = std::vector<uint8_t>(size);
}

void BinaryReader::SetIsDataLittleEndian(bool) {
  throw vorta::InvalidOperationError("vorta::BinaryReader is always LittleEndian.");
}

int32_t BinaryReader::ReadBytes(std::span<uint8_t> output, int32_t offset, int32_t count) {
  CheckRange(output.size(), offset, count, "output");
  return int32_t(mReader->Read(output.subspan(size_t(offset), size_t(count))));
}

std::string BinaryReader::ReadString(int32_t lengthInChar) {
  if (lengthInChar <= 0) return {};
  const int32_t bytes = FixedTextBytes(lengthInChar);
  // A length larger than the rest of the stream is refused before the buffer grows to match it.
  if (bytes > mStream->Remaining()) throw vorta::EndOfStreamError();
  EnsureBufferCapacity(bytes);
  mReader->ReadExactly(std::span<uint8_t>(mBuffer.data(), size_t(bytes)));
  size_t units = 0;
  // Text ends at the first zero unit or at the full width, so "AB" in a field of 12 stops at 2.
  // All 24 bytes have been consumed by then, which leaves the stream at the next value.
  while (units < size_t(lengthInChar) && (mBuffer[2 * units] | mBuffer[2 * units + 1]) != 0) {
    ++units;
  }
  std::string text;
  AppendUtf16LE(mBuffer.data(), units, text, false);
  return text;
}

void BinaryWriter::SetIsDataLittleEndian(bool) {
  throw vorta::InvalidOperationError("vorta::BinaryWriter is always LittleEndian.");
}

void BinaryWriter::WriteBytes(std::span<const uint8_t> input, int32_t offset, int32_t count) {
  CheckRange(input.size(), offset, count, "input");
  mWriter->WriteBytes(input.subspan(size_t(offset), size_t(count)));
}

void BinaryWriter::Write(std::string_view value, int32_t lengthInChar) {
  if (lengthInChar <= 0) return;
  const int32_t bytes = FixedTextBytes(lengthInChar);
  EnsureBufferCapacity(bytes);
  const size_t units = StoreUtf16LE(value, mBuffer.data(), size_t(lengthInChar));
  // The buffer may still hold bytes of an earlier text, so the unused tail is cleared: "AB" in 12
  // units leaves 20 bytes to zero.
  std::memset(mBuffer.data() + 2 * units, 0, size_t(bytes) - 2 * units);
  mWriter->WriteBytes(std::span<const uint8_t>(mBuffer.data(), size_t(bytes)));
}

void BinaryWriter::Write(std::string_view value) {
  if (vorta::text::IsValidUtf8(value)) {
    mWriter->WriteString(value);
  } else {
    mWriter->WriteString(vorta::text::SanitizeUtf8(value));
  }
}

}  // namespace Kestrune::Serializer::IO
