#pragma once
// CommandCodec: the command frame of the game-server connection, both directions. Encodes one
// frame from a command body; cuts the frames out of the received byte stream.
//
// Frame (every byte on the wire, header included, XORed with the scramble byte):
//   offset 0  u8      COMMAND_HEADER_BYTE1 = 0x7B
//   offset 1  u8      COMMAND_HEADER_BYTE2 = 0x7D (bytes 0-1 as a u16 LE: COMMAND_HEADER_USHORT)
//   offset 2  u16 LE  total length L = payload length + COMMAND_HEADER_LENGTH (6)
//   offset 4  u8      main kind
//   offset 5  u8      sub kind
//   offset 6  L - 6   payload, at most kMaxPayload (65,529) bytes
// No checksum, sequence number or padding. The scramble is part of the wire format, not
// protection: the connection is not encrypted.
//
// Decoding the unread bytes of the receive buffer, one frame at a time:
//   fewer than 6 bytes            ERR_Length, nothing consumed
//   bytes 0-1 not the magic       ERR_HeaderCode, nothing consumed
//   fewer than L bytes            ERR_Length, nothing consumed
//   otherwise                     Success: the 6 header bytes and L - 6 payload bytes consumed;
//                                 L below 6 gives an empty payload and the next frame starts
//                                 right after the header
// Receive decodes until the buffer is empty or a result is not Success. ERR_HeaderCode drops
// every buffered byte (the next chunk is decoded from its first byte, with no search for the
// magic); ERR_Length keeps them for the next chunk. What stays is the one unfinished frame, at
// the head of the buffer.
//
// No lock: the caller serialises Receive on one buffer (KRNetwork's receive lock).
#include <cstdint>
#include <memory>
#include <span>

#include "net/config/command_settings.h"
#include "net/packet.h"

inline constexpr uint8_t COMMAND_HEADER_BYTE1 = 0x7B;
inline constexpr uint8_t COMMAND_HEADER_BYTE2 = 0x7D;
inline constexpr uint16_t COMMAND_HEADER_USHORT = 32123;
inline constexpr int32_t COMMAND_HEADER_LENGTH = 6;

static_assert(COMMAND_HEADER_USHORT == (COMMAND_HEADER_BYTE2 << 8 | COMMAND_HEADER_BYTE1));

// One decoded frame: its kinds and a packet holding exactly its payload.
class Command {
 public:
  uint8_t mainKind = 0;
  uint8_t subKind = 0;
  std::shared_ptr<Packet> packet = std::make_shared<Packet>();

  void Clear() {
    mainKind = 0;
    subKind = 0;
    packet->Clear();
  }
};

namespace artifact::net {

enum class EDecodeResult : int32_t { Success = 0, ERR_HeaderCode = 1, ERR_Length = 2 };

class CommandCodec {
 public:
  static constexpr int32_t kMaxPayload = 0xFFFF - COMMAND_HEADER_LENGTH;  // 65,529
  static constexpr int32_t kMaxFrame = 0xFFFF;

  explicit CommandCodec(uint8_t xorByte = COMMAND_XOR_BYTE) : xor_byte_(xorByte) {}
  uint8_t XorByte() const { return xor_byte_; }

  // Clears `frame` and writes into it the scrambled frame whose payload is the unread bytes of
  // `body` (none for null), consuming them. A body over kMaxPayload raises
  // vorta::ArgumentError and changes neither packet.
  void Encode(uint8_t mainKind, uint8_t subKind, Packet* body, Packet& frame) const;

  // Decodes one frame from the unread bytes of `buffer` (unscrambled), as the table above says.
  static EDecodeResult DecodeOne(Packet& buffer, Command& command);

  // Unscrambles `size` bytes of `chunk` in place, appends them to `buffer` and hands every
  // frame then complete to `sink(Command&&)`, in order. Returns the last decode result.
  // The effect is that of appending the whole chunk and decoding from the buffer; only the
  // bytes of a pending frame and the chunk's unfinished tail are copied into the buffer.
  template <class Sink>
  EDecodeResult Receive(uint8_t* chunk, int32_t size, Packet& buffer, Sink&& sink) const {
    if (chunk == nullptr || size <= 0) return EDecodeResult::Success;
    Scramble(chunk, size);
    int32_t at = 0;
    if (buffer.Length() > 0) {
      Command command;
      const EDecodeResult r = CompletePending(chunk, size, at, buffer, command);
      if (r != EDecodeResult::Success) return r;
      sink(std::move(command));
    }
    buffer.Clear();
    EDecodeResult result = EDecodeResult::Success;
    while (at < size) {
      Command command;
      int32_t used = 0;
      result = DecodeAt(chunk + at, size - at, command, used);
      if (result != EDecodeResult::Success) break;
      sink(std::move(command));
      at += used;
    }
    if (result == EDecodeResult::ERR_Length) {
      buffer.WriteBytes(std::span<const uint8_t>(chunk + at, std::size_t(size - at)), 0, size - at);
    }
    return result;
  }

 private:
  void Scramble(uint8_t* chunk, int32_t size) const;
  // One frame from `n` unscrambled bytes at `p`; `used` is the bytes it took on Success.
  static EDecodeResult DecodeAt(const uint8_t* p, int32_t n, Command& command, int32_t& used);
  // Moves bytes from the chunk (from `at`) into the buffer until its pending frame is whole,
  // then decodes it. ERR_Length: the chunk is used up and the buffer keeps it all;
  // ERR_HeaderCode: the buffer is cleared and the rest of the chunk dropped.
  static EDecodeResult CompletePending(const uint8_t* chunk, int32_t size, int32_t& at,
                                       Packet& buffer, Command& command);

  uint8_t xor_byte_;
};

}  // namespace artifact::net
