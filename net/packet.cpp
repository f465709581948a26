/*
 * A packet is a growable byte buffer with separate read and write positions: writers append at
 * writeIndex, readers advance readIndex towards it. The storage grows with a margin, so writeIndex
 * and not data.size() marks the end of the content. Writers that put a count before a text check
 * the whole size first, so a refused text leaves no stray count behind. Text is converted by a
 * TextEncoding, or stored as UTF-16 units by Write and the ReadString without arguments.
 */
#include "net/packet.h"

#include <algorithm>
#include <limits>

#include "app/crypto/cipher.h"
#include "app/debug_log/d.h"
#include "engine/text/utf.h"
#include "engine/types/errors.h"

namespace artifact::net {

std::string TextEncoding::Encode(std::string_view text) const {
  if (form_ == Form::Utf8) return vorta::text::SanitizeUtf8(text);
  const std::u16string units = vorta::text::Utf8ToUtf16(text);
  // One output byte for each UTF-16 unit, preset to '?': an accented letter gives one '?', a
  // character outside the basic plane gives two.
  std::string out(units.size(), '?');
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] < 0x80) out[i] = char(units[i]);
  }
  return out;
}

std::string TextEncoding::Decode(std::string_view bytes) const {
  if (form_ == Form::Utf8) return vorta::text::SanitizeUtf8(bytes);
  std::string out(bytes);
  for (char& c : out) {
    if (uint8_t(c) >= 0x80) c = '?';
  }
  return out;
}

}  // namespace artifact::net

using artifact::net::TextEncoding;

