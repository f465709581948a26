/*
 * Runs AsyncClientSocket against in-process TCP peers on the loopback address, with frames stepped
 * by hand. Work on the socket thread shows at once in currentStatus, errorCode, the log and the
 * received bytes, while connected and error events wait for a frame in which SocketPump calls
 * Update. Tests therefore wait in two ways: TcpPeer::WaitFor polls without running a frame, and
 * RunUntil steps frames until its condition holds. The fixture records events as strings so that
 * their order and number can be compared as one list. The last test needs no socket and checks the
 * table from system errors to codes and names.
 */
#include "net/async_client_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/debug_log/d.h"
#include "engine/core/clock.h"
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/types/errors.h"
#include "net/socket_errors.h"
#include "testing/frame_stepper.h"
#include "testing/http_wait.h"
#include "testing/log_capture.h"
#include "testing/tcp_peer.h"

namespace {

using testing_support::TcpPeer;
using Strings = std::vector<std::string>;

// Calls the client's Update once per frame, as the frame codec does.
class SocketPump : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("NetTest.SocketPump")
  void OnUpdate() override {
    if (client != nullptr) client->Update();
  }
  // Not owned. It is assigned after CreateComponent has returned, which is why OnUpdate checks for
  // null.
  AsyncClientSocket* client = nullptr;
};

// The byte at offset i of every test stream: distinct over 251 positions, so a reordered or
// dropped run shows.
std::string Pattern(std::size_t size, std::size_t shift = 0) {
  std::string s(size, '\0');
  // The cycle of 251 does not line up with power-of-two buffer sizes: offset 4096 holds 4096 % 251
  // = 80, not 0, so a block that is repeated or skipped breaks the sequence. A shift of 3 makes
  // the first byte 3.
  for (std::size_t i = 0; i < size; ++i) s[i] = char((i + shift) % 251);
  return s;
}

// Handlers write from two threads. The status and command handlers fill events on the main thread,
// while the OnReceived handler runs on the socket thread and touches its fields under
// received_mutex_.
class AsyncClientSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The debug mode is a static setting shared with other tests, so TearDown puts the old value
    // back.
    was_debug_ = D::IsDebugMode();
    D::SetDebugMode(true);
    stepper.Start();
    vorta::SceneObject::Create("net")->CreateComponent<SocketPump>()->client = &client;
    // These handlers are added before any that a test adds, so an event is already recorded when a
    // test's own handler reacts to it.
    client.OnConnected.Add([this](AsyncClientSocket*) { events.push_back("connected"); });
    client.OnDisconnected.Add([this](AsyncClientSocket*) { events.push_back("disconnected"); });
    client.OnError.Add([this](AsyncClientSocket*, int32_t code) {
      events.push_back("error " + std::to_string(code));
    });
    client.CommandHandler.Add([this](AsyncClientSocket*) { events.push_back("command"); });
    client.OnReceived.Add([this](AsyncClientSocket*, uint8_t* data, int32_t size) {
      std::lock_guard lock(received_mutex_);
      received_.append(reinterpret_cast<const char*>(data), std::size_t(size));
      if (std::this_thread::get_id() == main_thread_) received_on_main_ = true;
      max_chunk_ = std::max(max_chunk_, size);
    });
  }
  void TearDown() override { D::SetDebugMode(was_debug_); }

  std::string Received() {
    // Returns a copy made under the lock, so the caller can compare it while the socket thread
    // goes on appending.
    std::lock_guard lock(received_mutex_);
    return received_;
  }
  bool RunUntil(const std::function<bool()>& done) {
    return testing_support::RunFramesUntil(stepper, done);
  }
  // Events of the main thread, dropping the CommandHandler calls.
  Strings StatusEvents() const {
    // CommandHandler fires on every frame, even when idle, so the number of "command" entries
    // depends on how long a wait took. Without them the list can be compared exactly.
    Strings out;
    for (const auto& e : events) {
      if (e != "command") out.push_back(e);
    }
    return out;
  }
  // A new connection to the peer, published; the events and the bytes start empty.
  void ConnectToPeer() {
    events.clear();
    ClearReceived();
    // Taken before Connect, so that the wait below is for this connection even if the peer has had
    // earlier ones.
    const int before = peer.ConnectionCount();
    client.Connect("127.0.0.1", peer.Port());
    // Stops at the first status event of whatever kind, so a refused connect fails on the next
    // line with its error shown instead of running into the wait's limit.
    ASSERT_TRUE(RunUntil([&] { return !StatusEvents().empty(); }));
    ASSERT_EQ(StatusEvents(), Strings{"connected"});
    ASSERT_TRUE(peer.WaitForConnections(before + 1));
  }
  void ClearReceived() {
    std::lock_guard lock(received_mutex_);
    received_.clear();
  }

  // The log, the peer and the stepper are declared before the client and so are destroyed after
  // it.
  testing_support::LogCapture logs;
  TcpPeer peer;
  testing_support::FrameStepper stepper;
  AsyncClientSocket client;
  Strings events;  // main thread only
  int32_t max_chunk_ = 0;
  bool received_on_main_ = false;

 private:
  bool was_debug_ = false;
  std::mutex received_mutex_;
  std::string received_;
  // Set on the thread that constructs the fixture, which is also the one that runs the test body
  // and the frames.
  std::thread::id main_thread_ = std::this_thread::get_id();
};

