// The socket client against a raw Asio client (blocking calls on the calling thread), both
// against one in-process TCP peer on loopback: 256 MiB sent in 64 KiB Sends to the peer's
// sink, 256 MiB received from the peer's source (ours through OnReceived, the raw client
// reading into a buffer of the same size), and 10,000 one-byte round trips to the peer's echo.
// A send is done when the peer has counted every byte.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "bench/ratio_reporter.h"
#include "net/async_client_socket.h"
#include "testing/tcp_peer.h"

namespace {

using asio::ip::tcp;
using testing_support::TcpPeer;

// Each benchmark opens its own connection to one shared peer, then moves bytes in one direction or
// back and forth. Ours and Raw do the same set-up in their constructors, so connecting stays
// outside the timed loops. Byte totals run on across iterations, and waits on a counter therefore
// aim at the running total rather than at the size of one iteration. Waiting for the last byte is
// part of the measured time on both sides.
constexpr uint64_t kTotal = uint64_t(256) << 20;
constexpr std::size_t kPiece = 64 << 10;
constexpr int kRoundTrips = 10'000;

// Made on first use and kept until exit, so all benchmarks connect to the same port.
TcpPeer& Peer() {
  static TcpPeer peer(TcpPeer::Reading::Count);
  return peer;
}

// Counts received bytes and wakes a waiter once a target is reached.
class Arrivals {
 public:
  // Called from the client's receive handler. The count is kept even when nobody is waiting, so
  // bytes that come in before WaitFor are not lost. One notification is enough because a single
  // thread waits.
  void Add(std::size_t n) {
    std::lock_guard lock(mutex_);
    count_ += n;
    if (count_ >= target_) reached_.notify_one();
  }
  void WaitFor(uint64_t target) {
    std::unique_lock lock(mutex_);
    target_ = target;
    // The condition is tested before sleeping, so a target already reached returns at once, and it
    // is tested again after a spurious wake-up.
    reached_.wait(lock, [&] { return count_ >= target_; });
  }
  uint64_t Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  uint64_t count_ = 0;
  // Starts at the largest value so that Add notifies nobody before the first WaitFor sets a real
  // target.
  uint64_t target_ = ~uint64_t(0);
};

// Our client, connected to a new connection of the peer that reads as `reading`.
class Ours {
 public:
  // The handler is added before Connect, so no early bytes can slip past it. The connection count
  // is read before connecting as well, which makes before + 1 stand for this connection. The
  // peer's reading mode is set only after both ends have been waited for.
  explicit Ours(TcpPeer::Reading reading) {
    client.OnReceived.Add(
        [this](AsyncClientSocket*, uint8_t*, int32_t size) { arrivals.Add(std::size_t(size)); });
    const int before = Peer().ConnectionCount();
    client.Connect("127.0.0.1", Peer().Port());
    TcpPeer::WaitFor([&] { return client.currentStatus() == ENetStatus::Connected; });
    Peer().WaitForConnections(before + 1);
    Peer().SetReading(reading);
  }
  AsyncClientSocket client;
  Arrivals arrivals;
};

// The io_context is declared before the socket that refers to it, so it is built first and
// destroyed last. It is never run, as only blocking calls are used.
class Raw {
 public:
  explicit Raw(TcpPeer::Reading reading) : socket(io) {
    const int before = Peer().ConnectionCount();
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), uint16_t(Peer().Port())));
    Peer().WaitForConnections(before + 1);
    Peer().SetReading(reading);
  }
  asio::io_context io;
  tcp::socket socket;
};

// The target is the caller's running total, and the second argument gives this wait a limit of its
// own, since moving 256 MiB can take a while.
void WaitForSink(uint64_t target) {
  TcpPeer::WaitFor([&] { return Peer().ReceivedCount() >= target; }, 600);
}

