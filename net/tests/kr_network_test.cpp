// KRNetwork against the in-process TCP peer, frame by frame on the manual clock.
#include "net/kr_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/debug_log/d.h"
#include "app/tests/support/test_support.h"
#include "engine/core/object.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/types/errors.h"
#include "net/local_address.h"
#include "testing/frame_stepper.h"
#include "testing/http_wait.h"
#include "testing/log_capture.h"
#include "testing/tcp_peer.h"

namespace {

using testing_support::TcpPeer;
using Strings = std::vector<std::string>;
// 65,529: the highest 16-bit length, 65,535, less the six header bytes.
constexpr int32_t kMax = artifact::net::CommandCodec::kMaxPayload;

// The scrambled frame the peer sends.
std::string Wire(uint8_t mainKind, uint8_t subKind, const std::string& payload,
                 int lengthField = -1) {
  // -1 means the true length. Any other value is written in its place while the payload stays
  // whole, which is how the tests make false lengths.
  const int n = lengthField >= 0 ? lengthField : int(payload.size()) + 6;
  std::string s = {char(0x7B),   char(0x7D),     char(n & 0xFF),
                   char(n >> 8), char(mainKind), char(subKind)};
  s += payload;
  for (char& c : s) c = char(uint8_t(c) ^ COMMAND_XOR_BYTE);
  return s;
}

// Events arrive through KRNetwork's static callbacks and are recorded as strings. Bytes are
// decoded on the socket thread, but commands reach the callback only when a frame is stepped.
class KRNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callbacks and the command queue are static and outlive a test. Resetting them here and
    // in TearDown keeps handlers that captured this fixture from being called in a later test.
    KRNetwork::ResetStatics();
    stepper.Start();
    net = KRNetwork::instance();
    stepper.Frames(1);
    KRNetwork::onCommand =
        std::make_shared<KRNetwork::CommandHandler>([this](double m, double s, auto packet) {
          // Writes a command as "1/1:first", taking the packet's unread range without consuming
          // it.
          events.push_back(std::to_string(int(m)) + "/" + std::to_string(int(s)) + ":" +
                           std::string(packet->data.begin() + packet->readIndex,
                                       packet->data.begin() + packet->writeIndex));
        });
    KRNetwork::onSocketConnected = [this] { events.push_back("connected"); };
    KRNetwork::onSocketDisconnected = [this] { events.push_back("disconnected"); };
    KRNetwork::onSocketError = [this](int32_t code) {
      events.push_back("error " + std::to_string(code));
    };
    // Runs after the decoder's handler: once it has counted a byte, that byte is decoded.
    net->asyncClient->OnReceived.Add(
        [this](AsyncClientSocket*, uint8_t*, int32_t size) { received += std::size_t(size); });
  }
  void TearDown() override { KRNetwork::ResetStatics(); }

  bool RunUntil(const std::function<bool()>& done) {
    return testing_support::RunFramesUntil(stepper, done);
  }
  // Sends, then waits until the client has decoded every byte sent so far.
  void SendDecoded(const std::string& bytes) {
    // Both counters run over the whole test. Bytes sent with peer.Send beforehand would count as
    // received but not as sent and end this wait too early.
    sent += bytes.size();
    peer.Send(bytes);
    // No frame runs here, so the commands are queued but not yet delivered when this returns.
    ASSERT_TRUE(TcpPeer::WaitFor([&] { return received.load() >= sent; }));
  }
  bool Seen(const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  void ConnectToPeer() {
    KRNetwork::Connect("127.0.0.1", peer.Port());
    ASSERT_TRUE(RunUntil([&] { return Seen("connected"); }));
    ASSERT_TRUE(peer.WaitForConnections(1));
    // Drops the connect events, so a test's list begins with what it does itself.
    events.clear();
  }

  app_test::DebugSwitch debug{true};
  testing_support::LogCapture log;
  testing_support::FrameStepper stepper;
  TcpPeer peer;
  KRNetwork* net = nullptr;
  Strings events;
  // Atomic because the socket thread adds to it while the test thread polls; sent is used by the
  // test thread alone.
  std::atomic<std::size_t> received{0};
  std::size_t sent = 0;
};

