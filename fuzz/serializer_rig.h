#pragma once
// Shared by the serializer fuzz targets: the stream under test in one of three reader kinds
// (little-endian memory, big-endian memory, the adapter over the platform binary reader), and a
// write-and-read-again through a fresh stream of the same kind.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"
#include "serializer/streams/binary_adapters.h"
#include "serializer/streams/memory_reader.h"
#include "serializer/streams/memory_writer.h"

namespace fuzz_support {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

class SerializerRig {
 public:
  // `kind` % 3 picks the reader over `bytes`.
  SerializerRig(uint8_t kind, std::span<const uint8_t> bytes)
      : kind_(kind % 3), size_(bytes.size()) {
    if (kind_ == 2) {
      stream_ = std::make_unique<vorta::MemoryStream>(bytes);
      platform_ = std::make_unique<vorta::BinaryReader>(*stream_);
      reader_ = std::make_unique<Kestrune::Serializer::IO::BinaryReader>(*platform_);
    } else {
      reader_ = MemoryReader(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
  }

  Kestrune::Serializer::IReader& Reader() { return *reader_; }

  // `write(IWriter&)` into a new stream of the same kind, then `read(IReader&)` over what was
  // written, which must use all of it.
  template <class W, class R>
  void RoundTrip(W write, R read) {
    if (kind_ == 2) {
      vorta::MemoryStream stream;
      vorta::BinaryWriter platformWriter(stream);
      Kestrune::Serializer::IO::BinaryWriter writer(platformWriter);
      write(writer);
      stream.Seek(0, vorta::SeekOrigin::Begin);
      vorta::BinaryReader platformReader(stream);
      Kestrune::Serializer::IO::BinaryReader reader(platformReader);
      read(reader);
      Check(stream.Position() == stream.Length());
      return;
    }
    namespace memory = Kestrune::Serializer::Memory;
    std::unique_ptr<memory::BaseEndianMemoryWriter> writer;
    const auto capacity = int32_t(4 * size_ + 64);
    if (kind_ == 0) {
      writer = std::make_unique<memory::LittleEndianMemoryWriter>(capacity);
    } else {
      writer = std::make_unique<memory::BigEndianMemoryWriter>(capacity);
    }
    write(*writer);
    const auto& buffer = *writer->Buffer();
    auto reader =
        MemoryReader(std::vector<uint8_t>(buffer.begin(), buffer.begin() + writer->Length()));
    read(*reader);
    Check(reader->Position() == reader->Length());
  }

 private:
  std::unique_ptr<Kestrune::Serializer::IReader> MemoryReader(std::vector<uint8_t> bytes) const {
    namespace memory = Kestrune::Serializer::Memory;
    std::unique_ptr<memory::BaseEndianMemoryReader> r;
    if (kind_ == 0) {
      r = std::make_unique<memory::LittleEndianMemoryReader>();
    } else {
      r = std::make_unique<memory::BigEndianMemoryReader>();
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
  std::unique_ptr<Kestrune::Serializer::IReader> reader_;
};

}  // namespace fuzz_support
