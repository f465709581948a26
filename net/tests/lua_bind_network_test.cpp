// KRNetwork as the scripts see it: a real Lua state, the frame loop and the TCP peer.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "app/tests/support/test_support.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "net/kr_network.h"
#include "net/local_address.h"
#include "net/lua_bindings.h"
#include "testing/frame_stepper.h"
#include "testing/http_wait.h"
#include "testing/log_capture.h"
#include "testing/tcp_peer.h"

namespace {

using testing_support::TcpPeer;

// Builds one frame as the peer should see it: the two fixed bytes, the length of the whole frame
// as 16 bits with the low byte first, the two kinds, then the payload. A 4-byte payload gives n =
// 10, so the length bytes are 0A 00. The XOR comes last and runs over all of it, header included,
// so a length can't be read off the raw bytes.
std::string Wire(uint8_t mainKind, uint8_t subKind, const std::string& payload) {
  const std::size_t n = payload.size() + 6;
  std::string s = {char(0x7B),   char(0x7D),     char(n & 0xFF),
                   char(n >> 8), char(mainKind), char(subKind)};
  s += payload;
  for (char& c : s) c = char(uint8_t(c) ^ COMMAND_XOR_BYTE);
  return s;
}
std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// The script's callbacks append to `seen`; a command whose main kind is 13 raises.
constexpr std::string_view kScript = R"lua(
  seen = {}
  local function add(s) seen[#seen + 1] = s end
  KRNetwork.onCommand = KRNetwork.CommandHandler(function(m, s, p)
    if m == 13 then error("unlucky " .. s) end
    add(m .. "/" .. s .. ":" .. (p.Length >= 4 and p:ReadInt32() or "-"))
  end)
  KRNetwork.onSocketConnected = function() add("connected") end
  KRNetwork.onSocketDisconnected = function() add("disconnected") end
  KRNetwork.onSocketError = function(code) add("error " .. code) end
  function seenText() return table.concat(seen, " ") end
)lua";

class KRNetworkLuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KRNetwork::ResetStatics();
    stepper.Start();
    vorta::lua::BindingRegistry registry;
    RegisterNetBindings(registry);
    state.Bind(registry);
    state.DoString(kScript, "script");
  }
  void TearDown() override { KRNetwork::ResetStatics(); }

  // Joins the entries with single spaces in the order the callbacks added them; before any
  // callback has run the result is an empty string.
  std::string Seen() { return state.DoString("return seenText()")[0].AsText(); }
  // Compares the whole text, not a part of it, so an extra, missing or misplaced entry keeps the
  // condition false.
  bool RunUntilSeen(const std::string& text) {
    return testing_support::RunFramesUntil(stepper, [&] { return Seen() == text; });
  }
  void Run(const std::string& chunk) { state.DoString(chunk, "test"); }
  // Returns the error text, or an empty string when the chunk ran through. The chunk becomes the
  // body of a function, so its locals vanish afterwards, while globals such as `big` stay for
  // later chunks.
  std::string Error(const std::string& chunk) {
    return state
        .DoString("local ok, e = pcall(function() " + chunk +
                  " end) return ok and '' or tostring(e)")[0]
        .AsText();
  }

  app_test::DebugSwitch debug{false};
  testing_support::LogCapture log;
  testing_support::FrameStepper stepper;
  TcpPeer peer;
  // Declared last and so destroyed first, while the peer, the stepper and the log capture still
  // exist. TearDown resets the statics before that, with the Lua state that supplied the callbacks
  // still alive.
  vorta::lua::LuaState state;
};