TEST_F(AsyncClientSocketTest, PublishesConnectedOnTheFirstUpdateBeforeThatFramesCommandHandler) {
  EXPECT_EQ(client.currentStatus(), ENetStatus::None);
  EXPECT_FALSE(client.SocketConnected());
  client.Connect("127.0.0.1", peer.Port());
  // Connect sets lastStatus itself, without a frame, so the step to Connecting raises no event.
  EXPECT_EQ(client.lastStatus(), ENetStatus::Connecting);
  EXPECT_EQ(
      logs.Count(vorta::LogLevel::Warning, "Connect 127.0.0.1 : " + std::to_string(peer.Port())),
      1u);
  // WaitFor rather than RunUntil: a stepped frame would publish the event and the check below
  // could no longer show that it waits for Update.
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return client.currentStatus() == ENetStatus::Connected; }));
  EXPECT_TRUE(events.empty());  // nothing is published between frames

  stepper.Frames(1);
  // Update publishes a status change before it raises CommandHandler, so a connected handler runs
  // ahead of that frame's command work.
  EXPECT_EQ(events, (Strings{"connected", "command"}));
  EXPECT_EQ(client.lastStatus(), ENetStatus::Connected);
  EXPECT_EQ(client.errorCode.load(), -1);
  EXPECT_TRUE(client.SocketConnected());

  stepper.Frames(2);  // no change: no event
  EXPECT_EQ(events, (Strings{"connected", "command", "command", "command"}));

  client.Connect("127.0.0.1", peer.Port());  // not from None: ignored
  stepper.Frames(1);
  EXPECT_EQ(StatusEvents(), Strings{"connected"});
  // The client can see its connect complete before the peer's thread has counted the accept.
  ASSERT_TRUE(peer.WaitForConnections(1));
  EXPECT_EQ(peer.ConnectionCount(), 1);
  EXPECT_TRUE(client.SocketConnected());
}

TEST_F(AsyncClientSocketTest, ConnectDoesNothingOutsideNone) {
  for (ENetStatus status : {ENetStatus::Connecting, ENetStatus::Connected, ENetStatus::Error,
                            ENetStatus::Disconnected}) {
    client.currentStatus(ENetStatus::Connecting);  // Error never replaces None
    // The status is forced through the setter with no socket behind it, which is why
    // SocketConnected stays false even for Connected.
    client.currentStatus(status);
    logs.Clear();
    client.Connect("127.0.0.1", peer.Port());
    EXPECT_EQ(client.currentStatus(), status);
    EXPECT_FALSE(logs.Contains("Connect 127.0.0.1"));
    EXPECT_FALSE(client.SocketConnected());
    // There is no socket to close, so this raises nothing. No frame runs in the loop either, so
    // the forced statuses are not published and events is still empty after all four rounds.
    client.Disconnect();
  }
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(peer.ConnectionCount(), 0);
}

