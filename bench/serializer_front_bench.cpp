// The serializer front over 100,000 records (ints, floats, texts and a list of small classes)
// in one stream with its header and type table, against a hand-written writer and reader of
// the same fields through the same stream interfaces. Each side writes, then reads back.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/serializer_streams.h"
#include "engine/types/engine_types.h"
#include "serializer/binary/delegate_binary_serializer.h"

namespace {

using Kestrune::Serializer::IReader;
using Kestrune::Serializer::IWriter;
using Kestrune::Serializer::Binary::DelegateBinarySerializer;

// Times one batch of records going out through a stream and coming back, once through the
// registered-type serializer and once through plain field-by-field code. The batch is built once
// and shared by both benchmarks, and the serializer with its type registrations is likewise set up
// once. In each iteration the writer must finish before the reader is asked for, because the
// reader takes over the writer's array and length at that moment. What comes back is checked by
// record count alone, not field by field.
constexpr int kRecords = 100'000;

// Held through shared_ptr in Record, so each slot is a heap object of its own and reading back
// allocates one per slot on the hand-written side.
struct Slot {
  int32_t Item = 0;
  int32_t Count = 0;
};
struct Record {
  int32_t Id = 0;
  int32_t Level = 0;
  float X = 0;
  float Y = 0;
  std::string Name;
  std::string Title;
  vorta::List<std::shared_ptr<Slot>> Slots;
};
struct Batch {
  vorta::List<std::shared_ptr<Record>> Records;
};

// The function-local static makes the registrations run once, on the first call. The serializer is
// never deleted, so nothing depends on its destruction order at exit.
DelegateBinarySerializer& Front() {
  static DelegateBinarySerializer* front = [] {
    auto& r = vorta::TypeRegistry::Global();
    vorta::RegisterEngineTypes(r);
    r.Class<Slot>("Bench.Slot", "Bench")
        .Property("Item", &Slot::Item)
        .Property("Count", &Slot::Count);
    // Each text names a property and is tied to its member by pointer. A field added to Record
    // needs a line here and one in both WriteByHand and ReadByHand, or the two sides no longer
    // carry the same data.
    r.Class<Record>("Bench.Record", "Bench")
        .Property("Id", &Record::Id)
        .Property("Level", &Record::Level)
        .Property("X", &Record::X)
        .Property("Y", &Record::Y)
        .Property("Name", &Record::Name)
        .Property("Title", &Record::Title)
        .Property("Slots", &Record::Slots);
    r.Class<Batch>("Bench.Batch", "Bench").Property("Records", &Batch::Records);
    artifact::serializer::RecordSerializable<Slot>();
    artifact::serializer::RecordSerializable<Record>();
    artifact::serializer::RecordSerializable<Batch>();
    return new DelegateBinarySerializer();
  }();
  return *front;
}

// Fills the fields from the index, so the data is the same on each run. Record 100 gets Level 10
// (100 % 90), X 50, Y 25 and the slots {100, 1} and {101, 2}. Names are all distinct while the
// title is the same everywhere.
std::shared_ptr<Batch> MakeBatch() {
  auto batch = std::make_shared<Batch>();
  const std::vector<std::string> names = bench_support::SixteenCharacterTexts(kRecords);
  batch->Records.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    auto r = std::make_shared<Record>();
    r->Id = i;
    r->Level = i % 90;
    r->X = float(i) * 0.5f;
    r->Y = float(i) * 0.25f;
    r->Name = names[size_t(i)];
    r->Title = "knight";
    for (int s = 0; s < 2; ++s) {
      auto slot = std::make_shared<Slot>();
      slot->Item = i + s;
      slot->Count = s + 1;
      r->Slots.push_back(std::move(slot));
    }
    batch->Records.push_back(std::move(r));
  }
  return batch;
}

// The pointer is const but the batch behind it is not, so a benchmark must not change it: the
// other one writes the same objects.
const std::shared_ptr<Batch>& Data() {
  static const std::shared_ptr<Batch> batch = MakeBatch();
  return batch;
}

void BM_FrontRecords(benchmark::State& state) {
  DelegateBinarySerializer& front = Front();
  bench_support::SerializerStreams streams(64 << 20);
  for (auto _ : state) {
    // Asking for the writer moves it back to 0, so each iteration overwrites the bytes of the one
    // before instead of appending to them.
    front.Serialize(streams.Writer(), Data());
    auto read = front.Deserialize<std::shared_ptr<Batch>>(streams.Reader());
    // The null test comes first, so a failed read is reported without touching Records.
    if (!read || read->Records.size() != size_t(kRecords)) state.SkipWithError("lost records");
    benchmark::DoNotOptimize(read);
  }
}

// Lays the batch out with no names or type data: a record count, then each record's fields in a
// fixed order. ReadByHand must follow exactly this order, since nothing in the stream marks where
// a field starts. Records and slots are dereferenced without a test, so the lists must hold no
// null.
void WriteByHand(IWriter& w, const Batch& batch) {
  w.Write(int32_t(batch.Records.size()));
  for (const auto& r : batch.Records) {
    w.Write(r->Id);
    w.Write(r->Level);
    w.Write(r->X);
    w.Write(r->Y);
    w.Write(std::string_view(r->Name));
    w.Write(std::string_view(r->Title));
    // The slot count goes ahead of the slots so that the reader knows how many pairs belong to
    // this record. With two slots, the numbers of one record take 16 + 4 + 16 = 36 bytes, texts
    // aside.
    w.Write(int32_t(r->Slots.size()));
    for (const auto& s : r->Slots) {
      w.Write(s->Item);
      w.Write(s->Count);
    }
  }
}

// Mirrors WriteByHand and uses both counts as they are read, so the stream must stand at the start
// of a batch written by it.
std::shared_ptr<Batch> ReadByHand(IReader& in) {
  auto batch = std::make_shared<Batch>();
  const int32_t count = in.ReadInt32();
  batch->Records.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    auto r = std::make_shared<Record>();
    r->Id = in.ReadInt32();
    r->Level = in.ReadInt32();
    r->X = in.ReadSingle();
    r->Y = in.ReadSingle();
    r->Name = in.ReadString();
    r->Title = in.ReadString();
    const int32_t slots = in.ReadInt32();
    r->Slots.reserve(size_t(slots));
    for (int32_t s = 0; s < slots; ++s) {
      auto slot = std::make_shared<Slot>();
      slot->Item = in.ReadInt32();
      slot->Count = in.ReadInt32();
      r->Slots.push_back(std::move(slot));
    }
    batch->Records.push_back(std::move(r));
  }
  return batch;
}

void BM_HandWrittenRecords(benchmark::State& state) {
  bench_support::SerializerStreams streams(64 << 20);
  for (auto _ : state) {
    WriteByHand(streams.Writer(), *Data());
    // Unlike the front's result this pointer needs no null test, as ReadByHand makes the batch
    // before it reads anything.
    auto read = ReadByHand(streams.Reader());
    if (read->Records.size() != size_t(kRecords)) state.SkipWithError("lost records");
    benchmark::DoNotOptimize(read);
  }
}

BENCHMARK(BM_FrontRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenRecords)->Unit(benchmark::kMillisecond);

}  // namespace

// The pair is matched by benchmark name, so renaming either function means changing the text here
// too.
int main(int argc, char** argv) {
  return bench_support::RunWithRatios(argc, argv,
                                      {
                                          {"BM_FrontRecords", "BM_HandWrittenRecords",
                                           "100,000 records written and read: front / by hand"},
                                      });
}
