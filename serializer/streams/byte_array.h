#pragma once
// The position, valid length and storage of a memory reader or writer.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/types/errors.h"

namespace Kestrune::Serializer::Memory {

struct ByteArray {
  ByteArray() = default;

  int32_t Index = 0;  // next byte read or written
  int32_t Size = 0;  // valid bytes: the data length (reader), the highest position written (writer)
  std::shared_ptr<std::vector<uint8_t>> Data;  // fixed capacity: it never grows

  int32_t Capacity() const { return Data ? static_cast<int32_t>(Data->size()) : 0; }

  // `len` valid bytes remain at Index; otherwise overflow "Read".
  bool CheckRead(int64_t len) const {
    const int64_t end = int64_t(Index) + len;
    if (len < 0 || end > Size || end > Capacity()) throw vorta::OverflowError("Read");
    return true;
  }
  // len, or what is left when fewer bytes remain. The owner of the shared storage may have
  // shrunk it, so the bytes really there bound the valid length too.
  int32_t GetCheckReadSize(int32_t len) const {
    const int32_t valid = Size < Capacity() ? Size : Capacity();
    return int64_t(Index) + len > valid ? valid - Index : len;
  }
  // `len` bytes fit at Index; null-reference error without storage, overflow "Write" otherwise.
  bool CheckWrite(int64_t len) const {
    if (!Data) throw vorta::NullReferenceError("Buffer");
    if (len < 0 || int64_t(Index) + len > Capacity()) throw vorta::OverflowError("Write");
    return true;
  }
  void Move(int32_t len) {
    Index += len;
    if (Index > Size) Size = Index;
  }
  void MoveOneByte() { Move(1); }
  uint8_t* At() const { return Data->data() + Index; }
};

}  // namespace Kestrune::Serializer::Memory
