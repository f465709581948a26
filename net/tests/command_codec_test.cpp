// The frame codec, fed chunk by chunk as the socket thread does, for several scramble bytes.
#include "net/command_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/types/errors.h"

namespace {

using artifact::net::CommandCodec;
using artifact::net::EDecodeResult;
using Bytes = std::vector<uint8_t>;

// Holds a copy of the payload, so a frame can still be compared after its packet is gone.
struct Decoded {
  int mainKind;
  int subKind;
  Bytes payload;
  bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Decoded& d) {
  // Used by gtest when a comparison fails. It prints the payload's size, as the contents may run
  // to 65,529 bytes.
  return os << d.mainKind << "/" << d.subKind << " (" << d.payload.size() << " bytes)";
}

// An unscrambled frame with any length field.
Bytes RawFrame(uint16_t lengthField, uint8_t mainKind, uint8_t subKind, const Bytes& payload) {
  // The length goes low byte first and is written as given, even if it does not match the payload.
  Bytes b = {0x7B, 0x7D, uint8_t(lengthField), uint8_t(lengthField >> 8), mainKind, subKind};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes Frame(uint8_t mainKind, uint8_t subKind, const Bytes& payload) {
  // The length counts the six header bytes too: a payload of 20 gives 26, stored as 0x1A 0x00.
  return RawFrame(uint16_t(payload.size() + 6), mainKind, subKind, payload);
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Pattern(std::size_t n, int shift = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = uint8_t((i + std::size_t(shift)) % 251);
  return b;
}

// Each test runs once per scramble byte. The buffer lives on between Feed calls, as that is where
// the codec keeps an unfinished frame.
class CommandCodecTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  CommandCodec codec{GetParam()};
  Packet buffer;
  std::vector<Decoded> queued;

  // Scrambles `plain` as the peer would and feeds it as one chunk.
  EDecodeResult Feed(const Bytes& plain) {
    Bytes chunk = plain;
    // XOR is its own inverse, so the same byte that the codec removes is applied here.
    for (uint8_t& b : chunk) b ^= GetParam();
    const EDecodeResult r =
        codec.Receive(chunk.data(), int32_t(chunk.size()), buffer, [this](Command&& c) {
          queued.push_back({c.mainKind, c.subKind, c.packet->ReadBytes(c.packet->Length())});
        });
    // Never more than one partial frame stays, at the head of the buffer.
    EXPECT_EQ(buffer.readIndex, 0);
    // Strictly less, since a buffer holding kMaxFrame bytes would have a complete frame that
    // should have been decoded.
    EXPECT_LT(buffer.Length(), CommandCodec::kMaxFrame);
    return r;
  }
};

TEST_P(CommandCodecTest, SplitFrameIsQueuedWhenItsSecondChunkArrives) {
  const Bytes frame = Frame(3, 4, Pattern(20));
  // The frame has 26 bytes. The cuts fall inside the magic, after it, inside the header, at its
  // end, after one payload byte and one byte before the end.
  for (std::size_t cut : {1u, 2u, 5u, 6u, 7u, 25u}) {
    queued.clear();
    Feed(Bytes(frame.begin(), frame.begin() + long(cut)));
    EXPECT_TRUE(queued.empty()) << cut;
    EXPECT_EQ(buffer.Length(), int32_t(cut));
    Feed(Bytes(frame.begin() + long(cut), frame.end()));
    EXPECT_EQ(queued, (std::vector<Decoded>{{3, 4, Pattern(20)}})) << cut;
    EXPECT_EQ(buffer.Length(), 0);
  }
}

TEST_P(CommandCodecTest, FramesOfOneChunkAreQueuedInOrderAndTheTailKept) {
  // 14 bytes long. The first chunk carries its header and three payload bytes, and the second the
  // other five.
  const Bytes third = Frame(9, 9, Pattern(8));
  EXPECT_EQ(Feed(Cat(Cat(Frame(1, 2, Pattern(3)), Frame(200, 7, {})),
                     Bytes(third.begin(), third.begin() + 9))),
            EDecodeResult::ERR_Length);
  // ERR_Length only tells of the short tail; the two whole frames before it have been queued.
  EXPECT_EQ(queued, (std::vector<Decoded>{{1, 2, Pattern(3)}, {200, 7, {}}}));
  EXPECT_EQ(buffer.Length(), 9);
  Feed(Bytes(third.begin() + 9, third.end()));
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[2], (Decoded{9, 9, Pattern(8)}));
}

TEST_P(CommandCodecTest, LargestFrameDecodes) {
  // With the header this makes 65,535, the highest value the 16-bit length can hold.
  const Bytes payload = Pattern(CommandCodec::kMaxPayload, 7);
  Feed(Frame(5, 6, payload));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].payload, payload);
}

