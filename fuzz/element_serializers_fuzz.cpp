// The element serializers over outside bytes: texts in the counted forms (the memory readers'
// 16-bit count, the platform reader's 7-bit count) and the fixed form, dates, enumerations and
// numbers. Every read either gives a value, which writes back and reads again as the same, or
// raises the stream's error or ArgumentError; nothing else escapes. data[0] picks the reader,
// data[1] the length of the program of reads that follows; the rest is the stream.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"
#include "engine/text/intern_pool.h"
#include "engine/types/engine_types.h"
#include "serializer/binary/element_serializers.h"
#include "serializer/binary/string_serializer.h"
#include "serializer/binary/vector_serializers.h"
#include "serializer/streams/binary_adapters.h"
#include "serializer/streams/memory_reader.h"
#include "serializer/streams/memory_writer.h"

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;

namespace {

enum class Mark : int32_t { None = 0 };

void Check(bool condition) {
  if (!condition) std::abort();
}

template <class T>
bool Same(const T& a, const T& b) {
  return a == b;
}
bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
bool Same(const vorta::Vector3& a, const vorta::Vector3& b) {
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

// One reader kind, and a write-and-read-again of a value through the same stream form.
class Rig {
 public:
  Rig(uint8_t kind, std::span<const uint8_t> bytes) : kind_(kind % 3), size_(bytes.size()) {
    if (kind_ == 2) {
      stream_ = std::make_unique<vorta::MemoryStream>(bytes);
      platform_ = std::make_unique<vorta::BinaryReader>(*stream_);
      reader_ = std::make_unique<IO::BinaryReader>(*platform_);
    } else {
      reader_ = MemoryReader(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
  }

  IReader& Reader() { return *reader_; }

  template <class T>
  void CheckRoundTrip(Serializer<T>& s, const T& value) {
    if (kind_ == 2) {
      vorta::MemoryStream stream;
      vorta::BinaryWriter platformWriter(stream);
      IO::BinaryWriter writer(platformWriter);
      s.Write(writer, value);
      stream.Seek(0, vorta::SeekOrigin::Begin);
      vorta::BinaryReader platformReader(stream);
      IO::BinaryReader reader(platformReader);
      Check(Same(s.Read(reader), value));
      Check(stream.Position() == stream.Length());
      return;
    }
    std::unique_ptr<Memory::BaseEndianMemoryWriter> writer;
    const auto capacity = int32_t(4 * size_ + 64);
    if (kind_ == 0) {
      writer = std::make_unique<Memory::LittleEndianMemoryWriter>(capacity);
    } else {
      writer = std::make_unique<Memory::BigEndianMemoryWriter>(capacity);
    }
    s.Write(*writer, value);
    const auto& buffer = *writer->Buffer();
    auto reader =
        MemoryReader(std::vector<uint8_t>(buffer.begin(), buffer.begin() + writer->Length()));
    Check(Same(s.Read(*reader), value));
    Check(reader->Position() == reader->Length());
  }

 private:
  std::unique_ptr<IReader> MemoryReader(std::vector<uint8_t> bytes) const {
    std::unique_ptr<Memory::BaseEndianMemoryReader> r;
    if (kind_ == 0) {
      r = std::make_unique<Memory::LittleEndianMemoryReader>();
    } else {
      r = std::make_unique<Memory::BigEndianMemoryReader>();
    }
    const auto size = int32_t(bytes.size());
    r->SetBuffer(std::make_shared<std::vector<uint8_t>>(std::move(bytes)));
    r->SetBufferSize(size);
    return r;
  }

  uint8_t kind_;
  size_t size_;
  std::unique_ptr<vorta::MemoryStream> stream_;
  std::unique_ptr<vorta::BinaryReader> platform_;
  std::unique_ptr<IReader> reader_;
};

template <class T>
void ReadOne(Rig& rig, Serializer<T>& s) {
  T value;
  try {
    value = s.Read(rig.Reader());
  } catch (const vorta::OverflowError&) {
    return;
  } catch (const vorta::IoError&) {
    return;
  } catch (const vorta::ArgumentError&) {
    return;
  }
  rig.CheckRoundTrip(s, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    vorta::RegisterEngineTypes(vorta::TypeRegistry::Global());
    return true;
  }();
  (void)registered;
  if (size < 2) return 0;
  const size_t programSize = std::min<size_t>(data[1] % 17, size - 2);
  const std::span<const uint8_t> program(data + 2, programSize);
  Rig rig(data[0], std::span<const uint8_t>(data + 2 + programSize, size - 2 - programSize));

  StringSerializer text;
  DateTimeSerializer date;
  EnumSerializer<Mark> mark;
  Int32Serializer int32;
  DoubleSerializer number;
  Vector3Serializer vector;
  InternAttribute intern;
  for (size_t step = 0; step < 64 && !program.empty(); ++step) {
    const uint8_t op = program[step % program.size()];
    switch (op % 8) {
      case 0: ReadOne(rig, text); break;
      case 1: {
        // Fixed sizes from 1 to about a million units.
        FixedSizeAttribute fixed(op < 128 ? op / 8 + 1 : int32_t(op) * 4099);
        ReadOne(rig, *dynamic_cast<StringSerializer*>(text.CreateWithParameter(fixed)));
        break;
      }
      case 2:
        ReadOne(rig, *dynamic_cast<StringSerializer*>(text.CreateWithParameter(intern)));
        break;
      case 3: ReadOne(rig, date); break;
      case 4: ReadOne(rig, mark); break;
      case 5: ReadOne(rig, int32); break;
      case 6: ReadOne(rig, number); break;
      default: ReadOne(rig, vector); break;
    }
  }
  vorta::text::InternPool::Shared().Clear();
  return 0;
}
