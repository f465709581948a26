// The element serializers against the same writes and reads done by hand on the same memory
// streams: 1,000,000 int32, double and 16-character text values, each written and read back
// once per iteration. Ours go through Serializer<T>& (one virtual call more per value), the hand
// loop calls the IWriter and IReader overloads directly.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/serializer_streams.h"
#include "serializer/binary/element_serializers.h"
#include "serializer/binary/string_serializer.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;

constexpr int kValues = 1'000'000;

// Made on the first call and kept. Both text benchmarks fetch it before their timed loop, so
// building the strings is not measured.
const std::vector<std::string>& Texts() {
  static const auto texts = bench_support::SixteenCharacterTexts(kValues);
  return texts;
}

using bench_support::Opaque;
using Streams = bench_support::SerializerStreams;

// Multiples of three, up to 2,999,997 for the last index, which fits an int32 and is exact in a
// double. Both sides of a comparison therefore write identical values.
template <class T>
T ValueAt(int i) {
  return static_cast<T>(i) * static_cast<T>(3);
}

template <class T, class S>
void BM_Serializer(benchmark::State& state) {
  S concrete;
  // The calls below go through the base class reference, which brings in the extra virtual call
  // that this benchmark is meant to show.
  Serializer<T>& s = Opaque<Serializer<T>>(concrete);
  // Room for one iteration's values: 4,000,000 bytes for int32 and 8,000,000 for double.
  Streams streams(kValues * int32_t(sizeof(T)));
  for (auto _ : state) {
    IWriter& w = streams.Writer();
    for (int i = 0; i < kValues; ++i) s.Write(w, ValueAt<T>(i));
    // Taken only after all the writes, because the reads consume what this same iteration wrote.
    IReader& r = streams.Reader();
    T sum = 0;
    for (int i = 0; i < kValues; ++i) sum += s.Read(r);
    benchmark::DoNotOptimize(sum);
  }
}

// ReadOne is a template argument, so the reader method is fixed at compile time and its return
// type must be exactly T. On the writing side the type of ValueAt<T> picks the matching Write
// overload.
template <class T, T (IReader::*ReadOne)()>
void BM_Hand(benchmark::State& state) {
  Streams streams(kValues * int32_t(sizeof(T)));
  for (auto _ : state) {
    IWriter& w = streams.Writer();
    for (int i = 0; i < kValues; ++i) w.Write(ValueAt<T>(i));
    IReader& r = streams.Reader();
    T sum = 0;
    for (int i = 0; i < kValues; ++i) sum += (r.*ReadOne)();
    // Summing the values and handing over the total keeps the compiler from dropping the reads as
    // unused.
    benchmark::DoNotOptimize(sum);
  }
}

void BM_SerializerInt32(benchmark::State& state) { BM_Serializer<int32_t, Int32Serializer>(state); }
void BM_HandInt32(benchmark::State& state) { BM_Hand<int32_t, &IReader::ReadInt32>(state); }
void BM_SerializerDouble(benchmark::State& state) {
  BM_Serializer<double, DoubleSerializer>(state);
}
void BM_HandDouble(benchmark::State& state) { BM_Hand<double, &IReader::ReadDouble>(state); }

// Each text takes 34 bytes, 2 plus two for each of its 16 characters, so the total is 34,000,000.
constexpr int32_t kTextBytes = kValues * (2 + 2 * 16);

void BM_SerializerText(benchmark::State& state) {
  const auto& texts = Texts();
  StringSerializer concrete;
  Serializer<std::string>& s = Opaque<Serializer<std::string>>(concrete);
  Streams streams(kTextBytes);
  for (auto _ : state) {
    IWriter& w = streams.Writer();
    for (const auto& t : texts) s.Write(w, t);
    IReader& r = streams.Reader();
    size_t total = 0;
    // Every read yields a whole string, so the cost of creating it counts here just as it does in
    // BM_HandText.
    for (int i = 0; i < kValues; ++i) total += s.Read(r).size();
    benchmark::DoNotOptimize(total);
  }
}

void BM_HandText(benchmark::State& state) {
  const auto& texts = Texts();
  Streams streams(kTextBytes);
  for (auto _ : state) {
    IWriter& w = streams.Writer();
    // The explicit string_view selects the text overload of Write and copies no characters.
    for (const auto& t : texts) w.Write(std::string_view(t));
    IReader& r = streams.Reader();
    size_t total = 0;
    for (int i = 0; i < kValues; ++i) total += r.ReadString().size();
    benchmark::DoNotOptimize(total);
  }
}

// No fixed iteration count or real-time option is set, so the reported names stay bare and match
// the pairs in main.
BENCHMARK(BM_SerializerInt32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandInt32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializerDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializerText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // In each pair the serializer comes first and the hand loop second, so a ratio above 1 means the
  // serializer is slower.
  return bench_support::RunWithRatios(
      argc, argv,
      {
          {"BM_SerializerInt32", "BM_HandInt32", "int32 through Serializer<T> / by hand"},
          {"BM_SerializerDouble", "BM_HandDouble", "double through Serializer<T> / by hand"},
          {"BM_SerializerText", "BM_HandText", "16-character text through Serializer<T> / by hand"},
      });
}
