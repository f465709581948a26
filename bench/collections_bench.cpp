// The collection serializers against a hand-written count-and-loop over the same memory
// streams: an int32 array and a vorta::List<int32_t> of 1,000,000 elements, and a list of
// 100,000 texts, each written and read back once per iteration. Ours go through the factory's
// ArraySerializer / ListSerializer (each element through its element serializer); the hand loop
// writes the count and calls the IWriter and IReader overloads directly.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/serializer_streams.h"
#include "engine/types/engine_types.h"
#include "serializer/binary/built_in_types.h"
#include "serializer/binary/property_delegate_factory.h"
#include "serializer/binary/serializer_factory.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;

// The element counts also fix the sizes passed to the streams, so a change here carries through to
// the byte counts computed from them.
constexpr int kInts = 1'000'000;
constexpr int kTexts = 100'000;

using bench_support::Opaque;
using Streams = bench_support::SerializerStreams;

// The serializer factory with the built-in element types.
class Front {
 public:
  // The engine types go into the global registry first, the same registry that Of later asks for
  // the type of C. RegisterBuiltInTypes gets this object and needs its Register template to fill
  // the factory.
  Front() {
    vorta::RegisterEngineTypes(vorta::TypeRegistry::Global());
    artifact::serializer::RegisterBuiltInTypes(*this);
  }
  template <class T>
  void Register(std::unique_ptr<Serializer<>> serializer) {
    // Ownership of the serializer passes on to the factory.
    serializers.Register<T>(std::move(serializer));
  }
  template <class C>
  Serializer<C>& Of() {
    // The factory returns a serializer without its static type. The cast to a reference throws
    // std::bad_cast if the one found is not a Serializer<C>, so a wrong registration cannot be
    // timed by mistake.
    auto* s = serializers.FindSerializer(vorta::TypeRegistry::Global().Of<C>());
    return Opaque(dynamic_cast<Serializer<C>&>(*s));
  }

  // Must stay declared before serializers: members are built in declaration order, and the factory
  // is constructed from makers.
  artifact::serializer::SerializerMakers makers;
  SerializerFactory serializers{makers};
};

Front& Shared() {
  static Front front;
  return front;
}

template <class C>
C Ints() {
  // Constructed at full size and then filled by index, so C needs a constructor taking a count.
  // The largest value is 2,999,997, well within int32.
  C values(kInts);
  for (int i = 0; i < kInts; ++i) values[size_t(i)] = i * 3;
  return values;
}

const vorta::List<std::string>& Texts() {
  static const auto texts = bench_support::SixteenCharacterTexts<vorta::List<std::string>>(kTexts);
  return texts;
}

// The caller passes the exact size of the encoded data, because the streams are made once, before
// the loop. The container read back is new in each iteration, so its allocation is timed here as
// in the hand-written loops.
template <class C>
void BM_Serializer(benchmark::State& state, const C& values, int32_t bytes) {
  Serializer<C>& s = Shared().Of<C>();
  Streams streams(bytes);
  for (auto _ : state) {
    s.Write(streams.Writer(), values);
    C back = s.Read(streams.Reader());
    benchmark::DoNotOptimize(back.data());
  }
}

template <class C>
void BM_HandInts(benchmark::State& state, const C& values) {
  Streams streams(4 + 4 * kInts);
  for (auto _ : state) {
    IWriter& w = streams.Writer();
    // The cast selects the int32 overload; size() alone would have another type and width. The
    // count takes four bytes, the 4 in 4 + 4 * kInts.
    w.Write(int32_t(values.size()));
    for (int32_t v : values) w.Write(v);
    IReader& r = streams.Reader();
    const int32_t count = r.ReadInt32();
    C back;
    // Each container is filled in its own way: the vector is resized and written by index, the
    // List reserves and appends. Both allocate once for the count read from the stream.
    if constexpr (std::is_same_v<C, std::vector<int32_t>>) {
      back.resize(size_t(count));
      for (int32_t i = 0; i < count; ++i) back[size_t(i)] = r.ReadInt32();
    } else {
      back.reserve(size_t(count));
      for (int32_t i = 0; i < count; ++i) back.push_back(r.ReadInt32());
    }
    benchmark::DoNotOptimize(back.data());
  }
}

// Four bytes for the count, then 2 + 2 * 16 = 34 for each text of sixteen characters, 3,400,004 in
// all. Texts of another length would need another formula.
constexpr int32_t kTextBytes = 4 + kTexts * (2 + 2 * 16);

void BM_SerializerArray(benchmark::State& state) {
  // Static because the library may call the function several times while it settles on the number
  // of iterations; the million values are built only once.
  static const auto values = Ints<std::vector<int32_t>>();
  BM_Serializer(state, values, 4 + 4 * kInts);
}
void BM_HandArray(benchmark::State& state) {
  static const auto values = Ints<std::vector<int32_t>>();
  BM_HandInts(state, values);
}
void BM_SerializerList(benchmark::State& state) {
  static const auto values = Ints<vorta::List<int32_t>>();
  BM_Serializer(state, values, 4 + 4 * kInts);
}
void BM_HandList(benchmark::State& state) {
  static const auto values = Ints<vorta::List<int32_t>>();
  BM_HandInts(state, values);
}
void BM_SerializerTexts(benchmark::State& state) { BM_Serializer(state, Texts(), kTextBytes); }
void BM_HandTexts(benchmark::State& state) {
  const auto& texts = Texts();
  Streams streams(kTextBytes);
  for (auto _ : state) {
    IWriter& w = streams.Writer();
    w.Write(int32_t(texts.size()));
    // The string_view picks the text overload of Write, matching ReadString below.
    for (const auto& t : texts) w.Write(std::string_view(t));
    IReader& r = streams.Reader();
    const int32_t count = r.ReadInt32();
    vorta::List<std::string> back;
    back.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) back.push_back(r.ReadString());
    benchmark::DoNotOptimize(back.data());
  }
}

// Each serializer benchmark is registered right before its hand-written counterpart, so by default
// the two sides of a ratio run one after the other.
BENCHMARK(BM_SerializerArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializerList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializerTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandTexts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Every pair lists the serializer first, so a ratio above 1 means that it is slower than the
  // loop by hand.
  return bench_support::RunWithRatios(
      argc, argv,
      {
          {"BM_SerializerArray", "BM_HandArray", "int32 array of 1,000,000 / by hand"},
          {"BM_SerializerList", "BM_HandList", "List<int32> of 1,000,000 / by hand"},
          {"BM_SerializerTexts", "BM_HandTexts", "list of 100,000 texts / by hand"},
      });
}
