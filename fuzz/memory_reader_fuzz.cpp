// The memory readers over outside bytes: every typed, text and byte read either succeeds
// within the valid bytes or raises its error with the position unchanged. The input is both
// the script of reads (from the front) and the bytes read.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "serializer/streams/memory_reader.h"

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Memory;

namespace {

std::unique_ptr<BaseEndianMemoryReader> MakeReader(uint8_t which) {
  switch (which % 3) {
    case 0: return std::make_unique<BigEndianMemoryReader>();
    case 1: return std::make_unique<LittleEndianMemoryReader>();
    default: return std::make_unique<SameEndianMemoryReader>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto reader = MakeReader(data[0]);
  auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + size);
  reader->SetBuffer(bytes);
  reader->SetBufferSize(int32_t(size));
  std::vector<uint8_t> out(64);
  size_t script = 1;
  // Signed, so a script byte of 0xFF asks for a length, offset or count of -1; once the script
  // runs out it yields 0.
  auto next = [&]() -> int8_t { return script < size ? int8_t(data[script++]) : 0; };
  for (int step = 0; step < 256 && script < size; ++step) {
    // Taken before the step so the handlers below can tell whether a refused operation moved the
    // reader.
    const int64_t before = reader->Position();
    try {
      // The cast back to unsigned keeps the remainder in 0 to 13: 0xFF selects 255 % 14 = 3, where
      // -1 % 14 would be negative.
      switch (uint8_t(next()) % 14) {
        case 0: reader->ReadInt8(); break;
        case 1: reader->ReadInt16(); break;
        case 2: reader->ReadInt32(); break;
        case 3: reader->ReadInt64(); break;
        case 4: reader->ReadBoolean(); break;
        case 5: reader->ReadChar(); break;
        case 6: reader->ReadSingle(); break;
        case 7: reader->ReadDouble(); break;
        case 8: reader->ReadString(); break;
        case 9: reader->ReadString(next()); break;
        // Offset and count run from -128 to 127 against a 64-byte buffer, so many requests do not
        // fit it. A negative count has to raise an error, since with -1 every possible return
        // value is either below 0 or above the count.
        case 10: {
          int32_t offset = next(), count = next();
          int32_t n = reader->ReadBytes(out, offset, count);
          if (n < 0 || n > count) std::abort();
          break;
        }
        case 11: reader->Seek(next(), static_cast<SeekFlag>(uint8_t(next()) % 4)); break;
        case 12: reader->SetBufferOffset(next()); break;
        default: reader->ReadUInt64(); break;
      }
    } catch (const vorta::OverflowError&) {
      if (reader->Position() != before) std::abort();
    } catch (const vorta::ArgumentError&) {
      if (reader->Position() != before) std::abort();
    }
    // Checked after refused steps as well as successful ones, because Seek and SetBufferOffset are
    // given negative arguments too.
    if (reader->Position() < 0) std::abort();
  }
  return 0;
}