void BM_SendOurs(benchmark::State& state) {
  Ours ours(TcpPeer::Reading::Count);
  const std::vector<uint8_t> piece(kPiece, 7);
  uint64_t sent = 0;
  for (auto _ : state) {
    // 256 MiB in pieces of 64 KiB makes 4,096 Sends per iteration. The total divides evenly, so
    // there is no short last piece.
    for (uint64_t done = 0; done < kTotal; done += kPiece) {
      ours.client.Send(piece, 0, int32_t(kPiece));
    }
    sent += kTotal;
    WaitForSink(sent);
  }
  state.SetBytesProcessed(int64_t(sent));
}
// Real time is used because much of the work is done on other threads or spent waiting, which this
// thread's CPU time would not show. The fixed iteration count and the real-time setting both
// become part of the benchmark's name, which main relies on.
BENCHMARK(BM_SendOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SendRaw(benchmark::State& state) {
  Raw raw(TcpPeer::Reading::Count);
  const std::vector<uint8_t> piece(kPiece, 7);
  uint64_t sent = 0;
  for (auto _ : state) {
    for (uint64_t done = 0; done < kTotal; done += kPiece) {
      // asio::write returns only once the whole piece has been handed to the socket, and throws on
      // an error.
      asio::write(raw.socket, asio::buffer(piece));
    }
    sent += kTotal;
    WaitForSink(sent);
  }
  state.SetBytesProcessed(int64_t(sent));
}
BENCHMARK(BM_SendRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReceiveOurs(benchmark::State& state) {
  Ours ours(TcpPeer::Reading::Count);
  uint64_t received = 0;
  for (auto _ : state) {
    Peer().Stream(kTotal, kPiece);
    // Arrivals never resets, so the second iteration waits for 536,870,912 bytes, not for
    // 268,435,456 again.
    received += kTotal;
    ours.arrivals.WaitFor(received);
  }
  state.SetBytesProcessed(int64_t(received));
}
BENCHMARK(BM_ReceiveOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReceiveRaw(benchmark::State& state) {
  Raw raw(TcpPeer::Reading::Count);
  std::vector<uint8_t> buffer(AsyncClientSocket::ReceiveBufferSize);
  uint64_t received = 0;
  for (auto _ : state) {
    Peer().Stream(kTotal, kPiece);
    // read_some may return with any part of the buffer filled, so the loop adds up the sizes. The
    // next stream is requested only after this one is drained, so no read takes bytes of a later
    // iteration.
    for (uint64_t got = 0; got < kTotal;) got += raw.socket.read_some(asio::buffer(buffer));
    received += kTotal;
  }
  state.SetBytesProcessed(int64_t(received));
}
BENCHMARK(BM_ReceiveRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RoundTripOurs(benchmark::State& state) {
  Ours ours(TcpPeer::Reading::Echo);
  const uint8_t byte[1] = {42};
  uint64_t back = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      ours.client.Send(byte, 0, 1);
      // The target grows by one per byte sent, so each echo must be back before the next byte
      // leaves and only one is under way at a time.
      ours.arrivals.WaitFor(++back);
    }
  }
  state.SetItemsProcessed(int64_t(back));
}
BENCHMARK(BM_RoundTripOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RoundTripRaw(benchmark::State& state) {
  Raw raw(TcpPeer::Reading::Echo);
  uint8_t byte[1] = {42};
  int64_t back = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      asio::write(raw.socket, asio::buffer(byte));
      // The echo is read into the same array, which is why it is not const here. asio::read blocks
      // until that one byte has arrived.
      asio::read(raw.socket, asio::buffer(byte));
      ++back;
    }
  }
  state.SetItemsProcessed(back);
}
BENCHMARK(BM_RoundTripRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// The names must carry the suffixes that Iterations(3) and UseRealTime add; changing either
// setting on a benchmark means changing them here.
int main(int argc, char** argv) {
  return bench_support::RunWithRatios(
      argc, argv,
      {
          {"BM_SendOurs/iterations:3/real_time", "BM_SendRaw/iterations:3/real_time",
           "send 256 MiB in 64 KiB Sends / raw Asio (target within 1.2x)"},
          {"BM_ReceiveOurs/iterations:3/real_time", "BM_ReceiveRaw/iterations:3/real_time",
           "receive 256 MiB / raw Asio (target within 1.2x)"},
          {"BM_RoundTripOurs/iterations:3/real_time", "BM_RoundTripRaw/iterations:3/real_time",
           "10,000 one-byte round trips / raw Asio"},
      });
}
