#pragma once
// Packet: the growable byte buffer of the game-server connection and the body of every server
// command. Lua builds outgoing bodies in one and reads incoming ones from one.
//
// Wire forms (every multi-byte value little-endian):
//   Byte, SByte, Boolean           1 byte (a boolean is 1 or 0; any non-zero byte reads true)
//   Char, Int16, UInt16            2 bytes (a char is one UTF-16 code unit)
//   Int32, UInt32, Single          4 bytes (Single: IEEE 754 binary32)
//   Int64, UInt64, Double          8 bytes (Double: IEEE 754 binary64)
//   WriteBytes(bytes)              i32 count, then the bytes
//   Write(text), WriteString       u16 count of UTF-16 code units, then the text as UTF-16LE
//   AddString(type, text, 1 | 2)   u8 (1) or u16 (2) byte count, then the text as UTF-8
//   AddSystemString, ...Unicode... u8 byte count, then the text as UTF-8
//   AddStringFixedSize(t, s, n)    u8 count c, then an n-byte field: the first c bytes of the
//                                  UTF-8 text followed by a NUL (c = min(its bytes + 1, n)),
//                                  the rest of the field zero
//   WriteStrToChar(text)           one byte per UTF-16 code unit: ASCII, "?" for any other
//   ReadBase64String               u16 count, then that many bytes of Base64 text (padding
//                                  with "=" may be left off)
// Every EncodingType puts UTF-8 on the wire. Text that is not valid UTF-8 is written with
// U+FFFD in place of each invalid sequence.
//
// Storage: `data` only grows (to needed + 32 up to 63 bytes, + 64 up to 255, + 256 beyond);
// its length is the capacity; growth adds zero bytes; Clear and MoveDataToHead keep it.
// Reads are bounded by `writeIndex`: a read that needs more than the written, unread bytes is
// a short read (0, false, "" or an empty array) and moves nothing, except that a count prefix
// read whole stays consumed. Calls outside the limits below raise vorta::ArgumentError (a Lua
// error from Lua) and change nothing.
//
// No lock: one thread uses a packet at a time.
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/types/type.h"
#include "engine/types/type_registry.h"

static_assert(std::endian::native == std::endian::little,
              "Packet copies values in host byte order, which must be little-endian");

namespace artifact::net {

// A text encoding of the packet's encoding slots: ASCII or UTF-8.
class TextEncoding {
 public:
  enum class Form { Ascii, Utf8 };
  explicit TextEncoding(Form form) : form_(form) {}

  Form GetForm() const { return form_; }
  // The text's bytes: UTF-8 with U+FFFD for invalid input, or ASCII with "?" for each UTF-16
  // code unit outside it.
  std::string Encode(std::string_view text) const;
  // The bytes as UTF-8 text: invalid UTF-8 becomes U+FFFD; in ASCII every byte above 0x7F "?".
  std::string Decode(std::string_view bytes) const;

 private:
  Form form_;
};

}  // namespace artifact::net

// Marks an array field of a record for the reflective reader: an empty array field is
// replaced by a new array of `length` elements before they are read.
class ArrayAttribute : public vorta::Attribute {
 public:
  explicit ArrayAttribute(int32_t length);  // ArgumentError when negative
  int32_t length;
};

class Packet {
 public:
  enum class EncodingType : int32_t { Unicode = 1, Utf8 = 2, System = 3 };

  std::vector<uint8_t> data;
  int32_t readIndex = 0;
  int32_t writeIndex = 0;

  // Unread bytes: max(writeIndex - readIndex, 0).
  int32_t Length() const {
    const int64_t n = int64_t(writeIndex) - readIndex;
    return n > 0 ? int32_t(n) : 0;
  }
  int32_t ReadIndex() const { return readIndex; }
  int32_t WriteIndex() const { return writeIndex; }

  // --- typed values --------------------------------------------------------------------
  void WriteByte(uint8_t value) { Put(value); }
  void WriteSByte(int8_t value) { Put(value); }
  void WriteBoolean(bool value) { Put(uint8_t(value ? 1 : 0)); }
  void WriteChar(char16_t value) { Put(value); }
  void WriteInt16(int16_t value) { Put(value); }
  void WriteUInt16(uint16_t value) { Put(value); }
  void WriteInt32(int32_t value) { Put(value); }
  void WriteUInt32(uint32_t value) { Put(value); }
  void WriteInt64(int64_t value) { Put(value); }
  void WriteUInt64(uint64_t value) { Put(value); }
  void WriteSingle(float value) { Put(value); }
  void WriteDouble(double value) { Put(value); }