namespace {

std::shared_ptr<TextEncoding> NewEncoding(TextEncoding::Form form) {
  return std::make_shared<TextEncoding>(form);
}

// A view without a copy, valid only while the vector lives and is not resized.
std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

ArrayAttribute::ArrayAttribute(int32_t length) : length(length) {
  if (length < 0) throw vorta::ArgumentError("ArrayAttribute: negative length", "length");
}

// Every slot but ASCII is UTF-8: peers read the byte-counted forms as UTF-8.
const std::shared_ptr<TextEncoding> Packet::Encoding_ASCII = NewEncoding(TextEncoding::Form::Ascii);
const std::shared_ptr<TextEncoding> Packet::Encoding_UTF_8 = NewEncoding(TextEncoding::Form::Utf8);
// Copies the pointer, so Encoding_UTF_8 must be defined above: statics in one source file are
// initialised in order of definition.
const std::shared_ptr<TextEncoding> Packet::Encoding_Unicode = Packet::Encoding_UTF_8;
const std::shared_ptr<TextEncoding> Packet::Encoding_Big5 = Packet::Encoding_UTF_8;
const std::shared_ptr<TextEncoding> Packet::Encoding_GB2312 = Packet::Encoding_UTF_8;
std::shared_ptr<Packet> Packet::sendPacket = std::make_shared<Packet>();
std::shared_ptr<Packet> Packet::StrPacket = std::make_shared<Packet>();

void Packet::ResetStatics() {
  // New objects instead of Clear, so whoever still holds the old packet keeps its contents.
  sendPacket = std::make_shared<Packet>();
  StrPacket = std::make_shared<Packet>();
}

void Packet::ThrowNegative(const char* what) {
  throw vorta::ArgumentError(std::string("Packet: negative ") + what, what);
}

void Packet::LogReadByteError() { D::LogError("ReadByte Error !!!!!!!!!!!!!!!!!!!!!"); }

// Takes the total size wanted, not the extra bytes. It is 64-bit so that a sum past the int32
// range reaches the limit test without overflowing.
void Packet::GetDataSize(int64_t needed) {
  if (writeIndex < 0) throw vorta::InvalidOperationError("Packet: negative writeIndex");
  if (needed > kMaxData) throw vorta::ArgumentError("Packet: more data than a packet holds");
  if (!data.empty() && int64_t(data.size()) >= needed) return;
  // Spare room reduces repeated growth: 63 becomes 95, 64 becomes 128 and 256 becomes 512.
  const int64_t margin = needed <= 63 ? 32 : (needed <= 255 ? 64 : 256);
  data.resize(std::size_t(needed + margin));
}

// --- byte runs ---------------------------------------------------------------------------

void Packet::CheckRoom(std::size_t n) const {
  if (writeIndex < 0) throw vorta::InvalidOperationError("Packet: negative writeIndex");
  // Subtracting from the limit avoids the overflow that adding n to writeIndex could cause.
  if (n > std::size_t(kMaxData - writeIndex)) {
    throw vorta::ArgumentError("Packet: more data than a packet holds");
  }
}

void Packet::WriteBytes(std::span<const uint8_t> value, int32_t index, int32_t length) {
  if (length < 0) ThrowNegative("length");
  // A range outside the value is ignored without an error: with 5 bytes, index 3 and length 3
  // reach 6, so nothing is written.
  if (index < 0 || length == 0 || int64_t(index) + length > int64_t(value.size())) return;
  PutBytes(value.data() + index, std::size_t(length));
}

void Packet::WriteInt32(Packet& src, int32_t length) {
  if (length <= 0) return;
  if (!src.CanRead(std::size_t(length))) {
    D::LogError("WriteInt32 src.length to small");
    return;
  }
  Reserve(std::size_t(length));  // may move src's storage when src is this packet
  // Both pointers are taken after Reserve for that reason. When src is this packet, its readable
  // bytes end at writeIndex, so the ranges do not overlap, as memcpy requires.
  std::memcpy(data.data() + writeIndex, src.data.data() + src.readIndex, std::size_t(length));
  writeIndex += length;
  src.readIndex += length;
}

// --- strings -----------------------------------------------------------------------------

void Packet::Write(std::string_view text) {
  const std::u16string units = vorta::text::Utf8ToUtf16(text);
  if (units.size() > 0xFFFF) {
    throw vorta::ArgumentError("Packet: a text of more than 65535 UTF-16 units", "text");
  }
  // Covers count and units together: two units need 2 + 4 = 6 bytes.
  CheckRoom(2 + 2 * units.size());
  WriteUInt16(uint16_t(units.size()));
  PutBytes(units.data(), 2 * units.size());
}

std::string Packet::ReadString() {
  const std::size_t count = ReadUInt16();
  // If the units are not all there, the count stays consumed but readIndex moves no further.
  if (count == 0 || !CanRead(2 * count)) return {};
  std::u16string units(count, u'\0');
  // Copied rather than cast, since readIndex may be odd and the units would then be misaligned.
  std::memcpy(units.data(), data.data() + readIndex, 2 * count);
  readIndex += int32_t(2 * count);
  return vorta::text::Utf16ToUtf8(units);
}

void Packet::AddString(EncodingType type, std::string_view text, uint32_t lengthType) {
  const auto encoding = GetTextEncoding(type);
  if (!encoding || (lengthType != 1 && lengthType != 2)) return;
  const std::string bytes = encoding->Encode(text);
  const std::size_t limit = lengthType == 1 ? 0xFF : 0xFFFF;
  // The limit is on encoded bytes, not characters: 200 two-byte characters make 400 bytes, too
  // many for a one-byte count but fine for a two-byte one.
  if (bytes.size() > limit) {
    throw vorta::ArgumentError("Packet: a text of " + std::to_string(bytes.size()) +
                                   " bytes behind a count of at most " + std::to_string(limit),
                               "text");
  }
  CheckRoom(lengthType + bytes.size());
  if (lengthType == 1) {
    WriteByte(uint8_t(bytes.size()));
  } else {
    WriteUInt16(uint16_t(bytes.size()));
  }
  PutBytes(bytes.data(), bytes.size());
}

void Packet::AddStringFixedSize(EncodingType type, std::string_view text, int32_t fixedSize) {
  if (fixedSize < 0) ThrowNegative("fixedSize");
  const auto encoding = GetTextEncoding(type);
  if (!encoding) return;
  std::string bytes = encoding->Encode(text);
  bytes.push_back('\0');
  // The count includes the terminator when it fits. "abc" in a field of 8 gives count 4, the text
  // with its zero and 4 more zeros, 9 bytes in all; in a field of 3 the count is 3 and there is no
  // terminator.
  const std::size_t copied = std::min(bytes.size(), std::size_t(fixedSize));
  // Only the copied part must fit the count byte; the field itself may be longer than 255.
  if (copied > 0xFF) {
    throw vorta::ArgumentError("Packet: a fixed-size text of more than 255 bytes", "text");
  }
  CheckRoom(1 + std::size_t(fixedSize));
  WriteByte(uint8_t(copied));
  Reserve(std::size_t(fixedSize));
  uint8_t* field = data.data() + writeIndex;
  std::memcpy(field, bytes.data(), copied);
  // The rest of the field is zeroed: a reused packet must not send earlier bytes.
  std::memset(field + copied, 0, std::size_t(fixedSize) - copied);
  writeIndex += fixedSize;
}

void Packet::WriteStrToChar(std::string_view text) {
  const std::string bytes = Encoding_ASCII->Encode(text);
  // Writes neither a count nor a terminator, so the reader has to know the length.
  PutBytes(bytes.data(), bytes.size());
}

std::string Packet::ReadSystemString() {
  const int32_t count = ReadByte();
  return ReadString(EncodingType::System, count, 0);
}

std::string Packet::ReadUnicodeString() {
  const int32_t count = ReadByte();
  return ReadString(EncodingType::Unicode, count, 0);
}

std::string Packet::ReadString(EncodingType type, int32_t length, int32_t skipLength) {
  if (length < 0) ThrowNegative("length");
  if (skipLength < 0) ThrowNegative("skipLength");
  if (data.empty()) return {};
  const auto encoding = GetTextEncoding(type);
  if (!encoding || length == 0) return {};
  if (InOrder()) {
    // The skip stops at writeIndex and stays in effect even if the text then proves too short:
    // from 4 with 10 written, skipping 20 leaves readIndex at 10.
    readIndex = int32_t(std::min<int64_t>(int64_t(readIndex) + skipLength, writeIndex));
  }
  if (!CanRead(std::size_t(length))) return {};
  std::string text = encoding->Decode(std::string_view(
      reinterpret_cast<const char*>(data.data()) + readIndex, std::size_t(length)));
  readIndex += length;
  return text;
}

std::string Packet::ReadBase64String() {
  if (data.empty()) return {};
  const int32_t count = ReadUInt16();
  std::string text = Encoding_ASCII->Decode(AsText(ReadBytes(count)));
  // Restores padding the sender left out: 10 characters get two '=' and 11 get one.
  if (text.size() % 4 != 0) text.append(4 - text.size() % 4, '=');
  const auto bytes = artifact::crypto::Base64Decode(text);
  if (!bytes) {
    D::LogError("ReadBase64String FormatException");
    return {};
  }
  return vorta::text::SanitizeUtf8(AsText(*bytes));
}

// --- other operations --------------------------------------------------------------------

std::shared_ptr<TextEncoding> Packet::GetTextEncoding(EncodingType type) {
  switch (type) {
    case EncodingType::Unicode: return Encoding_Unicode;
    case EncodingType::Utf8: return Encoding_UTF_8;
    // This slot shares its object with Encoding_UTF_8, so the three types all give the same
    // encoding.
    case EncodingType::System: return Encoding_Big5;
  }
  return nullptr;
}

void Packet::DecReadIdx(int32_t n) {
  // A negative n moves forward: from 5, n = 2 gives 3 and n = -2 gives 7, if that much is written.
  const int64_t to = int64_t(readIndex) - n;
  if (to < 0 || to > writeIndex) {
    D::LogError("Packet DecReadIdx Error!! ");
    return;
  }
  readIndex = int32_t(to);
}

void Packet::MoveDataToHead() {
  if (!InOrder()) {
    throw vorta::InvalidOperationError("Packet: MoveDataToHead with readIndex past writeIndex");
  }
  if (readIndex == 0) return;
  // The ranges may overlap, hence memmove. With readIndex 4 and writeIndex 10, six bytes move and
  // the indexes become 0 and 6.
  std::memmove(data.data(), data.data() + readIndex, std::size_t(writeIndex - readIndex));
  writeIndex -= readIndex;
  readIndex = 0;
}

void Packet::MoveDataToHead(int32_t usedSize) {
  if (usedSize < 0) ThrowNegative("usedSize");
  // Checked before readIndex moves, so a refused call changes nothing. usedSize counts from
  // readIndex, not from the start.
  if (!CanRead(std::size_t(usedSize))) {
    throw vorta::ArgumentError("Packet: MoveDataToHead past writeIndex", "usedSize");
  }
  readIndex += usedSize;
  MoveDataToHead();
}

void Packet::XOR(uint8_t code) {
  // Runs over the whole storage, spare bytes past writeIndex included.
  for (uint8_t& b : data) b ^= code;
}

void Packet::XOR(uint8_t code, int32_t sz) {
  if (sz <= 0) return;
  if (sz > writeIndex || writeIndex > int64_t(data.size())) {
    throw vorta::ArgumentError("Packet: XOR over more than the written bytes", "sz");
  }
  // Covers the last sz written bytes: with writeIndex 10 and sz 3, those at 7, 8 and 9. A second
  // call with the same code restores them.
  for (int32_t i = writeIndex - sz; i < writeIndex; ++i) data[std::size_t(i)] ^= code;
}
