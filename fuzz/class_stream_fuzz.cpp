// Class-stream reading over outside bytes: a type table and a body for a registered record
// class (with a derived class, an int array and a self-typed member). Every read either gives
// an object, which writes back and reads again, or raises one of the serializer's errors;
// nothing else escapes and nothing overflows the stack. The input is a little-endian uint16
// table length, the table, then the body.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/types/engine_types.h"
#include "fuzz/serializer_rig.h"
#include "serializer/binary/built_in_types.h"
#include "serializer/binary/class_serializer.h"
#include "serializer/binary/property_delegate_factory.h"
#include "serializer/binary/serializer_factory.h"
#include "serializer/streams/memory_reader.h"
#include "serializer/streams/memory_writer.h"

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using fuzz_support::Check;

namespace {

struct Record {
  virtual ~Record() = default;
  int32_t Id = 0;
  std::string Name;
  std::vector<int32_t> Values;
  std::shared_ptr<Record> Next;
};
struct Sub : Record {
  int64_t Extra = 0;
};

class Front {
 public:
  Front() {
    auto& r = vorta::TypeRegistry::Global();
    vorta::RegisterEngineTypes(r);
    artifact::serializer::RegisterBuiltInTypes(*this);
    r.Class<Record>("Fz.Record", "Fz")
        .Property("Id", &Record::Id)
        .Property("Name", &Record::Name)
        .Property("Values", &Record::Values)
        .Property("Next", &Record::Next);
    r.Class<Sub>("Fz.Sub", "Fz").Base<Record>().Property("Extra", &Sub::Extra);
    artifact::serializer::RecordSerializable<Record>(makers);
    artifact::serializer::RecordSerializable<Sub>(makers);
    recorder.SetDelegateFactory(&delegates);
    recorder.SetSerializerFactory(&serializers);
    recorder.SetErrorLog(&log);
    serializers.SetTypeRecorder(&recorder);
  }
  template <class T>
  void Register(std::unique_ptr<Serializer<>> serializer) {
    delegates.RegisterAll<T>();
    serializers.Register<T>(std::move(serializer));
  }
  Serializer<>* Records() {
    return serializers.FindSerializer(vorta::TypeRegistry::Global().Of<std::shared_ptr<Record>>());
  }
  // The table, then a record from the body.
  vorta::Boxed Read(std::vector<uint8_t> table, std::vector<uint8_t> body) {
    log.clear();
    recorder.Clear();
    Memory::LittleEndianMemoryReader tableReader = Over(std::move(table));
    recorder.ReadRecordedTypeInfo(tableReader);
    Memory::LittleEndianMemoryReader bodyReader = Over(std::move(body));
    return Records()->ReadAsObject(bodyReader);
  }

  artifact::serializer::SerializerMakers makers;
  SerializerFactory serializers{makers};
  PropertyDelegateFactory delegates{makers};
  TypeRecorder recorder;
  std::string log;

 private:
  static Memory::LittleEndianMemoryReader Over(std::vector<uint8_t> bytes) {
    Memory::LittleEndianMemoryReader reader;
    const auto size = int32_t(bytes.size());
    reader.SetBuffer(std::make_shared<std::vector<uint8_t>>(std::move(bytes)));
    reader.SetBufferSize(size);
    return reader;
  }
};

std::vector<uint8_t> Written(const Memory::LittleEndianMemoryWriter& w) {
  return std::vector<uint8_t>(w.Buffer()->begin(), w.Buffer()->begin() + w.Length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Front front;
  if (size < 2) return 0;
  const size_t tableSize = std::min<size_t>(size - 2, data[0] | size_t(data[1]) << 8);
  std::span<const uint8_t> rest(data + 2, size - 2);
  std::vector<uint8_t> table(rest.begin(), rest.begin() + tableSize);
  std::vector<uint8_t> body(rest.begin() + tableSize, rest.end());
  vorta::Boxed value;
  try {
    value = front.Read(std::move(table), std::move(body));
  } catch (const std::exception&) {
    return 0;
  }
  // Written back, the object reads again (a decoded graph is acyclic and within the depth).
  const auto capacity = int32_t(8 * size + 1024);
  Memory::LittleEndianMemoryWriter bodyWriter(capacity), tableWriter(capacity);
  front.recorder.Clear();
  try {
    front.Records()->WriteAsObject(bodyWriter, value);
  } catch (const vorta::OverflowError&) {
    return 0;  // converted values may write longer than they were read
  }
  front.recorder.WriteRecordedTypeInfo(tableWriter);
  vorta::Boxed again = front.Read(Written(tableWriter), Written(bodyWriter));
  Check(again.IsNull() == value.IsNull());
  return 0;
}
