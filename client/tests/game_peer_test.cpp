// The demo's stand-in game server, spoken to over loopback with the client's frame codec.
#include "client/game_peer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <asio.hpp>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/command_codec.h"
#include "net/packet.h"

namespace {

using asio::ip::tcp;

class GamePeerTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kXor = 0x33;  // not the build's default: the setting is what counts

  void SetUp() override {
    server = std::thread([this] { peer.Run(); });
  }
  void TearDown() override {
    peer.Stop();
    server.join();
  }

  // A blocking client socket that gives up reading after 10 s.
  tcp::socket Connect() {
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), peer.Port()));
    timeval limit{10, 0};
    setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return s;
  }
  std::string Frame(uint8_t mainKind, uint8_t subKind, const std::string& payload) const {
    Packet body;
    body.WriteBytes(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
        0, static_cast<int32_t>(payload.size()));
    Packet frame;
    artifact::net::CommandCodec(kXor).Encode(mainKind, subKind, &body, frame);
    return std::string(frame.data.begin(), frame.data.begin() + frame.writeIndex);
  }
  // Reads until `count` commands are decoded (or the peer closes): "main_sub:payload" each.
  static std::vector<std::string> Answers(tcp::socket& s, std::size_t count) {
    std::vector<std::string> seen;
    Packet buffer;
    artifact::net::CommandCodec codec(kXor);
    std::array<uint8_t, 4096> chunk{};
    while (seen.size() < count) {
      std::error_code ec;
      const std::size_t n = s.read_some(asio::buffer(chunk), ec);
      if (ec) break;
      codec.Receive(chunk.data(), static_cast<int32_t>(n), buffer, [&](Command&& c) {
        const auto& d = c.packet->data;
        seen.push_back(
            std::to_string(c.mainKind) + "_" + std::to_string(c.subKind) + ":" +
            std::string(d.begin() + c.packet->readIndex, d.begin() + c.packet->writeIndex));
      });
    }
    return seen;
  }
  // True when the peer has closed `s` (end of stream within the read limit).
  static bool Closed(tcp::socket& s) {
    std::array<uint8_t, 64> chunk{};
    std::error_code ec;
    s.read_some(asio::buffer(chunk), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  client::GamePeer peer{0,
                        [this](const std::string& line) {
                          std::lock_guard lock(mutex);
                          lines.push_back(line);
                        },
                        kXor};
  std::thread server;
  asio::io_context io;
};

TEST_F(GamePeerTest, EchoesEachFrameWithItsKindsAndPayload) {
  ASSERT_NE(peer.Port(), 0);
  tcp::socket s = Connect();
  // Two frames in one write, then one split inside its header and one inside its payload.
  const std::string a = Frame(1, 2, "hello"), b = Frame(7, 0, ""), c = Frame(255, 9, "abcdef");
  asio::write(s, asio::buffer(a + b + c.substr(0, 3)));
  EXPECT_EQ(Answers(s, 2), (std::vector<std::string>{"1_2:hello", "7_0:"}));
  asio::write(s, asio::buffer(c.substr(3, 4)));
  asio::write(s, asio::buffer(c.substr(7)));
  EXPECT_EQ(Answers(s, 1), (std::vector<std::string>{"255_9:abcdef"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"artifact-peer: echoed 1_2 (5 bytes)",
                                               "artifact-peer: echoed 7_0 (0 bytes)",
                                               "artifact-peer: echoed 255_9 (6 bytes)"}));
}

TEST_F(GamePeerTest, AMalformedFrameClosesOnlyItsConnection) {
  tcp::socket bad = Connect();
  tcp::socket good = Connect();
  // A good frame, then bytes that do not start with the header: the first is still answered.
  std::string garbage = "not a frame";
  for (char& ch : garbage) ch = static_cast<char>(ch ^ kXor);
  asio::write(bad, asio::buffer(Frame(3, 4, "x") + garbage));
  EXPECT_EQ(Answers(bad, 1), (std::vector<std::string>{"3_4:x"}));
  EXPECT_TRUE(Closed(bad));
  // A frame scrambled with another byte is malformed too.
  tcp::socket other = Connect();
  Packet frame;
  artifact::net::CommandCodec(kXor ^ 0x01).Encode(1, 2, nullptr, frame);
  asio::write(other, asio::buffer(frame.data.data(), std::size_t(frame.writeIndex)));
  EXPECT_TRUE(Closed(other));

  asio::write(good, asio::buffer(Frame(1, 2, "still here")));
  EXPECT_EQ(Answers(good, 1), (std::vector<std::string>{"1_2:still here"}));
  const std::vector<std::string> seen = Lines();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "artifact-peer: echoed 3_4 (1 bytes)");
  for (int i : {1, 2}) {
    EXPECT_TRUE(seen[i].starts_with("artifact-peer: closing the connection from 127.0.0.1:"))
        << seen[i];
    EXPECT_TRUE(seen[i].ends_with(": a frame that does not start with the command header"))
        << seen[i];
  }
  EXPECT_EQ(seen[3], "artifact-peer: echoed 1_2 (10 bytes)");
}

}  // namespace