TEST_F(AsyncClientSocketTest, RefusedConnectPublishesOneErrorWithItsCode) {
  client.Connect("127.0.0.1", TcpPeer::RefusedPort());
  ASSERT_TRUE(RunUntil([&] { return !StatusEvents().empty(); }));
  EXPECT_EQ(StatusEvents(), Strings{"error 10061"});
  EXPECT_EQ(events.back(), "command");  // the error came first in its frame
  EXPECT_EQ(client.errorCode.load(), 10061);
  EXPECT_EQ(
      logs.Count(vorta::LogLevel::Error, "ConnectCallback SocketException : Connection refused"),
      1u);
  // The status stays Error over these frames, but Update publishes a change once, so no second
  // event follows.
  stepper.Frames(3);
  EXPECT_EQ(StatusEvents(), Strings{"error 10061"});
  EXPECT_EQ(client.currentStatus(), ENetStatus::Error);
  EXPECT_FALSE(client.SocketConnected());
}

TEST_F(AsyncClientSocketTest, OnErrorHandlerThatDisconnectsCompletes) {
  // Disconnect is called here from inside the Update that is publishing the error, so it must
  // neither block nor be undone when that Update goes on.
  client.OnError.Add([&](AsyncClientSocket* sender, int32_t) { sender->Disconnect(); });
  client.Connect("127.0.0.1", TcpPeer::RefusedPort());
  ASSERT_TRUE(RunUntil([&] { return StatusEvents().size() >= 2; }));
  EXPECT_EQ(StatusEvents(), (Strings{"error 10061", "disconnected"}));
  EXPECT_EQ(client.currentStatus(), ENetStatus::None);
  // If Update stored Error in lastStatus after its handlers had returned, the two statuses would
  // disagree here and the next frames could publish again.
  EXPECT_EQ(client.lastStatus(), ENetStatus::None);
  stepper.Frames(2);
  EXPECT_EQ(StatusEvents(), (Strings{"error 10061", "disconnected"}));
}

TEST_F(AsyncClientSocketTest, DisconnectFiresDisconnectedInsideTheCallAndNothingAfter) {
  ConnectToPeer();
  events.clear();
  client.Disconnect();
  // No frame has run since the call: unlike connected and error, disconnected does not wait for
  // Update.
  EXPECT_EQ(events, Strings{"disconnected"});
  EXPECT_EQ(client.currentStatus(), ENetStatus::None);
  EXPECT_EQ(client.lastStatus(), ENetStatus::None);
  EXPECT_FALSE(client.SocketConnected());
  stepper.Frames(2);
  EXPECT_EQ(events, (Strings{"disconnected", "command", "command"}));

  client.Disconnect();  // no socket: no event
  EXPECT_EQ(StatusEvents(), Strings{"disconnected"});

  ConnectToPeer();  // a fresh connection after a disconnect
  EXPECT_EQ(peer.ConnectionCount(), 2);
  EXPECT_TRUE(client.SocketConnected());
}

TEST_F(AsyncClientSocketTest, DisconnectAfterAnUnpublishedErrorNeverPublishesIt) {
  client.Connect("127.0.0.1", TcpPeer::RefusedPort());
  // Waits without a frame, so the error is in currentStatus but has not been published.
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return client.currentStatus() == ENetStatus::Error; }));
  client.Disconnect();
  // A refused connect still counts as something to disconnect, so this event is raised, while the
  // pending error is dropped and its code goes back to -1.
  EXPECT_EQ(events, Strings{"disconnected"});
  stepper.Frames(2);
  EXPECT_EQ(StatusEvents(), Strings{"disconnected"});
  EXPECT_EQ(client.errorCode.load(), -1);
}

TEST_F(AsyncClientSocketTest, ACompletionAfterDisconnectLeavesTheClientIdle) {
  client.Connect("127.0.0.1", peer.Port());
  client.Disconnect();  // the connect may still complete on the socket thread
  // The connect may finish before or after Disconnect, and the expectations hold for both. If a
  // late completion set Connected, these frames would publish it.
  stepper.Frames(3);
  EXPECT_EQ(StatusEvents(), Strings{"disconnected"});
  EXPECT_EQ(client.currentStatus(), ENetStatus::None);
  EXPECT_FALSE(client.SocketConnected());
}

