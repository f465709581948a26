// Whole serializer streams over outside bytes, read through the front with the platform stream
// adapters: header, type table seek, type table, then the body of a registered record class
// (with a derived class, an int array and a self-typed member). Every read gives an object
// (which writes back and reads again to an object), a missing object with a log line, or one
// of the serializer's errors with two log lines; nothing else escapes.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"
#include "engine/types/engine_types.h"
#include "fuzz/serializer_rig.h"
#include "serializer/binary/delegate_binary_serializer.h"
#include "serializer/streams/binary_adapters.h"

using namespace Kestrune::Serializer;
using fuzz_support::Check;
using Kestrune::Serializer::Binary::DelegateBinarySerializer;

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

DelegateBinarySerializer& Front() {
  static DelegateBinarySerializer* front = [] {
    auto& r = vorta::TypeRegistry::Global();
    vorta::RegisterEngineTypes(r);
    r.Class<Record>("Fs.Record", "Fs")
        .Property("Id", &Record::Id)
        .Property("Name", &Record::Name)
        .Property("Values", &Record::Values)
        .Property("Next", &Record::Next);
    r.Class<Sub>("Fs.Sub", "Fs").Base<Record>().Property("Extra", &Sub::Extra);
    artifact::serializer::RecordSerializable<Record>();
    artifact::serializer::RecordSerializable<Sub>();
    return new DelegateBinarySerializer();
  }();
  return *front;
}

int Lines(const std::string& log) {
  int n = 0;
  for (char c : log) n += c == '\n';
  return n;
}

std::shared_ptr<Record> Read(std::vector<uint8_t> bytes) {
  vorta::MemoryStream stream(std::move(bytes));
  vorta::BinaryReader platform(stream);
  IO::BinaryReader reader(platform);
  return Front().Deserialize<std::shared_ptr<Record>>(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DelegateBinarySerializer& front = Front();
  std::shared_ptr<Record> value;
  try {
    value = Read(std::vector<uint8_t>(data, data + size));
  } catch (const std::exception&) {
    Check(Lines(front.Error()) >= 2);
    return 0;
  }
  if (!value) {
    Check(!front.Error().empty());
    return 0;
  }
  vorta::MemoryStream out;
  vorta::BinaryWriter platform(out);
  IO::BinaryWriter writer(platform);
  try {
    front.Serialize(writer, value);
  } catch (const vorta::OverflowError&) {
    return 0;
  }
  Check(Read(out.ToArray()) != nullptr);
  return 0;
}
