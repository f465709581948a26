// Building and reading back 1,000,000 command bodies of 62 bytes (ten typed values of every
// width and one counted 16-byte run) in one reused Packet, cleared between bodies, against a
// hand-written little-endian writer and reader over one reused std::vector<uint8_t> with
// memcpy. Both sides read the run back as a new array, as ReadBytes returns one; the counters
// give the allocations per body of the writes and of the reads once the storage has grown.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/ratio_reporter.h"
#include "net/packet.h"

namespace {

constexpr int kBodies = 1'000'000;
const uint8_t kRun[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void Build(Packet& p, int i) {
  p.WriteByte(uint8_t(i));
  p.WriteBoolean(i & 1);
  p.WriteInt16(int16_t(i));
  p.WriteUInt16(uint16_t(i));
  p.WriteInt32(i);
  p.WriteUInt32(uint32_t(i));
  p.WriteSingle(float(i));
  p.WriteInt64(i);
  p.WriteUInt64(uint64_t(i));
  p.WriteDouble(i);
  p.WriteBytes(kRun);
}

int64_t ReadBack(Packet& p) {
  int64_t sum = p.ReadByte();
  sum += p.ReadBoolean();
  sum += p.ReadInt16();
  sum += p.ReadUInt16();
  sum += p.ReadInt32();
  sum += p.ReadUInt32();
  sum += int64_t(p.ReadSingle());
  sum += p.ReadInt64();
  sum += int64_t(p.ReadUInt64());
  sum += int64_t(p.ReadDouble());
  sum += int64_t(p.ReadBytes().size());
  return sum;
}

// The hand-written form: a cursor over one reused vector, grown by the same margin.
class Hand {
 public:
  void Clear() { write_ = read_ = 0; }
  template <class T>
  void Put(T v) {
    if (write_ + sizeof v > buf_.size()) buf_.resize(write_ + sizeof v + 64);
    std::memcpy(buf_.data() + write_, &v, sizeof v);
    write_ += sizeof v;
  }
  void PutRun(const uint8_t* run, std::size_t n) {
    Put(int32_t(n));
    if (write_ + n > buf_.size()) buf_.resize(write_ + n + 64);
    std::memcpy(buf_.data() + write_, run, n);
    write_ += n;
  }
  template <class T>
  T Get() {
    T v{};
    if (write_ - read_ < sizeof v) return v;
    std::memcpy(&v, buf_.data() + read_, sizeof v);
    read_ += sizeof v;
    return v;
  }
  std::vector<uint8_t> GetRun() {
    const int32_t n = Get<int32_t>();
    if (n < 0 || write_ - read_ < std::size_t(n)) return {};
    std::vector<uint8_t> run(buf_.begin() + std::ptrdiff_t(read_),
                             buf_.begin() + std::ptrdiff_t(read_) + n);
    read_ += std::size_t(n);
    return run;
  }

 private:
  std::vector<uint8_t> buf_;
  std::size_t write_ = 0;
  std::size_t read_ = 0;
};

void Build(Hand& h, int i) {
  h.Put(uint8_t(i));
  h.Put(uint8_t(i & 1));
  h.Put(int16_t(i));
  h.Put(uint16_t(i));
  h.Put(int32_t(i));
  h.Put(uint32_t(i));
  h.Put(float(i));
  h.Put(int64_t(i));
  h.Put(uint64_t(i));
  h.Put(double(i));
  h.PutRun(kRun, sizeof kRun);
}

int64_t ReadBack(Hand& h) {
  int64_t sum = h.Get<uint8_t>();
  sum += h.Get<uint8_t>() != 0;
  sum += h.Get<int16_t>();
  sum += h.Get<uint16_t>();
  sum += h.Get<int32_t>();
  sum += h.Get<uint32_t>();
  sum += int64_t(h.Get<float>());
  sum += h.Get<int64_t>();
  sum += int64_t(h.Get<uint64_t>());
  sum += int64_t(h.Get<double>());
  sum += int64_t(h.GetRun().size());
  return sum;
}

template <class Buffer>
void Bodies(benchmark::State& state) {
  Buffer b;
  Build(b, 0);  // the storage grows once, here
  b.Clear();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kBodies; ++i) {
      b.Clear();
      Build(b, i);
      sum += ReadBack(b);
    }
    benchmark::DoNotOptimize(sum);
  }
  // Allocations of one pass, writes and reads apart.
  long long writes = 0;
  long long reads = 0;
  for (int i = 0; i < 1000; ++i) {
    b.Clear();
    const long long before = bench_support::Allocations();
    Build(b, i);
    const long long built = bench_support::Allocations();
    benchmark::DoNotOptimize(ReadBack(b));
    writes += built - before;
    reads += bench_support::Allocations() - built;
  }
  state.SetItemsProcessed(state.iterations() * kBodies);
  state.counters["write_allocs_per_body"] = double(writes) / 1000;
  state.counters["read_allocs_per_body"] = double(reads) / 1000;
}

void BM_PacketBodies(benchmark::State& state) { Bodies<Packet>(state); }
BENCHMARK(BM_PacketBodies)->Unit(benchmark::kMillisecond);

void BM_HandBodies(benchmark::State& state) { Bodies<Hand>(state); }
BENCHMARK(BM_HandBodies)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter(
      {{"BM_PacketBodies", "BM_HandBodies", "Packet / hand-written bodies (target within 1.5x)"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
