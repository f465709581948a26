// The command frame path against its floor, in one run:
// - decoding a 64 MiB scrambled stream of 4 KiB frames in 100 KiB chunks, against XOR plus
//   memcpy of the same bytes (both first copy each chunk into a receive buffer, as the socket
//   does), and the time per frame for 16-byte frames;
// - dispatching 100,000 queued commands to a Lua onCommand, against 100,000 raw lua_pcalls of
//   the same Lua function with three arguments (each with a packet userdata of its own).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "net/command_codec.h"
#include "net/kr_network.h"
#include "net/lua_bindings.h"
#include "testing/frame_stepper.h"

namespace {

using artifact::net::CommandCodec;

constexpr std::size_t kStreamBytes = 64u << 20;
constexpr std::size_t kChunk = 100u << 10;
constexpr uint8_t kXor = 0x5A;

// Scrambled frames of `frameSize` bytes filling `total` bytes.
std::vector<uint8_t> Stream(std::size_t frameSize, std::size_t total) {
  std::vector<uint8_t> out;
  out.reserve(total);
  for (std::size_t f = 0; out.size() + frameSize <= total; ++f) {
    const uint8_t header[6] = {0x7B,       0x7D, uint8_t(frameSize), uint8_t(frameSize >> 8),
                               uint8_t(f), 1};
    out.insert(out.end(), header, header + 6);
    for (std::size_t i = 6; i < frameSize; ++i) out.push_back(uint8_t(i + f));
  }
  for (uint8_t& b : out) b ^= kXor;
  return out;
}

void Decode(benchmark::State& st, std::size_t frameSize, std::size_t total) {
  const std::vector<uint8_t> stream = Stream(frameSize, total);
  const CommandCodec codec(kXor);
  std::vector<uint8_t> receive(kChunk);
  Packet buffer;
  std::deque<Command> queue;
  std::size_t frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : st) {
    for (std::size_t at = 0; at < stream.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, stream.size() - at);
      std::memcpy(receive.data(), stream.data() + at, n);
      codec.Receive(receive.data(), int32_t(n), buffer,
                    [&](Command&& c) { queue.push_back(std::move(c)); });
      frames += queue.size();
      queue.clear();  // the frame's dispatch drains the queue
    }
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(stream.size()));
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  st.counters["ns_per_frame"] = frames > 0 ? elapsed.count() / double(frames) : 0.0;
}

void BM_DecodeStream(benchmark::State& st) { Decode(st, 4096, kStreamBytes); }
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond);

void BM_XorCopyStream(benchmark::State& st) {
  const std::vector<uint8_t> stream = Stream(4096, kStreamBytes);
  std::vector<uint8_t> receive(kChunk), out(stream.size());
  for (auto _ : st) {
    for (std::size_t at = 0; at < stream.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, stream.size() - at);
      std::memcpy(receive.data(), stream.data() + at, n);
      for (std::size_t i = 0; i < n; ++i) receive[i] ^= kXor;
      std::memcpy(out.data() + at, receive.data(), n);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_XorCopyStream)->Unit(benchmark::kMillisecond);

void BM_DecodeSmallFrames(benchmark::State& st) { Decode(st, 16, 8u << 20); }
BENCHMARK(BM_DecodeSmallFrames)->Unit(benchmark::kMillisecond);

constexpr int kCommands = 100000;
constexpr const char* kHandler = "count = 0 function OnCommand(m, s, p) count = count + 1 end";

void BM_DispatchToLua(benchmark::State& st) {
  testing_support::FrameStepper stepper;
  stepper.Start();
  vorta::lua::LuaState s;
  vorta::lua::BindingRegistry registry;
  RegisterNetBindings(registry);
  s.Bind(registry);
  s.DoString(kHandler);
  s.DoString("KRNetwork.onCommand = KRNetwork.CommandHandler(OnCommand)");
  KRNetwork* net = KRNetwork::instance();
  for (auto _ : st) {
    st.PauseTiming();
    for (int i = 0; i < kCommands; ++i) KRNetwork::commands.push_back(Command{uint8_t(i), 2});
    st.ResumeTiming();
    net->Handle_Commands();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * kCommands);
  KRNetwork::ResetStatics();
}
BENCHMARK(BM_DispatchToLua)->Unit(benchmark::kMillisecond);

// The raw form hands each call a packet of its own in a userdata, as dispatch does: a full
// userdata holding a shared pointer, with a metatable whose __gc releases it. The packets are
// made outside the timing on both sides.
using PacketPtr = std::shared_ptr<Packet>;

int ReleasePacket(lua_State* L) {
  static_cast<PacketPtr*>(lua_touserdata(L, 1))->~PacketPtr();
  return 0;
}

void BM_RawPcall(benchmark::State& st) {
  vorta::lua::LuaState s;
  s.DoString(kHandler);
  lua_State* L = s.L();
  lua_getglobal(L, "OnCommand");
  const int fn = lua_gettop(L);
  lua_newtable(L);
  lua_pushcfunction(L, ReleasePacket);
  lua_setfield(L, -2, "__gc");
  const int meta = lua_gettop(L);
  std::vector<PacketPtr> packets;
  for (auto _ : st) {
    st.PauseTiming();
    packets.clear();
    for (int i = 0; i < kCommands; ++i) packets.push_back(std::make_shared<Packet>());
    st.ResumeTiming();
    for (int i = 0; i < kCommands; ++i) {
      lua_pushvalue(L, fn);
      lua_pushnumber(L, double(uint8_t(i)));
      lua_pushnumber(L, 2);
      new (lua_newuserdata(L, sizeof(PacketPtr))) PacketPtr(std::move(packets[std::size_t(i)]));
      lua_pushvalue(L, meta);
      lua_setmetatable(L, -2);
      if (lua_pcall(L, 3, 0, 0) != 0) lua_pop(L, 1);
    }
  }
  lua_settop(L, fn - 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  st.SetItemsProcessed(int64_t(st.iterations()) * kCommands);
}
BENCHMARK(BM_RawPcall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter(
      {{"BM_DecodeStream", "BM_XorCopyStream", "decode / XOR + memcpy (target within 2x)"},
       {"BM_DispatchToLua", "BM_RawPcall", "dispatch / raw lua_pcall (target within 2x)"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