TEST_F(KRNetworkTest, SendPacketWritesScrambledFramesAndRefusesOversizedBodies) {
  ConnectToPeer();
  KRNetwork::SendPacket(1, 2, nullptr);
  const std::string empty = Wire(1, 2, "");
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return peer.ReceivedCount() >= 6; }));
  EXPECT_EQ(peer.Received(), empty);
  // Checks the helper itself: if Wire did not scramble, the comparison above would be between the
  // wrong bytes.
  EXPECT_EQ(uint8_t(empty[0]), 0x7B ^ COMMAND_XOR_BYTE);

  Packet body;
  body.WriteBytes(std::vector<uint8_t>(kMax, 'a'), 0, kMax);
  KRNetwork::SendPacket(3, 4, &body);
  EXPECT_EQ(body.Length(), 0);
  // The peer's count is cumulative: 6 bytes from the empty frame, then the largest frame of
  // 65,535.
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return peer.ReceivedCount() >= 6u + 65535u; }));
  EXPECT_EQ(peer.Received().substr(6), Wire(3, 4, std::string(kMax, 'a')));

  body.Clear();
  body.WriteBytes(std::vector<uint8_t>(kMax + 1, 'b'), 0, kMax + 1);
  try {
    KRNetwork::SendPacket(5, 6, &body);
    ADD_FAILURE() << "oversized body sent";
  } catch (const vorta::ArgumentError& e) {
    EXPECT_STREQ(e.what(), "body of 65530 bytes exceeds 65529");
  }
  // The refused body keeps its contents, unlike a sent one, which is consumed.
  EXPECT_EQ(body.Length(), kMax + 1);
  EXPECT_TRUE(log.Contains("KRNetwork.SendPacket: body of 65530 bytes exceeds 65529"));
  KRNetwork::SendPacket(7, 8, nullptr);  // the stream stays in step
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return peer.ReceivedCount() >= 12u + 65535u; }));
  // This frame directly follows the largest one, which shows that the refused body put no bytes on
  // the wire.
  EXPECT_EQ(peer.Received().substr(6 + 65535), Wire(7, 8, ""));
}

TEST_F(KRNetworkTest, SendingWhileNotConnectedWarnsAndStillConsumesTheBody) {
  Packet body;
  body.WriteInt32(5);
  KRNetwork::SendPacket(1, 2, &body);
  // The body is emptied although nothing was sent, so a caller that reuses the packet does not
  // send old bytes along with new ones.
  EXPECT_EQ(body.Length(), 0);
  EXPECT_EQ(log.Count(vorta::LogLevel::Warning, "SendPacket: not connected"), 1u);
}

TEST_F(KRNetworkTest, SplitAndMergedFramesReachOnCommandInOrder) {
  ConnectToPeer();
  const std::string a = Wire(1, 1, "first"), b = Wire(2, 9, ""), c = Wire(250, 3, "third");
  // The frames are 11, 6 and 11 bytes long. Cutting at 3, 12 and 19 splits the first header, then
  // leaves one byte of the second and two of the third at the end of a chunk.
  peer.SendSplit(a + b + c, {3, a.size() + 1, a.size() + b.size() + 2});
  ASSERT_TRUE(RunUntil([&] { return events.size() >= 3; }));
  EXPECT_EQ(events, (Strings{"1/1:first", "2/9:", "250/3:third"}));
}