TEST_F(AsyncClientSocketTest, BadHostOrPortIsRaisedWithTheStatusUnchanged) {
  // The values next to the valid range of 0 to 65535 on either side.
  for (int port : {-1, 65536}) {
    try {
      client.Connect("127.0.0.1", port);
      ADD_FAILURE() << "port " << port << " accepted";
    } catch (const vorta::ArgumentError& e) {
      EXPECT_EQ(e.param(), "port");
    }
  }
  // Names under .invalid are reserved and do not resolve, so this takes the lookup failure path.
  // Like a bad port it is thrown to the caller, with no error event.
  EXPECT_THROW(client.Connect("host.invalid", peer.Port()), artifact::net::HostResolveError);
  EXPECT_EQ(client.currentStatus(), ENetStatus::None);
  EXPECT_EQ(client.lastStatus(), ENetStatus::None);
  stepper.Frames(1);
  EXPECT_TRUE(StatusEvents().empty());
  ConnectToPeer();  // still usable
}

TEST_F(AsyncClientSocketTest, ChunksReachOnReceivedInOrderOnTheSocketThread) {
  ConnectToPeer();
  const std::string whole = Pattern(300'000);
  // The list holds cut offsets, not sizes: the pieces are 1, 6, 102,393, 1, 102,399 and 45,200
  // bytes long.
  peer.SendSplit(whole.substr(0, 250'000), {1, 7, 102'400, 102'401, 204'800});
  peer.SendSlowly(whole.substr(250'000), 4'999, std::chrono::milliseconds(1));
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return Received().size() >= whole.size(); }));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would put both long strings into the failure
  // message.
  EXPECT_TRUE(Received() == whole);
  // Read without the lock: both fields were written under the same lock hold that appended the
  // bytes, and Received() has since taken that lock and seen the last of them.
  EXPECT_FALSE(received_on_main_);
  EXPECT_LE(max_chunk_, AsyncClientSocket::ReceiveBufferSize);
  stepper.Frames(1);
  EXPECT_EQ(StatusEvents(), Strings{"connected"});
}

TEST_F(AsyncClientSocketTest, LargeSendToASlowReaderArrivesWholeAndInOrder) {
  ConnectToPeer();
  peer.ReadSlowly(16'384, std::chrono::milliseconds(1));
  const std::string head = "xx";
  // Two extra bytes on each side of the pattern make index 2 and count 1 << 20 select exactly the
  // pattern. A Send that ignored the index would fail the comparison.
  const std::string body = head + Pattern(1 << 20, 3) + head;
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  client.Send(std::span(bytes, body.size()), 2, 1 << 20);  // index and count inside the data
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return peer.ReceivedCount() >= (1u << 20); }));
  EXPECT_TRUE(peer.Received() == body.substr(2, 1 << 20));
  EXPECT_EQ(client.currentStatus(), ENetStatus::Connected);

  // The body has 1,048,580 bytes, so index 1,048,579 with count 2 ends one byte past it. The bad
  // range is not thrown to the caller but logged, and it sets Error within the call.
  client.Send(std::span(bytes, body.size()), int32_t(body.size()) - 1, 2);  // past the end
  EXPECT_EQ(client.currentStatus(), ENetStatus::Error);
  EXPECT_TRUE(logs.Contains("Send Exception : "));
}

TEST_F(AsyncClientSocketTest, SendToAPeerThatStoppedReadingTimesOutOnTheRealTimeClock) {
  TcpPeer stalled(TcpPeer::Reading::Stopped, 4096);
  client.Connect("127.0.0.1", stalled.Port());
  ASSERT_TRUE(RunUntil([&] { return !StatusEvents().empty(); }));
  const std::string big = Pattern(16 << 20);  // more than both kernel buffers hold
  std::atomic<bool> sent{false};
  const double start = vorta::Clock::RealTime();
  // Send holds the main thread until its timeout, and the stepper controls real time, so another
  // thread has to move the clock meanwhile.
  std::thread clock([&] {
    // Moves real time on until the Send gives up; the cap only ends a hung test.
    TcpPeer::WaitFor([&] {
      if (!sent && vorta::Clock::RealTime() - start < 60) stepper.AdvanceRealTime(0.25);
      return sent.load();
    });
  });
  client.Send(std::span(reinterpret_cast<const uint8_t*>(big.data()), big.size()), 0,
              int32_t(big.size()));
  const double held = vorta::Clock::RealTime() - start;
  // Must be set before the join, because the clock thread's wait ends on it.
  sent = true;
  clock.join();
  // The lower bound shows that Send waited its full timeout, the upper one that it gave up before
  // the clock thread's cap.
  EXPECT_GE(held, AsyncClientSocket::SendTimeoutSeconds.load());
  EXPECT_LT(held, 60.0);
  EXPECT_LT(stalled.ReceivedCount(), big.size());
  EXPECT_EQ(client.errorCode.load(), 10060);
  EXPECT_EQ(logs.Count(vorta::LogLevel::Error, "Send SocketException : Connection timed out"), 1u);
  // Send has already set the status and the code, but the event still needs a frame.
  stepper.Frames(1);
  EXPECT_EQ(StatusEvents(), (Strings{"connected", "error 10060"}));
  client.Disconnect();
  EXPECT_EQ(StatusEvents(), (Strings{"connected", "error 10060", "disconnected"}));
}

