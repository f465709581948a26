/*
 * Builds command frames and parses them: two marker bytes, a little-endian length that counts the
 * header too, two kind bytes, then the payload. Encoding ends by XORing the frame, while decoding
 * compares plain marker bytes, so received data has to pass through Scramble exactly once first.
 * DecodeOne and CompletePending share one parser; the latter first tops up a split frame from the
 * next chunk.
 */
#include "net/command_codec.h"

#include <algorithm>
#include <span>
#include <string>

#include "engine/types/errors.h"

namespace artifact::net {

void CommandCodec::Encode(uint8_t mainKind, uint8_t subKind, Packet* body, Packet& frame) const {
  const int32_t n = body != nullptr ? body->Length() : 0;
  // Checked before Clear, so an oversized body throws with the frame untouched.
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

EDecodeResult CommandCodec::DecodeAt(const uint8_t* p, int32_t n, Command& command, int32_t& used) {
  if (n < COMMAND_HEADER_LENGTH) return EDecodeResult::ERR_Length;
  if (uint16_t(p[0] | p[1] << 8) != COMMAND_HEADER_USHORT) return EDecodeResult::ERR_HeaderCode;
  const int32_t total = p[2] | p[3] << 8;
  if (n < total) return EDecodeResult::ERR_Length;
  command.mainKind = p[4];
  command.subKind = p[5];
  // A stored 16 gives 10 payload bytes; a length below the header's counts as an empty payload.
  const int32_t payload = total > COMMAND_HEADER_LENGTH ? total - COMMAND_HEADER_LENGTH : 0;
  if (payload > 0) {
    command.packet->WriteBytes(std::span<const uint8_t>(p + COMMAND_HEADER_LENGTH, payload), 0,
                               payload);
  }
  used = COMMAND_HEADER_LENGTH + payload;
  return EDecodeResult::Success;
}

EDecodeResult CommandCodec::DecodeOne(Packet& buffer, Command& command) {
  int32_t used = 0;
  const EDecodeResult r =
      DecodeAt(buffer.data.data() + buffer.readIndex, buffer.Length(), command, used);
  // Any other result leaves the read position alone, so an incomplete frame can be tried again.
  if (r == EDecodeResult::Success) buffer.readIndex += used;
  return r;
}

EDecodeResult CommandCodec::CompletePending(const uint8_t* chunk, int32_t size, int32_t& at,
                                            Packet& buffer, Command& command) {
  if (buffer.readIndex > 0) buffer.MoveDataToHead();
  // Copies no more than the frame still lacks: with 4 bytes pending of a 16-byte frame, 2 complete
  // the header and 10 the rest, and `at` moves by 12.
  const auto take = [&](int32_t wanted) {
    const int32_t n = std::min(wanted - buffer.Length(), size - at);
    if (n > 0) buffer.WriteBytes(std::span<const uint8_t>(chunk + at, std::size_t(n)), 0, n);
    at += std::max(n, 0);
    return buffer.Length() >= wanted;
  };
  if (!take(COMMAND_HEADER_LENGTH)) return EDecodeResult::ERR_Length;
  const uint8_t* p = buffer.data.data();
  if (uint16_t(p[0] | p[1] << 8) != COMMAND_HEADER_USHORT) {
    buffer.Clear();
    return EDecodeResult::ERR_HeaderCode;
  }
  if (!take(std::max<int32_t>(p[2] | p[3] << 8, COMMAND_HEADER_LENGTH))) {
    return EDecodeResult::ERR_Length;
  }
  return DecodeOne(buffer, command);
}

void CommandCodec::Scramble(uint8_t* chunk, int32_t size) const {
  for (int32_t i = 0; i < size; ++i) chunk[i] ^= xor_byte_;
}

}  // namespace artifact::net