TEST_F(KRNetworkTest, HostileFramesKeepTheConnectionAndTheStream) {
  ConnectToPeer();
  struct Fault {
    std::string bytes;
    Strings decoded;  // before the fault
    // True if the codec is expected to discard its buffer and log that once.
    bool dropped = false;
  };
  // The 0x00 is put in after scrambling, so it replaces a byte as it appears on the wire. The
  // valid 9/9 frame in the same chunk is lost with it, whereas lengths of 0, 3 and 5 are read as
  // header-only frames and lose nothing.
  const Fault faults[] = {
      {Wire(0, 0, "").replace(1, 1, 1, char(0x00)) + Wire(9, 9, "lost"), {}, true},  // bad magic
      {Wire(3, 3, "kept") + std::string(7, char(0x33)),
       {"3/3:kept"},
       true},                                                    // garbage after a frame
      {Wire(4, 0, "", 0) + Wire(5, 0, "x"), {"4/0:", "5/0:x"}},  // lengths below 6
      {Wire(4, 3, "", 3), {"4/3:"}},
      {Wire(4, 5, "", 5), {"4/5:"}},
  };
  int next = 0;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(next);
    events.clear();
    log.Clear();
    // The fault is decoded before the next frame is sent, so that one starts a chunk of its own.
    SendDecoded(fault.bytes);
    // A marker frame with its own sub kind per round. Its arrival shows that decoding is back in
    // step after the fault.
    const std::string mark = "200/" + std::to_string(next) + ":";
    SendDecoded(Wire(200, uint8_t(next), ""));
    ASSERT_TRUE(RunUntil([&] { return Seen(mark); }));
    Strings expected = fault.decoded;
    expected.push_back(mark);
    // Comparing the whole list also catches extra commands decoded from the faulty bytes.
    EXPECT_EQ(events, expected);
    EXPECT_EQ(log.Count(vorta::LogLevel::Error, "bad frame header, buffered bytes dropped"),
              fault.dropped ? 1u : 0u);
    EXPECT_TRUE(net->SocketConnected());
    EXPECT_LT(net->recPacket.Length(), 65535);
    ++next;
  }
}

TEST_F(KRNetworkTest, FailingHandlerDoesNotStopTheCommandsBehindIt) {
  // Hides the fixture's setting for this test: the failure has to be logged with debug mode off as
  // well.
  app_test::DebugSwitch off{false};
  ConnectToPeer();
  KRNetwork::onCommand =
      std::make_shared<KRNetwork::CommandHandler>([this](double m, double s, auto) {
        if (m == 2) throw std::runtime_error("bad payload");
        events.push_back(std::to_string(int(m)) + "/" + std::to_string(int(s)));
      });
  // All three go out in one send. The exception from the middle command must be caught per
  // command, or 3/0 would be lost.
  peer.Send(Wire(1, 0, "") + Wire(2, 7, "") + Wire(3, 0, ""));
  ASSERT_TRUE(RunUntil([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (Strings{"1/0", "3/0"}));
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Handle_Commands 2_7 Error, except = bad payload"),
            1u);
}

TEST_F(KRNetworkTest, UnsetHandlerDropsQueuedCommandsAtTheNextFrame) {
  ConnectToPeer();
  // This copy of the shared pointer keeps the handler alive over the reset, so it can be put back
  // below.
  auto handler = KRNetwork::onCommand;
  KRNetwork::onCommand.reset();
  // SendDecoded makes sure that the command is queued before the frame runs; with a plain Send it
  // might arrive after the handler is back.
  SendDecoded(Wire(1, 0, "dropped"));
  // The queue is emptied even without a handler, so the command is not delivered late.
  stepper.Frames(1);  // drains the queue
  KRNetwork::onCommand = handler;
  peer.Send(Wire(2, 0, "kept"));
  ASSERT_TRUE(RunUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, (Strings{"2/0:kept"}));
}

TEST_F(KRNetworkTest, RefusedConnectReportsItsCodeAndKeepsTheQueue) {
  // Records the state at the moment of the event: the unread bytes of both packets together, then
  // the number of queued commands.
  KRNetwork::onSocketError = [this](int32_t code) {
    events.push_back("error " + std::to_string(code) + " " +
                     std::to_string(net->recPacket.Length() + net->sendPacket.Length()) + " " +
                     std::to_string(KRNetwork::commands.size()));
  };
  KRNetwork::Connect("127.0.0.1", TcpPeer::RefusedPort());
  // The refusal is in but not yet published: queue a command and fill both packets.
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return net->Status() == ENetStatus::Error; }));
  KRNetwork::commands.push_back(Command{7, 7});
  net->recPacket.WriteInt32(1);
  net->sendPacket.WriteInt32(1);
  stepper.Frames(1);
  // At the event both packets are already cleared and the one command is still queued. It is then
  // delivered in the same frame, after the error.
  EXPECT_EQ(events, (Strings{"error 10061 0 1", "7/7:"}));
  EXPECT_EQ(log.Count(vorta::LogLevel::Warning, "Socket Error ConnectionRefused"), 1u);
  stepper.Frames(2);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(KRNetworkTest, PeerCloseChangesNothingUntilPauseResets) {
  ConnectToPeer();
  peer.Close();
  ASSERT_TRUE(RunUntil([&] { return !net->SocketConnected(); }));
  stepper.Frames(3);
  EXPECT_TRUE(events.empty());
  // A close by the peer raises no event and leaves the status alone; the check on pausing is what
  // notices the dead socket.
  EXPECT_EQ(net->Status(), ENetStatus::Connected);
  net->sendPacket.WriteInt32(1);
  // No frame is stepped after this, so the reset, its event and the clearing of the send packet
  // happen inside the pause call.
  stepper.player().SetPaused(true);
  EXPECT_EQ(events, (Strings{"disconnected"}));
  EXPECT_EQ(net->Status(), ENetStatus::None);
  EXPECT_EQ(net->sendPacket.Length(), 0);
  // No socket now: resuming resets again, quietly.
  stepper.player().SetPaused(false);
  EXPECT_EQ(events, (Strings{"disconnected"}));
}

