#pragma once
// Shared by the serializer benchmarks: a little-endian memory writer and a reader over its
// array, both seen through the stream interfaces, and the texts they write.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "serializer/streams/memory_reader.h"
#include "serializer/streams/memory_writer.h"

namespace bench_support {

// Hides the object's class from the optimiser, so calls through the interface stay virtual on
// both sides, as they are where serializers meet streams they did not make.
template <class I>
I& Opaque(I& object) {
  I* p = &object;
  benchmark::DoNotOptimize(p);
  return *p;
}

class SerializerStreams {
 public:
  explicit SerializerStreams(int32_t capacity) : writer_(capacity) {}
  // The writer, at 0.
  Kestrune::Serializer::IWriter& Writer() {
    writer_.Seek(0, Kestrune::Serializer::SeekFlag::Begin);
    return Opaque<Kestrune::Serializer::IWriter>(writer_);
  }
  // The reader, at 0, over what the writer holds.
  Kestrune::Serializer::IReader& Reader() {
    reader_.SetBuffer(writer_.Buffer());
    reader_.SetBufferSize(int32_t(writer_.Length()));
    reader_.Seek(0, Kestrune::Serializer::SeekFlag::Begin);
    return Opaque<Kestrune::Serializer::IReader>(reader_);
  }

 private:
  Kestrune::Serializer::Memory::LittleEndianMemoryWriter writer_;
  Kestrune::Serializer::Memory::LittleEndianMemoryReader reader_;
};

// `count` distinct texts of 16 ASCII characters ("text-00000000042").
template <class C = std::vector<std::string>>
C SixteenCharacterTexts(int count) {
  C texts;
  texts.reserve(size_t(count));
  char buffer[17];
  for (int i = 0; i < count; ++i) {
    std::snprintf(buffer, sizeof buffer, "text-%011d", i);
    texts.emplace_back(buffer, 16);
  }
  return texts;
}

}  // namespace bench_support
