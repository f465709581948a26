#pragma once
// A little-endian memory writer and a reader over what it wrote, for serializer tests; the
// engine's types and the fixture types registered.
#include <cstdint>
#include <memory>
#include <vector>

#include "serializer/streams/memory_reader.h"
#include "serializer/streams/memory_writer.h"
#include "serializer/tests/support/fixture_types.h"

namespace serializer_tests {

using Bytes = std::vector<uint8_t>;

class StreamRig {
 public:
  explicit StreamRig(int32_t capacity = 256) : writer(capacity) { fixture::Register(); }

  Bytes Written() const {
    return Bytes(writer.Buffer()->begin(), writer.Buffer()->begin() + writer.Length());
  }
  // The reader, at 0, over the bytes written so far.
  Kestrune::Serializer::IReader& Reader() { return Over(Written()); }
  // The reader, at 0, over `bytes`.
  Kestrune::Serializer::IReader& Over(Bytes bytes) {
    const auto size = int32_t(bytes.size());
    reader.SetBuffer(std::make_shared<Bytes>(std::move(bytes)));
    reader.SetBufferSize(size);
    reader.Seek(0, Kestrune::Serializer::SeekFlag::Begin);
    return reader;
  }

  Kestrune::Serializer::Memory::LittleEndianMemoryWriter writer;
  Kestrune::Serializer::Memory::LittleEndianMemoryReader reader;
};

}  // namespace serializer_tests