  void AddByte(uint8_t value) { Put(value); }
  void AddUshort(uint16_t value) { Put(value); }
  void AddUint(uint32_t value) { Put(value); }
  void AddUlong(uint64_t value) { Put(value); }
  // The low 8, 16, 32 or all 64 bits of the value.
  void Write1(int32_t value) { Put(uint8_t(value)); }
  void Write2(int32_t value) { Put(uint16_t(value)); }
  void Write4(int64_t value) { Put(uint32_t(value)); }
  void Write8(int64_t value) { Put(value); }

  // ReadByte alone logs a short read.
  uint8_t ReadByte() {
    if (!CanRead(1)) {
      LogReadByteError();
      return 0;
    }
    return data[size_t(readIndex++)];
  }
  int8_t ReadSByte() { return Get<int8_t>(); }
  bool ReadBoolean() { return Get<uint8_t>() != 0; }
  char16_t ReadChar() { return Get<char16_t>(); }
  int16_t ReadInt16() { return Get<int16_t>(); }
  uint16_t ReadUInt16() { return Get<uint16_t>(); }
  int32_t ReadInt32() { return Get<int32_t>(); }
  uint32_t ReadUInt32() { return Get<uint32_t>(); }
  int64_t ReadInt64() { return Get<int64_t>(); }
  uint64_t ReadUInt64() { return Get<uint64_t>(); }
  float ReadSingle() { return Get<float>(); }
  double ReadDouble() { return Get<double>(); }

  // --- byte runs -----------------------------------------------------------------------
  void WriteBytes(std::span<const uint8_t> value) {
    if (std::size_t(uint32_t(writeIndex)) + 4 + value.size() > std::size_t(kMaxData)) {
      CheckRoom(4 + value.size());
    }
    Put(int32_t(value.size()));
    PutBytes(value.data(), value.size());
  }
  // `length` bytes of `value` from `index`, no count; nothing when index < 0, length is 0 or
  // the range runs past the array. A negative length is an error.
  void WriteBytes(std::span<const uint8_t> value, int32_t index, int32_t length);
  // An i32 count, then that many bytes; a negative count is an error (the count stays read).
  std::vector<uint8_t> ReadBytes() {
    const int32_t count = ReadInt32();
    if (count < 0) ThrowNegative("count");
    return ReadBytes(count);
  }
  // The next `length` bytes; empty, moving nothing, when fewer are written. Negative: error.
  std::vector<uint8_t> ReadBytes(int32_t length) {
    if (length < 0) ThrowNegative("length");
    if (!CanRead(std::size_t(length))) return {};
    const uint8_t* from = data.data() + readIndex;
    readIndex += length;
    return std::vector<uint8_t>(from, from + length);
  }
  // Appends the next `length` unread bytes of `src` and consumes them there. Nothing for
  // length <= 0; logs and changes neither packet when `src` has fewer.
  void WriteInt32(Packet& src, int32_t length);

  // --- strings -------------------------------------------------------------------------
  // More than 65,535 UTF-16 code units is an error.
  void Write(std::string_view text);
  void WriteString(std::string_view text) { Write(text); }
  std::string ReadString();
  // lengthType 1: u8 count (at most 255 bytes), 2: u16 count (at most 65,535 bytes); a longer
  // text is an error. Any other lengthType, or a type that selects no encoding, writes nothing.
  void AddString(EncodingType type, std::string_view text, uint32_t lengthType);
  void AddSystemString(std::string_view text) { AddString(EncodingType::System, text, 1); }
  void AddUnicodeString(std::string_view text) { AddString(EncodingType::Unicode, text, 1); }
  // A negative size, or a copied part over 255 bytes, is an error.
  void AddStringFixedSize(EncodingType type, std::string_view text, int32_t fixedSize);
  void WriteStrToChar(std::string_view text);
  std::string ReadSystemString();
  std::string ReadUnicodeString();
  // Skips `skipLength` bytes (at most to writeIndex; kept even when the text is short), then
  // decodes `length` bytes. "" without moving for empty storage, a type that selects nothing
  // or length 0. Negative length or skip: error.
  std::string ReadString(EncodingType type, int32_t length, int32_t skipLength);
  // Malformed Base64 logs and gives "".
  std::string ReadBase64String();

  // --- other operations ----------------------------------------------------------------
  std::vector<uint8_t>& GetData() { return data; }
  const std::vector<uint8_t>& GetData() const { return data; }
  // The slot's encoding, or null for a type that selects none.
  static std::shared_ptr<artifact::net::TextEncoding> GetTextEncoding(EncodingType type);
  void Clear() {
    readIndex = 0;
    writeIndex = 0;
  }
  // Moves readIndex back by n (forward for a negative n); logs and does nothing when that
  // would leave [0, writeIndex].
  void DecReadIdx(int32_t n);
  // Moves the unread bytes to offset 0. InvalidOperationError when the indexes are out of
  // order (readIndex > writeIndex or past the storage).
  void MoveDataToHead();
  // Consumes usedSize bytes first; a negative one or one past writeIndex is an error.
  void MoveDataToHead(int32_t usedSize);
  // Every byte of the storage, over the whole capacity.
  void XOR(uint8_t code);
  // The last sz written bytes; nothing for sz <= 0; sz > writeIndex is an error.
  void XOR(uint8_t code, int32_t sz);