TEST_P(CommandCodecTest, BufferHoldsAtMostOnePartialFrameOverALongStream) {
  Bytes stream;
  for (int i = 0; stream.size() < 600000; ++i) {
    // Sizes jump about, for example 7,919 for i = 1 and 71,271 % 65,529 = 5,742 for i = 9. The
    // shift gives neighbouring frames different contents.
    stream = Cat(stream, Frame(uint8_t(i), 1, Pattern(std::size_t(i * 7919 % 65529), i)));
  }
  std::size_t frames = 0;
  // Chunk sizes run 1, 4, 13, 40, 121 and so on, and the modulus keeps them at 102,400 or less.
  for (std::size_t at = 0, step = 1; at < stream.size(); step = step * 3 % 102400 + 1) {
    const std::size_t n = std::min(step, stream.size() - at);
    Feed(Bytes(stream.begin() + long(at), stream.begin() + long(at + n)));
    at += n;
    // Room for one partial frame, one chunk and 256 bytes more. A buffer that did not reuse the
    // space of decoded frames would outgrow this over 600,000 bytes.
    EXPECT_LE(buffer.data.size(), std::size_t(CommandCodec::kMaxFrame + 102400 + 256));
    for (; frames < queued.size(); ++frames) {
      // The queue index equals the i that built the frame, so the expected contents can be
      // computed again.
      ASSERT_EQ(queued[frames].mainKind, int(uint8_t(frames)));
      ASSERT_EQ(queued[frames].payload, Pattern(frames * 7919 % 65529, int(frames)));
    }
  }
  EXPECT_EQ(buffer.Length(), 0);
  EXPECT_GT(frames, 10u);
}

// The framing faults: what one chunk queues and keeps, and that the next chunk decodes from its
// first byte.
struct Fault {
  const char* name;
  Bytes chunk;
  std::vector<Decoded> queued;
  // Bytes left in the buffer after the chunk; 0 means that the next chunk starts a new frame.
  int32_t kept;
};

