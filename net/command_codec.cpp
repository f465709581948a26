#include "net/command_codec.h"

#include <span>
#include <string>

#include "engine/types/errors.h"

namespace artifact::net {

namespace {

void Scramble(uint8_t* bytes, std::size_t n, uint8_t code) {
  for (std::size_t i = 0; i < n; ++i) bytes[i] ^= code;
}

}  // namespace

void CommandCodec::Encode(uint8_t mainKind, uint8_t subKind, Packet* body, Packet& frame) const {
  const int32_t n = body != nullptr ? body->Length() : 0;
  if (n > kMaxPayload) {
    throw vorta::ArgumentError(
        "frame payload of " + std::to_string(n) + " bytes exceeds " + std::to_string(kMaxPayload),
        "body");
  }
  frame.Clear();
  frame.WriteByte(COMMAND_HEADER_BYTE1);
  frame.WriteByte(COMMAND_HEADER_BYTE2);
  frame.WriteUInt16(uint16_t(n + COMMAND_HEADER_LENGTH));
  frame.WriteByte(mainKind);
  frame.WriteByte(subKind);
  if (n > 0) frame.WriteInt32(*body, n);
  frame.XOR(xor_byte_, n + COMMAND_HEADER_LENGTH);
}

EDecodeResult CommandCodec::DecodeOne(Packet& buffer, Command& command) {
  const int32_t unread = buffer.Length();
  if (unread < COMMAND_HEADER_LENGTH) return EDecodeResult::ERR_Length;
  const uint8_t* p = buffer.data.data() + buffer.readIndex;
  if (uint16_t(p[0] | p[1] << 8) != COMMAND_HEADER_USHORT) return EDecodeResult::ERR_HeaderCode;
  const int32_t total = p[2] | p[3] << 8;
  if (unread < total) return EDecodeResult::ERR_Length;
  command.mainKind = p[4];
  command.subKind = p[5];
  const int32_t payload = total > COMMAND_HEADER_LENGTH ? total - COMMAND_HEADER_LENGTH : 0;
  if (payload > 0) {
    command.packet->WriteBytes(std::span<const uint8_t>(p + COMMAND_HEADER_LENGTH, payload), 0,
                               payload);
  }
  buffer.readIndex += COMMAND_HEADER_LENGTH + payload;
  return EDecodeResult::Success;
}

void CommandCodec::Append(uint8_t* chunk, int32_t size, Packet& buffer) const {
  Scramble(chunk, std::size_t(size), xor_byte_);
  buffer.WriteBytes(std::span<const uint8_t>(chunk, std::size_t(size)), 0, size);
}

void CommandCodec::Compact(Packet& buffer, EDecodeResult last) {
  if (buffer.readIndex > 0 && buffer.Length() > 0) {
    buffer.MoveDataToHead();
  } else if (last != EDecodeResult::ERR_Length) {
    buffer.Clear();
  }
}

}  // namespace artifact::net
