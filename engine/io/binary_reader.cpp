/*
 * Decodes little-endian numbers, UTF-8 characters, length-prefixed strings and raw blocks from a
 * stream. Read gathers partial results until the output is full or the stream ends, and
 * ReadExactly turns a short result into EndOfStreamError. ReadBytes instead returns what was
 * there. Lengths are checked against the remaining data on seekable streams and approached in
 * chunks on others, so a false length cannot force a huge allocation.
 */
#include "engine/io/binary_reader.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "engine/text/utf.h"

namespace vorta {

namespace {
constexpr size_t kUnseekableChunk = 64 * 1024;
}  // namespace

// Bytes are combined by shifting in an unsigned type, so the result does not depend on the host's
// byte order and the sign bit is set without signed shifts. The bytes 34 12 give 0x1234.
template <typename T>
T BinaryReader::ReadLittleEndian() {
  using U = std::make_unsigned_t<T>;
  uint8_t bytes[sizeof(T)];
  ReadExactly(bytes);
  U value = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
  return static_cast<T>(value);
}

// A result shorter than the output means the stream ended, never just a partial read.
size_t BinaryReader::Read(std::span<uint8_t> output) {
  size_t done = 0;
  while (done < output.size()) {
    const size_t n = stream_->Read(output.data() + done, output.size() - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

void BinaryReader::ReadExactly(std::span<uint8_t> output) {
  if (Read(output) != output.size()) throw EndOfStreamError();
}

uint8_t BinaryReader::ReadByte() {
  const int b = stream_->ReadByte();
  if (b < 0) throw EndOfStreamError();
  return static_cast<uint8_t>(b);
}

int8_t BinaryReader::ReadSByte() { return static_cast<int8_t>(ReadByte()); }
bool BinaryReader::ReadBoolean() { return ReadByte() != 0; }
int16_t BinaryReader::ReadInt16() { return ReadLittleEndian<int16_t>(); }
uint16_t BinaryReader::ReadUInt16() { return ReadLittleEndian<uint16_t>(); }
int32_t BinaryReader::ReadInt32() { return ReadLittleEndian<int32_t>(); }
uint32_t BinaryReader::ReadUInt32() { return ReadLittleEndian<uint32_t>(); }
int64_t BinaryReader::ReadInt64() { return ReadLittleEndian<int64_t>(); }
uint64_t BinaryReader::ReadUInt64() { return ReadLittleEndian<uint64_t>(); }
float BinaryReader::ReadSingle() { return std::bit_cast<float>(ReadLittleEndian<uint32_t>()); }
double BinaryReader::ReadDouble() { return std::bit_cast<double>(ReadLittleEndian<uint64_t>()); }

char16_t BinaryReader::ReadChar() {
  char bytes[4];
  bytes[0] = static_cast<char>(ReadByte());
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return lead;
  // The lead byte tells how many bytes to fetch: E2 asks for three, so E2 82 AC gives U+20AC.
  const size_t want = lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : 2);
  const size_t got = 1 + Read({reinterpret_cast<uint8_t*>(bytes) + 1, want - 1});
  size_t used = 0;
  const char32_t cp = text::DecodeUtf8({bytes, got}, used);
  if (used == got && got < want) throw EndOfStreamError();  // the stream ends inside the sequence
  // Bytes after a malformed sequence start the next character: give them back.
  if (used < got && stream_->CanSeek()) {
    // The offset is negative: with one byte used out of three read, the stream moves back by two.
    stream_->Seek(static_cast<int64_t>(used) - static_cast<int64_t>(got), SeekOrigin::Current);
  }
  // The whole sequence has been consumed by the time this is thrown.
  if (cp > 0xFFFF) {
    throw InvalidDataError(
        "A character outside the Basic Multilingual Plane does not fit one char.");
  }
  return static_cast<char16_t>(cp);
}

// An unsigned value of U in 7-bit groups; the last possible byte may hold only the bits left.
template <typename U>
U BinaryReader::Read7BitEncoded() {
  constexpr int kBits = 8 * sizeof(U);
  // The shift of the last possible byte: 28 for 32 bits, 63 for 64 bits.
  constexpr int kLastShift = (kBits - 1) / 7 * 7;
  U result = 0;
  for (int shift = 0; shift < kLastShift; shift += 7) {
    const uint8_t b = ReadByte();
    result |= static_cast<U>(static_cast<U>(b & 0x7F) << shift);
    // A clear high bit marks the final byte. AC 02 gives 44 + (2 << 7) = 300.
    if (b < 0x80) return result;
  }
  const uint8_t last = ReadByte();
  // At 32 bits four bits are left, so 16 or more is refused; at 64 bits one is left, so 2 or more
  // is. This also refuses a last byte that still asks for another.
  if (last >= (1u << (kBits - kLastShift))) {
    throw InvalidDataError("Too many bytes in what should have been a 7-bit encoded integer.");
  }
  return static_cast<U>(result | static_cast<U>(static_cast<U>(last) << kLastShift));
}

int32_t BinaryReader::Read7BitEncodedInt() {
  return static_cast<int32_t>(Read7BitEncoded<uint32_t>());
}
int64_t BinaryReader::Read7BitEncodedInt64() {
  return static_cast<int64_t>(Read7BitEncoded<uint64_t>());
}

std::string BinaryReader::ReadString() {
  std::string raw = ReadStringBytes();
  // Valid text is returned unchanged. Callers that need the exact bytes use ReadStringBytes.
  if (text::IsValidUtf8(raw)) return raw;
  return text::SanitizeUtf8(raw);
}

std::string BinaryReader::ReadStringBytes() {
  const int32_t length = Read7BitEncodedInt();
  // The prefix counts bytes, not characters, and a five-byte prefix can decode to a negative
  // number.
  if (length < 0) throw InvalidDataError("Invalid string length " + std::to_string(length) + ".");
  const auto n = static_cast<size_t>(length);
  std::string out;
  if (n == 0) return out;
  if (stream_->CanSeek()) {
    // Refuse a length beyond the data before allocating for it.
    if (static_cast<int64_t>(n) > stream_->Remaining()) throw EndOfStreamError();
    out.resize(n);
    ReadExactly({reinterpret_cast<uint8_t*>(out.data()), n});
    return out;
  }
  // Without a known length, grow in bounded steps so a false length costs at most one step.
  while (out.size() < n) {
    const size_t old = out.size();
    const size_t step = std::min(n - old, kUnseekableChunk);
    out.resize(old + step);
    // Throws if the stream ends early, so a partial string is never returned.
    ReadExactly({reinterpret_cast<uint8_t*>(out.data()) + old, step});
  }
  return out;
}

std::vector<uint8_t> BinaryReader::ReadBytes(size_t count) {
  std::vector<uint8_t> out;
  if (count == 0) return out;
  if (stream_->CanSeek()) {
    // A count beyond the data is cut to what remains, and the next line trims again if fewer bytes
    // arrive.
    out.resize(std::min<uint64_t>(count, static_cast<uint64_t>(stream_->Remaining())));
    out.resize(Read(out));
    return out;
  }
  while (out.size() < count) {
    const size_t old = out.size();
    out.resize(old + std::min(count - old, kUnseekableChunk));
    const size_t n = Read({out.data() + old, out.size() - old});
    out.resize(old + n);
    // The stream has ended. Without this the loop would never finish when fewer than count bytes
    // exist.
    if (n == 0) break;
  }
  return out;
}

}  // namespace vorta