TEST_F(AsyncClientSocketTest, AnOnReceivedHandlerSendsOnTheSocketThread) {
  client.OnReceived.Add([](AsyncClientSocket* sender, uint8_t* data, int32_t size) {
    // Echoes each chunk from within the receive callback. No frame is stepped while the echo runs,
    // so a Send that waited for Update or for the callback to return would hang here.
    sender->Send(std::span<const uint8_t>(data, std::size_t(size)), 0, size);
  });
  ConnectToPeer();
  const std::string bytes = Pattern(300'000);
  peer.Send(bytes);
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return peer.ReceivedCount() >= bytes.size(); }));
  EXPECT_TRUE(peer.Received() == bytes);
  EXPECT_EQ(client.currentStatus(), ENetStatus::Connected);
}

TEST_F(AsyncClientSocketTest, SendAfterThePeerResetSetsErrorWithTheSystemsCode) {
  ConnectToPeer();
  peer.Reset();
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return !client.SocketConnected(); }));
  // Until the receive side has taken the reset, a write reports the reset itself (10054).
  ASSERT_TRUE(TcpPeer::WaitFor(
      [&] { return logs.Contains("ReceiveCallback Exception : Connection reset by peer"); }));
  const uint8_t byte[1] = {1};
  client.Send(byte, 0, 1);
  // The reset alone leaves the status at Connected; the failed Send is what sets Error, and the
  // next frame publishes it.
  EXPECT_EQ(client.currentStatus(), ENetStatus::Error);
  EXPECT_EQ(client.errorCode.load(), 10058);
  EXPECT_EQ(logs.Count(vorta::LogLevel::Error, "Send SocketException : Broken pipe"), 1u);
  stepper.Frames(1);
  EXPECT_EQ(StatusEvents(), (Strings{"connected", "error 10058"}));
}

