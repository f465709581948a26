// Fuzzes the command frame decoder over a received stream. Byte 0 is the scramble byte, byte 1
// the number of cuts (at most 15), then one u16 LE chunk size per cut (0 reads as 1); the rest
// is the stream, fed in chunks of those sizes and then whatever remains. After every chunk the
// buffer holds at most one partial frame at its head, within one partial frame plus one chunk
// of storage, and the bytes decoded plus the bytes kept never exceed the bytes fed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/async_client_socket.h"
#include "net/command_codec.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

using artifact::net::CommandCodec;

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
  Packet buffer;
  std::size_t fed = 0, decoded = 0;
  std::vector<uint8_t> chunk;
  for (std::size_t i = 0; at < size; ++i) {
    const std::size_t want = i < sizes.size() ? sizes[i] : AsyncClientSocket::ReceiveBufferSize;
    const std::size_t n = std::min(want, size - at);
    chunk.assign(data + at, data + at + n);
    at += n;
    fed += n;
    codec.Receive(chunk.data(), int32_t(n), buffer, [&](Command&& c) {
      Check(c.packet->Length() <= CommandCodec::kMaxPayload);
      Check(c.packet->readIndex == 0);
      decoded += std::size_t(COMMAND_HEADER_LENGTH + c.packet->Length());
    });
    Check(buffer.readIndex == 0);
    Check(buffer.Length() < CommandCodec::kMaxFrame);
    Check(buffer.data.size() <=
          std::size_t(CommandCodec::kMaxFrame + AsyncClientSocket::ReceiveBufferSize + 256));
    Check(decoded + std::size_t(buffer.Length()) <= fed);
  }
  return 0;
}
