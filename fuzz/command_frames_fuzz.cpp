// Fuzzes the command frame decoder over a received stream. Byte 0 is the scramble byte, byte 1
// the number of cuts (at most 15), then one u16 LE chunk size per cut (0 reads as 1); the rest
// is the stream, fed in chunks of those sizes and then whatever remains. After every chunk the
// buffer holds at most one partial frame at its head, within one partial frame plus one chunk
// of storage, the bytes decoded plus the bytes kept never exceed the bytes fed, and the
// commands and the kept bytes are those of the plain form: append the chunk, decode from the
// buffer one frame at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "net/async_client_socket.h"
#include "net/command_codec.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

using artifact::net::CommandCodec;
using artifact::net::EDecodeResult;

struct Seen {
  int mainKind;
  int subKind;
  std::vector<uint8_t> payload;
  bool operator==(const Seen&) const = default;
};

Seen Take(const Command& c) {
  const Packet& p = *c.packet;
  return {c.mainKind, c.subKind,
          std::vector<uint8_t>(p.data.begin() + p.readIndex, p.data.begin() + p.writeIndex)};
}

// The plain form over an already unscrambled chunk.
void Reference(const uint8_t* chunk, std::size_t n, Packet& buffer, std::vector<Seen>& out) {
  buffer.WriteBytes(std::span<const uint8_t>(chunk, n), 0, int32_t(n));
  EDecodeResult result = EDecodeResult::Success;
  while (buffer.Length() > 0) {
    Command c;
    result = CommandCodec::DecodeOne(buffer, c);
    if (result == EDecodeResult::Success) {
      out.push_back(Take(c));
    } else {
      if (result == EDecodeResult::ERR_HeaderCode) buffer.Clear();
      break;
    }
  }
  if (buffer.readIndex > 0 && buffer.Length() > 0) {
    buffer.MoveDataToHead();
  } else if (result != EDecodeResult::ERR_Length) {
    buffer.Clear();
  }
}

std::vector<uint8_t> Unread(const Packet& p) {
  return std::vector<uint8_t>(p.data.begin() + p.readIndex, p.data.begin() + p.writeIndex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const CommandCodec codec(data[0]);
  const std::size_t cuts = data[1] % 16;
  std::size_t at = 2;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < cuts && at + 2 <= size; ++i, at += 2) {
    const std::size_t n = std::size_t(data[at] | data[at + 1] << 8);
    sizes.push_back(std::clamp<std::size_t>(n, 1, AsyncClientSocket::ReceiveBufferSize));
  }
  Packet buffer, plain;
  std::vector<Seen> seen, expected;
  std::size_t fed = 0, decoded = 0;
  std::vector<uint8_t> chunk;
  for (std::size_t i = 0; at < size; ++i) {
    const std::size_t want = i < sizes.size() ? sizes[i] : AsyncClientSocket::ReceiveBufferSize;
    const std::size_t n = std::min(want, size - at);
    chunk.assign(data + at, data + at + n);
    std::vector<uint8_t> unscrambled = chunk;
    for (uint8_t& b : unscrambled) b ^= data[0];
    Reference(unscrambled.data(), n, plain, expected);
    at += n;
    fed += n;
    codec.Receive(chunk.data(), int32_t(n), buffer, [&](Command&& c) {
      Check(c.packet->Length() <= CommandCodec::kMaxPayload);
      Check(c.packet->readIndex == 0);
      decoded += std::size_t(COMMAND_HEADER_LENGTH + c.packet->Length());
      seen.push_back(Take(c));
    });
    Check(seen == expected);
    Check(Unread(buffer) == Unread(plain));
    Check(buffer.readIndex == 0);
    Check(buffer.Length() < CommandCodec::kMaxFrame);
    Check(buffer.data.size() <=
          std::size_t(CommandCodec::kMaxFrame + AsyncClientSocket::ReceiveBufferSize + 256));
    Check(decoded + std::size_t(buffer.Length()) <= fed);
  }
  return 0;
}