TEST_F(KRNetworkLuaTest, ScriptConnectsSendsAndReceivesCommands) {
  Run("KRNetwork.Connect('127.0.0.1', " + std::to_string(peer.Port()) + ")");
  ASSERT_TRUE(RunUntilSeen("connected"));
  // The client can see its connect complete before the peer's thread has counted the accept.
  ASSERT_TRUE(peer.WaitForConnections(1));
  // Counts after the decoder's handler: a counted byte is decoded.
  std::atomic<std::size_t> received{0};
  KRNetwork::instance()->asyncClient->OnReceived.Add(
      [&](AsyncClientSocket*, uint8_t*, int32_t n) { received += std::size_t(n); });
  EXPECT_EQ(state.DoString("return KRNetwork.instance.SocketConnected")[0].AsBool(), true);
  EXPECT_EQ(state.DoString("return KRNetwork.instance:Status()")[0].AsNumber(), 2);

  // A nil body sends a bare header. Sending p also drains it: its four bytes count as read
  // afterwards, hence bodyLeft = 0.
  Run("KRNetwork.SendPacket(1, 2, nil) local p = Packet() p:Write4(77) KRNetwork.SendPacket(3, 4, p)"
      " bodyLeft = p.Length");
  EXPECT_EQ(state.DoString("return bodyLeft")[0].AsNumber(), 0);
  // 6 bytes for the frame without a body plus 10 for the one carrying 77.
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return peer.ReceivedCount() >= 16; }));
  EXPECT_EQ(peer.Received(), Wire(1, 2, "") + Wire(3, 4, Int32(77)));

  // Split and merged frames; the failing one is logged and the ones behind it still arrive.
  const std::string a = Wire(5, 6, Int32(100)), b = Wire(13, 1, ""), c = Wire(7, 8, Int32(-3));
  // a has 10 bytes and b has 6, so the list is {2, 17}. As offsets into the run of 26 bytes, 2
  // falls inside a's header and 17 lies one byte into c.
  peer.SendSplit(a + b + c, {2, a.size() + b.size() + 1});
  // 13/1 leaves no entry because the callback raises before it reaches add.
  ASSERT_TRUE(RunUntilSeen("connected 5/6:100 7/8:-3"));
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Handle_Commands 13_1 Error, except = "), 1u);
  EXPECT_TRUE(log.Contains("unlucky 1"));

  // Unset, the handler drops what is queued; set again, only newer commands arrive.
  Run("saved = KRNetwork.onCommand KRNetwork.onCommand = nil");
  EXPECT_TRUE(state.DoString("return KRNetwork.onCommand == nil")[0].AsBool());
  peer.Send(Wire(9, 9, Int32(1)));
  const std::size_t total = a.size() + b.size() + c.size() + 10;
  ASSERT_TRUE(TcpPeer::WaitFor([&] { return received.load() >= total; }));
  // The byte count shows only that the 9/9 command was decoded. This frame lets the queue be
  // emptied while no handler is set; without it the command could still be waiting when the
  // handler returns.
  stepper.Frames(1);
  Run("KRNetwork.onCommand = saved");
  peer.Send(Wire(10, 10, Int32(2)));
  ASSERT_TRUE(RunUntilSeen("connected 5/6:100 7/8:-3 10/10:2"));

  // Oversized bodies raise, send nothing and stay unread.
  EXPECT_EQ(Error("big = Packet() big:WriteBytes(string.rep('x', 65526)) "
                  "KRNetwork.SendPacket(1, 1, big)"),
            "KRNetwork.SendPacket: body of 65530 bytes exceeds 65529");
  EXPECT_EQ(state.DoString("return big.Length")[0].AsNumber(), 65530);

  Run("KRNetwork.Reset()");
  // No frame runs between the reset and this check, so "disconnected" has to be reported from
  // within Reset itself.
  EXPECT_EQ(Seen(), "connected 5/6:100 7/8:-3 10/10:2 disconnected");
}

TEST_F(KRNetworkLuaTest, RefusedPortReachesOnSocketError) {
  Run("KRNetwork.Connect('127.0.0.1', " + std::to_string(TcpPeer::RefusedPort()) + ")");
  // 10061 is the Winsock code for a refused connection. The exact match also rules out a
  // "connected" or "disconnected" entry beside it.
  ASSERT_TRUE(RunUntilSeen("error 10061"));
}

TEST_F(KRNetworkLuaTest, PauseHandlerEnumsAndReadOnlyInstance) {
  Run("KRNetwork.instance:OnApplicationPause(true)");  // no socket: a quiet reset
  EXPECT_EQ(Seen(), "");
  // Checks two enum values in one number: 1 in the units and 2 in the tens give 21.
  EXPECT_EQ(state
                .DoString("return KRNetwork.EDecodeResult.ERR_HeaderCode + "
                          "10 * KRNetwork.EDecodeResult.ERR_Length")[0]
                .AsNumber(),
            21);
  EXPECT_NE(Error("KRNetwork.instance = nil"), "");
  EXPECT_TRUE(state.DoString("return KRNetwork.instance ~= nil")[0].AsBool());

  // With no address to be found, the availability check answers false, whereas asking for the
  // address raises an error.
  artifact::net::SetLocalAddressLookup([] { return std::nullopt; });
  EXPECT_FALSE(state.DoString("return KRNetwork.NetworkAvailible()")[0].AsBool());
  EXPECT_EQ(Error("KRNetwork.GetLocalIPAddress()"),
            "KRNetwork.GetLocalIPAddress: No network adapters with an IPv4 address in the system!");
  artifact::net::SetLocalAddressLookup([] { return std::string("192.168.0.9"); });
  EXPECT_EQ(state.DoString("return KRNetwork.GetLocalIPAddress()")[0].AsText(), "192.168.0.9");
}

}  // namespace