TEST_P(CommandCodecTest, FramingFaults) {
  const Bytes good = Frame(1, 1, Pattern(4));
  const Bytes partial = Frame(8, 8, Pattern(30));
  // A bad magic drops all that is buffered, including the good frame behind it. A length below 6
  // is taken as a frame of just the header, so the frame that follows directly still decodes.
  const Fault faults[] = {
      {"bad magic first", Cat({0x7B, 0x7C, 10, 0, 1, 2, 3, 4, 5, 6}, good), {}, 0},
      {"garbage after a frame",
       Cat(Frame(2, 3, Pattern(5)), {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),
       {{2, 3, Pattern(5)}},
       0},
      {"length 0",
       Cat(RawFrame(0, 4, 5, {}), Frame(6, 7, Pattern(2))),
       {{4, 5, {}}, {6, 7, Pattern(2)}},
       0},
      {"length 3",
       Cat(RawFrame(3, 4, 5, {}), Frame(6, 7, Pattern(2))),
       {{4, 5, {}}, {6, 7, Pattern(2)}},
       0},
      {"length 5",
       Cat(RawFrame(5, 4, 5, {}), Frame(6, 7, Pattern(2))),
       {{4, 5, {}}, {6, 7, Pattern(2)}},
       0},
      {"length 6", RawFrame(6, 4, 5, {}), {{4, 5, {}}}, 0},
      {"five bytes", Bytes(good.begin(), good.begin() + 5), {}, 5},
      {"short of the length", Bytes(partial.begin(), partial.begin() + 20), {}, 20},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    queued.clear();
    buffer.Clear();
    Feed(f.chunk);
    EXPECT_EQ(queued, f.queued);
    EXPECT_EQ(buffer.Length(), f.kept);
    // A kept partial frame would take the next chunk as its own remainder, so the fresh start is
    // checked only for an emptied buffer.
    if (f.kept > 0) continue;
    queued.clear();
    Feed(Frame(9, 10, Pattern(3)));
    EXPECT_EQ(queued, (std::vector<Decoded>{{9, 10, Pattern(3)}}));
  }
  // A kept partial frame completes with the next chunk.
  buffer.Clear();
  queued.clear();
  Feed(Bytes(partial.begin(), partial.begin() + 20));
  Feed(Bytes(partial.begin() + 20, partial.end()));
  EXPECT_EQ(queued, (std::vector<Decoded>{{8, 8, Pattern(30)}}));
}

TEST_P(CommandCodecTest, EncodeScramblesTheWholeFrameAndConsumesTheBody) {
  const uint8_t x = GetParam();
  Packet frame;
  codec.Encode(1, 2, nullptr, frame);
  // Without a body the length is 6. Its high byte is 0, which appears on the wire as x itself.
  EXPECT_EQ(frame.ReadBytes(frame.Length()),
            (Bytes{uint8_t(0x7B ^ x), uint8_t(0x7D ^ x), uint8_t(6 ^ x), x, uint8_t(1 ^ x),
                   uint8_t(2 ^ x)}));

  Packet body;
  body.WriteBytes(Pattern(CommandCodec::kMaxPayload), 0, CommandCodec::kMaxPayload);
  codec.Encode(7, 8, &body, frame);
  EXPECT_EQ(body.Length(), 0);
  // The copy below starts at the beginning of data, so it also relies on Encode having placed the
  // frame at offset 0.
  EXPECT_EQ(frame.Length(), CommandCodec::kMaxFrame);
  // What one side encodes the other decodes.
  Bytes wire(frame.data.begin(), frame.data.begin() + frame.writeIndex);
  queued.clear();
  // Calls Receive directly, because Feed would scramble the encoded bytes a second time.
  codec.Receive(wire.data(), int32_t(wire.size()), buffer, [this](Command&& c) {
    queued.push_back({c.mainKind, c.subKind, c.packet->ReadBytes(c.packet->Length())});
  });
  EXPECT_EQ(queued, (std::vector<Decoded>{{7, 8, Pattern(CommandCodec::kMaxPayload)}}));
}

TEST_P(CommandCodecTest, EncodeRefusesAnOversizedBodyAndKeepsIt) {
  Packet body;
  body.WriteBytes(Pattern(CommandCodec::kMaxPayload + 1), 0, CommandCodec::kMaxPayload + 1);
  Packet frame;
  // A byte already in the output shows that the size is checked before the frame is touched: its
  // length is still 1 after the throw.
  frame.WriteByte(0x42);
  EXPECT_THROW(codec.Encode(1, 2, &body, frame), vorta::ArgumentError);
  EXPECT_EQ(body.Length(), CommandCodec::kMaxPayload + 1);
  EXPECT_EQ(frame.Length(), 1);
}

// 0 leaves the bytes unscrambled and 0xFF flips every bit.
INSTANTIATE_TEST_SUITE_P(ScrambleBytes, CommandCodecTest,
                         ::testing::Values(uint8_t(0), uint8_t(0xA5), uint8_t(0xFF),
                                           COMMAND_XOR_BYTE));

}  // namespace