// Sends from a second thread while the connection is closed and made anew, against a peer
// that reads slowly so that Sends wait for room: a Send cut off by the close writes none of
// its remaining bytes on the next connection.
TEST_F(AsyncClientSocketTest, ASendCutOffByDisconnectLeavesTheNextConnectionAlone) {
  TcpPeer slow(TcpPeer::Reading::Record, 4096);
  const std::string piece = Pattern(4096);  // no multiple of 251: a stream cut mid-piece shows
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
    // Keeps sending in the gaps between connections too. Such a Send must leave the status at
    // None, or the next Connect would be ignored.
    while (!stop) {
      client.Send(std::span(bytes, piece.size()), 0, int32_t(piece.size()));
      std::this_thread::yield();
    }
  });
  for (int connection = 0; connection < 3; ++connection) {
    client.Connect("127.0.0.1", slow.Port());
    // EXPECT rather than ASSERT while the sender runs: an early return would destroy a joinable
    // std::thread, which ends the process.
    EXPECT_TRUE(slow.WaitForConnections(connection + 1));
    slow.ReadSlowly(4096, std::chrono::milliseconds(1), connection);
    // 64,000 bytes are more than 15 pieces, so Disconnect comes while the sender is in full flow.
    EXPECT_TRUE(TcpPeer::WaitFor([&] { return slow.ReceivedCount(connection) >= 64'000; }));
    client.Disconnect();
  }
  stop = true;
  sender.join();
  for (int connection = 0; connection < 3; ++connection) {
    const std::string got = slow.Received(connection);
    // Counts the bytes that match endless repeats of piece. A stream may end inside a piece but
    // must start at its first byte: the rest of a Send cut at offset 1000 would begin with 1000 %
    // 251 = 247 instead of 0 and stop the count at once.
    std::size_t i = 0;
    while (i < got.size() && got[i] == piece[i % piece.size()]) ++i;
    EXPECT_EQ(i, got.size()) << "connection " << connection;
  }
  EXPECT_EQ(client.currentStatus(), ENetStatus::None);
}

TEST_F(AsyncClientSocketTest, PeerCloseOrResetEndsTheReceiveLoopWithoutAStatusChange) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    logs.Clear();
    ConnectToPeer();
    peer.Send("tail");
    // The data is awaited before the peer resets, since a reset may discard bytes that have not
    // yet been read.
    ASSERT_TRUE(TcpPeer::WaitFor([&] { return Received().ends_with("tail"); }));
    if (reset) {
      peer.Reset();
    } else {
      peer.Close();
    }
    ASSERT_TRUE(TcpPeer::WaitFor([&] { return !client.SocketConnected(); }));
    if (reset) {
      EXPECT_TRUE(TcpPeer::WaitFor(
          [&] { return logs.Contains("ReceiveCallback Exception : Connection reset by peer"); }));
    }
    stepper.Frames(3);
    EXPECT_EQ(StatusEvents(), Strings{"connected"});
    // The status and the socket disagree on purpose here: the loss shows in SocketConnected, while
    // the status stays Connected until a failing Send or a Disconnect changes it.
    EXPECT_EQ(client.currentStatus(), ENetStatus::Connected);
    EXPECT_FALSE(client.SocketConnected());  // and it stays so

    client.Disconnect();  // an error while shutting down is never published
    if (reset) {
      EXPECT_TRUE(
          logs.Contains("Socket Shutdown SocketExceptionTransport endpoint is not connected"));
    }
    stepper.Frames(1);
    EXPECT_EQ(StatusEvents(), (Strings{"connected", "disconnected"}));
  }
}

TEST(SocketErrors, MapTheSystemErrorsToTheSocketNumberingAndNames) {
  struct Row {
    int errno_value;
    int32_t code;
    const char* name;
  };
  // EPIPE and ESHUTDOWN share one code, and ENOENT stands for the errors without a socket number,
  // which become -1 with a name of their own.
  const Row rows[] = {
      {ECONNREFUSED, 10061, "ConnectionRefused"},
      {ETIMEDOUT, 10060, "TimedOut"},
      {ECONNRESET, 10054, "ConnectionReset"},
      {ECONNABORTED, 10053, "ConnectionAborted"},
      {ENETUNREACH, 10051, "NetworkUnreachable"},
      {EHOSTUNREACH, 10065, "HostUnreachable"},
      {ENOTCONN, 10057, "NotConnected"},
      {EADDRNOTAVAIL, 10049, "AddressNotAvailable"},
      {EACCES, 10013, "AccessDenied"},
      {EINVAL, 10022, "InvalidArgument"},
      {EAFNOSUPPORT, 10047, "AddressFamilyNotSupported"},
      {ENOBUFS, 10055, "NoBufferSpaceAvailable"},
      {EISCONN, 10056, "IsConnected"},
      {EINPROGRESS, 10036, "InProgress"},
      {EWOULDBLOCK, 10035, "WouldBlock"},
      {EPIPE, 10058, "Shutdown"},
      {ESHUTDOWN, 10058, "Shutdown"},
      {ENOENT, -1, "SocketError"},
  };
  for (const Row& row : rows) {
    const int32_t code =
        artifact::net::SocketErrorCode(std::error_code(row.errno_value, std::system_category()));
    EXPECT_EQ(code, row.code) << row.name;
    EXPECT_EQ(artifact::net::SocketErrorName(code), row.name);
  }
  EXPECT_EQ(artifact::net::SocketErrorCode(std::error_code()), 0);
  // An error of another category also gives -1, because its value is not an errno. Success is 0,
  // and a code outside the table has an empty name.
  EXPECT_EQ(artifact::net::SocketErrorCode(std::make_error_code(std::io_errc::stream)), -1);
  EXPECT_EQ(artifact::net::SocketErrorName(12345), "");
}

}  // namespace
