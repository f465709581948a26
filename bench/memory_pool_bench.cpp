// Memory pools against plain allocation: 1,000,000 objects and byte arrays taken and given
// back through enabled pool containers, against std::make_shared and std::vector of the same;
// and reading 100,000 records with and without the class's pool (the pooled reader gives each
// record back, as an application would).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/types/engine_types.h"
#include "serializer/binary/built_in_types.h"
#include "serializer/binary/class_serializer.h"
#include "serializer/binary/property_delegate_factory.h"
#include "serializer/binary/serializer_factory.h"
#include "serializer/pool/memory_pool.h"
#include "serializer/streams/memory_reader.h"
#include "serializer/streams/memory_writer.h"

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;

namespace {

constexpr int kObjects = 1'000'000;
constexpr int kRecords = 100'000;
constexpr int32_t kBytes = 100;

struct Record {
  int32_t Id = 0;
  std::string Name;
  double Value = 0;
};

// The registry is global, while the benchmark bodies and Front call this repeatedly, so the flag
// lets only the first call register.
void RegisterTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& r = vorta::TypeRegistry::Global();
  vorta::RegisterEngineTypes(r);
  r.Class<Record>("Bench.Record", "Bench")
      .Property("Id", &Record::Id)
      .Property("Name", &Record::Name)
      .Property("Value", &Record::Value);
}

class Front {
 public:
  // Order matters: the types are registered before Of() looks them up, and the recorder has its
  // factories and pool setting before FindSerializer is asked for the Record serializer.
  explicit Front(bool pools) {
    RegisterTypes();
    artifact::serializer::RegisterBuiltInTypes(*this);
    artifact::serializer::RecordSerializable<Record>(makers);
    recorder.SetDelegateFactory(&delegates);
    recorder.SetSerializerFactory(&serializers);
    recorder.SetMemoryPoolFactory(&poolFactory);
    recorder.SetUseMemoryPool(pools);
    serializers.SetTypeRecorder(&recorder);
    records = dynamic_cast<ClassSerializer<Record>*>(
        serializers.FindSerializer(vorta::TypeRegistry::Global().Of<std::shared_ptr<Record>>()));
    // MemoryPool() may return null, as when the front is built without pools. Where there is a
    // pool, it is switched on explicitly.
    if (auto* pool = records->MemoryPool()) pool->SetEnabled(true);
  }
  // RegisterBuiltInTypes receives this object and registers types through it. Each type goes to
  // both factories, so its property delegates and its serializer are available together.
  template <class T>
  void Register(std::unique_ptr<Serializer<>> serializer) {
    delegates.RegisterAll<T>();
    serializers.Register<T>(std::move(serializer));
  }

  // Declared first because both factories are constructed from it, and members are initialized in
  // declaration order.
  artifact::serializer::SerializerMakers makers;
  SerializerFactory serializers{makers};
  PropertyDelegateFactory delegates{makers};
  TypeRecorder recorder;
  MemoryPool::MemoryPoolFactory poolFactory;
  // Points to the serializer found through the serializers member, so it must not be used after
  // the front is gone.
  ClassSerializer<Record>* records = nullptr;
};

void BM_PoolObjects(benchmark::State& state) {
  RegisterTypes();
  ClassMemoryPoolContainer<Record> pool;
  pool.SetEnabled(true);
  for (auto _ : state) {
    // Each object goes back before the next is taken, so this measures reuse of a single instance,
    // not a pool with many objects out at once.
    for (int i = 0; i < kObjects; ++i) {
      auto r = pool.NewInstance();
      r->Id = i;
      benchmark::DoNotOptimize(r.get());
      pool.ReleaseInstance(std::move(r));
    }
  }
}

void BM_MakeSharedObjects(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) {
      auto r = std::make_shared<Record>();
      r->Id = i;
      benchmark::DoNotOptimize(r.get());
    }
  }
}

