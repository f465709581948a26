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

#include "fuzz/serializer_rig.h"
#include "engine/io/stream.h"
#include "engine/text/intern_pool.h"
#include "engine/types/engine_types.h"
#include "serializer/binary/element_serializers.h"
#include "serializer/binary/string_serializer.h"
#include "serializer/binary/vector_serializers.h"

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using fuzz_support::Check;
using fuzz_support::SerializerRig;

namespace {

enum class Mark : int32_t { None = 0 };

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

template <class T>
void ReadOne(SerializerRig& rig, Serializer<T>& s) {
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
  rig.RoundTrip([&](IWriter& w) { s.Write(w, value); },
                [&](IReader& r) { Check(Same(s.Read(r), value)); });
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
  SerializerRig rig(data[0],
                    std::span<const uint8_t>(data + 2 + programSize, size - 2 - programSize));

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