  // --- reflective forms ----------------------------------------------------------------
  // By the value's kind: the typed forms above; a date-time as the Double of its OLE
  // Automation date; text by Write(text); an enumeration as its underlying integer; decimal,
  // arrays and other built-in kinds nothing; any other value (a record) each registered
  // property with a public getter and setter, in declaration order (an array property element
  // by element, no count). A value that holds nothing is an error, and so is a date-time out of
  // the OLE range.
  void Write(const vorta::Boxed& value);
  // The mirror image: the value's current kind selects the reader and the result replaces it;
  // a record is read into property by property; an empty array property is first replaced by
  // `ArrayAttribute(length)` elements (or skipped without the mark).
  void Read(vorta::Boxed& value);
  // Reads a value of the default value's kind; a short read gives 0, not the default.
  template <class T>
  T Read(T defaultValue);

  // --- class-wide state ----------------------------------------------------------------
  static const std::shared_ptr<artifact::net::TextEncoding> Encoding_ASCII;
  static const std::shared_ptr<artifact::net::TextEncoding> Encoding_UTF_8;
  static const std::shared_ptr<artifact::net::TextEncoding> Encoding_Unicode;
  static const std::shared_ptr<artifact::net::TextEncoding> Encoding_Big5;
  static const std::shared_ptr<artifact::net::TextEncoding> Encoding_GB2312;
  // Two shared packets for the scripts; the host never uses them.
  static std::shared_ptr<Packet> sendPacket;
  static std::shared_ptr<Packet> StrPacket;
  // For tests: sendPacket and StrPacket become new empty packets.
  static void ResetStatics();

  // Most bytes a packet holds: its capacity stays within the range of an i32 index.
  static constexpr int64_t kMaxData = INT32_MAX - 256;

 private:
  // The written, unread bytes; 0 when the indexes are out of order or past the storage (a
  // negative index reads as one past 2 GiB, beyond any capacity).
  std::size_t Unread() const {
    return InOrder() ? std::size_t(uint32_t(writeIndex) - uint32_t(readIndex)) : 0;
  }
  // 0 <= readIndex <= writeIndex <= capacity.
  bool InOrder() const {
    const std::size_t r = uint32_t(readIndex);
    const std::size_t w = uint32_t(writeIndex);
    return r <= w && w <= data.size();
  }
  bool CanRead(std::size_t n) const { return n <= Unread(); }
  // Grows the storage for n more bytes at writeIndex (the storage grows even for n = 0 while
  // it is empty).
  void Reserve(std::size_t n) {
    if (data.empty() || std::size_t(uint32_t(writeIndex)) + n > data.size()) {
      GetDataSize(int64_t(writeIndex) + int64_t(n));
    }
  }
  // Resizes the storage to hold `needed` bytes, by the growth rule. Raises for a negative
  // writeIndex and past kMaxData.
  void GetDataSize(int64_t needed);
  // ArgumentError when n more bytes would take writeIndex past kMaxData.
  void CheckRoom(std::size_t n) const;
  void PutBytes(const void* bytes, std::size_t n) {
    Reserve(n);
    if (n > 0) std::memcpy(data.data() + writeIndex, bytes, n);
    writeIndex += int32_t(n);
  }
  template <class T>
  void Put(T value) {
    const std::size_t at = uint32_t(writeIndex);
    if (at + sizeof value > data.size()) GetDataSize(int64_t(writeIndex) + int64_t(sizeof value));
    std::memcpy(data.data() + at, &value, sizeof value);
    writeIndex += int32_t(sizeof value);
  }
  template <class T>
  T Get() {
    T value{};
    if (!CanRead(sizeof value)) return value;
    std::memcpy(&value, data.data() + readIndex, sizeof value);
    readIndex += int32_t(sizeof value);
    return value;
  }
  [[gnu::cold]] static void LogReadByteError();
  // Raises the ArgumentError of a negative count, length or size.
  [[noreturn, gnu::cold]] static void ThrowNegative(const char* what);
  void WriteRecord(const vorta::Boxed& record);
  void ReadRecord(const vorta::Boxed& record);
};

template <class T>
T Packet::Read([[maybe_unused]] T defaultValue) {
  if constexpr (std::is_same_v<T, bool>) {
    return ReadBoolean();
  } else if constexpr (std::is_same_v<T, char16_t>) {
    return ReadChar();
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return ReadByte();
  } else if constexpr (std::is_arithmetic_v<T>) {
    return Get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return ReadString();
  } else {
    vorta::Boxed value = vorta::TypeRegistry::Global().Box(defaultValue);
    Read(value);
    return value.template As<T>();
  }
}
