// What the scripts see of Packet. Byte arrays cross as host arrays of numbers (a[0],
// a.Length); a byte argument also takes a Lua string or a table of numbers. The typed writers
// WriteByte ... WriteDouble are host-only: scripts write numbers through the aliases, and
// Write takes a text (Write(string)), a number (an 8-byte double), a boolean (one byte) or a
// boxed 64-bit integer.
#include "net/lua_bind_packet.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lua/binder.h"
#include "engine/lua/binding_registry.h"
#include "engine/types/errors.h"
#include "net/packet.h"

namespace {

using artifact::net::TextEncoding;
using vorta::lua::Value;
using EncodingType = Packet::EncodingType;

// Accepts whole numbers from 0 to 255 and raises for the rest instead of wrapping: 255 passes,
// while 256, -1 and 1.5 do not. NaN also fails, because it is unequal to its own truncation. The
// index only serves the error text.
uint8_t ByteOf(const Value& v, std::size_t index) {
  const double d = v.AsNumber();
  if (!v.IsNumeric() || d < 0 || d > 255 || std::trunc(d) != d) {
    throw std::runtime_error("bad byte at index " + std::to_string(index) + " (" + v.Describe() +
                             ")");
  }
  return uint8_t(d);
}

// The bytes of a Lua string, a host array or a table of numbers; nullopt for nil.
std::optional<std::vector<uint8_t>> BytesOf(const Value& v) {
  std::vector<uint8_t> out;
  if (v.IsText()) {
    const std::string& text = v.AsText();
    // The string's bytes are taken as they stand, with no change of text encoding, so binary data
    // in a Lua string passes through intact.
    out.assign(text.begin(), text.end());
  } else if (v.IsArrayLike()) {
    const auto& items = *v.AsArray();
    out.reserve(items.size());
    // Error positions count from 0 for a host array and from 1 for a table, matching how the
    // script indexes each of them.
    for (std::size_t i = 0; i < items.size(); ++i) out.push_back(ByteOf(items[i], i));
  } else if (v.kind() == Value::Kind::Table) {
    const auto table = v.AsTable();
    const std::size_t n = table.Length();
    out.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) out.push_back(ByteOf(table.Get(int64_t(i)), i));
  } else if (v.IsNil()) {
    // Kept apart from an empty result so the caller can choose: RequiredBytes raises for nil,
    // while WriteBytes with an index and length takes it as no bytes.
    return std::nullopt;
  } else {
    throw std::runtime_error("bytes expected, got " + v.Describe());
  }
  return out;
}

std::vector<uint8_t> RequiredBytes(const Value& v) {
  auto bytes = BytesOf(v);
  if (!bytes) throw vorta::ArgumentError("bytes expected, got nil", "value");
  return std::move(*bytes);
}

// Write(value): chosen by the Lua type.
void WriteValue(Packet& p, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
    // Goes out as a 16-bit count of UTF-16 units followed by the units, so "ab" takes 2 + 4 = 6
    // bytes.
    case Value::Kind::Bytes: p.Write(std::string_view(v.AsText())); break;
    case Value::Kind::Number:
    // Whole numbers are written as doubles too: Write(1) takes 8 bytes. A script that needs a
    // narrower field has to name the width through one of the aliases.
    case Value::Kind::Integer: p.WriteDouble(v.AsNumber()); break;
    case Value::Kind::Boolean: p.WriteBoolean(v.AsBool()); break;
    // Boxed 64-bit integers avoid the double path, which is exact only up to 2^53 and would alter
    // larger values.
    case Value::Kind::Int64: p.WriteInt64(v.AsInteger()); break;
    case Value::Kind::UInt64: p.WriteUInt64(v.AsUInteger()); break;
    // Nil and tables end here, and raise before the packet has changed.
    default: throw std::runtime_error("cannot write " + v.Describe());
  }
}