void BM_PoolBytes(benchmark::State& state) {
  MemoryPool::ArrayMemoryPoolContainer<uint8_t> pool;
  pool.SetEnabled(true);
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) {
      std::vector<uint8_t> bytes = pool.NewInstance(kBytes);
      // Touches the array so that it is really used. The cast keeps the low eight bits, so 300
      // stores 44.
      bytes[0] = uint8_t(i);
      benchmark::DoNotOptimize(bytes.data());
      pool.ReleaseInstance(std::move(bytes));
    }
  }
}

void BM_VectorBytes(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) {
      // Allocates and zero-fills 100 bytes on every pass and frees them at the end of the loop
      // body.
      std::vector<uint8_t> bytes(kBytes);
      bytes[0] = uint8_t(i);
      benchmark::DoNotOptimize(bytes.data());
    }
  }
}

// Copies only the first Length() bytes, since the buffer can be larger than what has been written.
std::shared_ptr<std::vector<uint8_t>> Bytes(const Memory::LittleEndianMemoryWriter& writer) {
  return std::make_shared<std::vector<uint8_t>>(writer.Buffer()->begin(),
                                                writer.Buffer()->begin() + writer.Length());
}

// kRecords record bodies, one after another; the type table is read back into the front.
std::shared_ptr<std::vector<uint8_t>> RecordStream(Front& front) {
  // Allows 64 bytes per record, 6,400,000 in all. The Id, the Value and the 11 name characters
  // take 4 + 8 + 11 = 23 bytes before any format overhead.
  Memory::LittleEndianMemoryWriter writer(kRecords * 64), tableWriter(1024);
  auto record = std::make_shared<Record>();
  record->Name = "record name";
  // One object is refilled and written again each time, which spares 100,000 allocations during
  // setup.
  for (int i = 0; i < kRecords; ++i) {
    record->Id = i;
    record->Value = i * 0.5;
    front.records->Write(writer, record);
  }
  // The table is written after the records, when the recorder has seen their types. It is then
  // cleared and loaded from those bytes, so the reads resolve types from a stored table.
  front.recorder.WriteRecordedTypeInfo(tableWriter);
  front.recorder.Clear();
  auto table = Bytes(tableWriter);
  Memory::LittleEndianMemoryReader tableReader;
  tableReader.SetBuffer(table);
  tableReader.SetBufferSize(int32_t(table->size()));
  front.recorder.ReadRecordedTypeInfo(tableReader);
  return Bytes(writer);
}

// The front and the stream are built before the loop, leaving only the reading in the timing.
void ReadRecords(benchmark::State& state, bool pools) {
  Front front(pools);
  auto bytes = RecordStream(front);
  Memory::LittleEndianMemoryReader reader;
  reader.SetBuffer(bytes);
  reader.SetBufferSize(int32_t(bytes->size()));
  auto* pool = front.records->MemoryPool();
  for (auto _ : state) {
    // Rewinds to the first record, so every iteration decodes the same bytes.
    reader.Seek(0, SeekFlag::Begin);
    for (int i = 0; i < kRecords; ++i) {
      std::shared_ptr<Record> record = front.records->Read(reader);
      benchmark::DoNotOptimize(record.get());
      // Returning the record lets the next Read reuse it. Without a pool, the pointer simply
      // releases the record at the end of the loop body.
      if (pool) pool->ReleaseInstance(std::move(record));
    }
  }
}

void BM_ReadRecordsPooled(benchmark::State& state) { ReadRecords(state, true); }
void BM_ReadRecordsUnpooled(benchmark::State& state) { ReadRecords(state, false); }

BENCHMARK(BM_PoolObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeSharedObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecordsPooled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecordsUnpooled)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each ratio is the pooled time over the plain one, so a value below 1 means the pool is faster.
  return bench_support::RunWithRatios(
      argc, argv,
      {
          {"BM_PoolObjects", "BM_MakeSharedObjects", "1,000,000 objects: pool / make_shared"},
          {"BM_PoolBytes", "BM_VectorBytes", "1,000,000 byte[100]: pool / std::vector"},
          {"BM_ReadRecordsPooled", "BM_ReadRecordsUnpooled", "100,000 records read: pooled / not"},
      });
}