TEST_F(KRNetworkTest, PauseLeavesALiveConnectionAlone) {
  ConnectToPeer();
  stepper.player().SetPaused(true);
  // Pausing and resuming both check the connection, and neither may reset one that is still up.
  stepper.player().SetPaused(false);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(net->SocketConnected());
}

TEST_F(KRNetworkTest, DestructionDisconnects) {
  ConnectToPeer();
  vorta::Destroy(&net->Owner());
  // From here net points to a destroyed component and must not be used again.
  stepper.Frames(1);
  EXPECT_EQ(events, (Strings{"disconnected"}));
  // The next instance is a new object.
  KRNetwork* again = KRNetwork::instance();
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(again->Owner().Name(), "KRNetwork");
}

TEST_F(KRNetworkTest, InstanceIsTheRegisteredThenTheFoundThenANewOne) {
  EXPECT_EQ(KRNetwork::instance(), net);
  EXPECT_EQ(net->Owner().Name(), "KRNetwork");
  // The first instance is removed, so that the search below has only the placed one to find.
  vorta::Destroy(&net->Owner());
  stepper.Frames(1);
  KRNetwork* placed = vorta::SceneObject::Create("placed")->CreateComponent<KRNetwork>();
  KRNetwork::ResetStatics();  // forget the registration: the scene search finds it
  EXPECT_EQ(KRNetwork::instance(), placed);
}

TEST_F(KRNetworkTest, LocalAddressThroughTheReplaceableLookup) {
  struct Case {
    std::optional<std::string> address;
    bool available;
  };
  for (const Case& c :
       {Case{"10.1.2.3", true}, Case{"0.0.0.0", false}, Case{std::nullopt, false}}) {
    artifact::net::SetLocalAddressLookup([&] { return c.address; });
    EXPECT_EQ(KRNetwork::NetworkAvailible(), c.available);
    if (c.address) {
      EXPECT_EQ(KRNetwork::GetLocalIPAddress(), *c.address);
    } else {
      try {
        KRNetwork::GetLocalIPAddress();
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No network adapters with an IPv4 address in the system!");
      }
    }
  }
}

}  // namespace