void BindTextEncoding(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<TextEncoding>(state, "Packet.TextEncoding")
      .Method("GetBytes",
              [](const TextEncoding& e, std::string_view text) {
                // Returned as an array of numbers rather than a Lua string, the same form the
                // packet's other byte results have in scripts.
                const std::string bytes = e.Encode(text);
                return std::vector<uint8_t>(bytes.begin(), bytes.end());
              })
      .Method("GetString", [](const TextEncoding& e, const Value& bytes) {
        // Held in a local because Decode reads it through a view; the vector has to live until the
        // decoded string is returned.
        const auto raw = RequiredBytes(bytes);
        return e.Decode(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
      });
}

// Two callables under one name are overloads that differ in their number of arguments, such as
// MoveDataToHead() and MoveDataToHead(usedSize). Methods that are overloaded in C++ or need their
// arguments converted go through lambdas; the others are bound by member pointer. sendPacket and
// StrPacket are bound as fields, so scripts and host code share the same two packets and whatever
// they hold.
void BindPacket(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<Packet>(state, "Packet")
      .Constructor<>()
      .Method("DecReadIdx", &Packet::DecReadIdx)
      .Method(
          "MoveDataToHead", [](Packet& p) { p.MoveDataToHead(); },
          [](Packet& p, int32_t usedSize) { p.MoveDataToHead(usedSize); })
      .Method("Clear", &Packet::Clear)
      .Method("ReadByte", &Packet::ReadByte)
      .Method("ReadSByte", &Packet::ReadSByte)
      .Method("ReadChar", &Packet::ReadChar)
      .Method("ReadBoolean", &Packet::ReadBoolean)
      .Method("ReadUInt16", &Packet::ReadUInt16)
      .Method("ReadInt16", &Packet::ReadInt16)
      .Method("ReadUInt32", &Packet::ReadUInt32)
      .Method("ReadInt32", &Packet::ReadInt32)
      .Method("ReadSingle", &Packet::ReadSingle)
      .Method("ReadUInt64", &Packet::ReadUInt64)
      .Method("ReadInt64", &Packet::ReadInt64)
      .Method("ReadDouble", &Packet::ReadDouble)
      .Method(
          "ReadBytes", [](Packet& p) { return p.ReadBytes(); },
          [](Packet& p, int32_t length) { return p.ReadBytes(length); })
      .Method(
          "ReadString", [](Packet& p) { return p.ReadString(); },
          [](Packet& p, EncodingType type, int32_t length, int32_t skip) {
            // Three arguments select the form with an explicit length: encoding type, length in
            // bytes, then the bytes to skip before the text. The form without arguments reads a
            // 16-bit unit count and UTF-16 units instead, so the two do not read each other's
            // data.
            return p.ReadString(type, length, skip);
          })
      .Method(
          "WriteBytes", [](Packet& p, const Value& value) { p.WriteBytes(RequiredBytes(value)); },
          [](Packet& p, const Value& value, int32_t index, int32_t length) {
            // A nil value becomes an empty array here, and WriteBytes then writes nothing, whereas
            // the one-argument form raises. A negative length still raises in both cases.
            p.WriteBytes(BytesOf(value).value_or(std::vector<uint8_t>()), index, length);
          })
      .Method("WriteString", [](Packet& p, std::string_view text) { p.WriteString(text); })
      .Method("WriteStrToChar", &Packet::WriteStrToChar)
      .Method("Write", &WriteValue)
      .Method("WriteInt32",
              [](Packet& p, std::shared_ptr<Packet> src, int32_t length) {
                // Tested before the dereference below. This method copies length bytes out of
                // another packet and advances that packet's read position; it does not write a
                // number.
                if (!src) throw vorta::ArgumentError("source packet expected, got nil", "src");
                p.WriteInt32(*src, length);
              })
      .Method("GetData", [](Packet& p) { return p.GetData(); })
      .Method(
          "XOR", [](Packet& p, uint8_t code) { p.XOR(code); },
          [](Packet& p, uint8_t code, int32_t sz) { p.XOR(code, sz); })
      .Method("AddByte", &Packet::AddByte)
      .Method("AddUshort", &Packet::AddUshort)
      .Method("AddUint", &Packet::AddUint)
      .Method("AddUlong", &Packet::AddUlong)
      .Method("Write1", &Packet::Write1)
      .Method("Write2", &Packet::Write2)
      .Method("Write4", &Packet::Write4)
      .Method("Write8", &Packet::Write8)
      .Method("GetTextEncoding",
              [](Packet&, EncodingType type) { return Packet::GetTextEncoding(type); })
      .Method("AddString", &Packet::AddString)
      .Method("AddStringFixedSize", &Packet::AddStringFixedSize)
      .Method("ReadSystemString", &Packet::ReadSystemString)
      .Method("AddSystemString", &Packet::AddSystemString)
      .Method("ReadUnicodeString", &Packet::ReadUnicodeString)
      .Method("AddUnicodeString", &Packet::AddUnicodeString)
      .Method("ReadBase64String", &Packet::ReadBase64String)
      .Property("ReadIndex", &Packet::ReadIndex)
      .Property("WriteIndex", &Packet::WriteIndex)
      .Property("Length", &Packet::Length)
      .StaticProperty("Encoding_ASCII", [] { return Packet::Encoding_ASCII; })
      .StaticProperty("Encoding_UTF_8", [] { return Packet::Encoding_UTF_8; })
      .StaticProperty("Encoding_Unicode", [] { return Packet::Encoding_Unicode; })
      .StaticProperty("Encoding_Big5", [] { return Packet::Encoding_Big5; })
      .StaticProperty("Encoding_GB2312", [] { return Packet::Encoding_GB2312; })
      .StaticField("sendPacket", &Packet::sendPacket)
      .StaticField("StrPacket", &Packet::StrPacket);
  // The values are repeated by hand and must stay equal to those of Packet::EncodingType. For a
  // type outside these three GetTextEncoding has no encoding, so the text writers add nothing and
  // ReadString returns empty text.
  vorta::lua::BindEnum(state, "Packet.EncodingType", {{"Unicode", 1}, {"Utf8", 2}, {"System", 3}});
  // Needed alongside Packet because GetTextEncoding and the Encoding_ properties hand TextEncoding
  // objects to scripts.
  BindTextEncoding(state);
}

}  // namespace

void RegisterPacketBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("Packet", &BindPacket);
}
