#pragma once
// Serializers of the engine's vectors and the register container that adds them to a front.
//
//   Vector2     x, y as two 32-bit floats (Write(float)), in that order
//   Vector3     x, y, z as three 32-bit floats
//   Vector2Int  x, y as two int32 (Write(int))
#include <memory>

#include "engine/core/math/vector.h"
#include "serializer/binary/serializer.h"

namespace Kestrune::Serializer::Binary {

class Vector2Serializer final : public Serializer<vorta::Vector2> {
 public:
  vorta::Vector2 Read(IReader& reader) override;
  void Write(IWriter& writer, const vorta::Vector2& value) override;
  int32_t MinimumWireSize() const override { return 8; }
};

class Vector3Serializer final : public Serializer<vorta::Vector3> {
 public:
  vorta::Vector3 Read(IReader& reader) override;
  void Write(IWriter& writer, const vorta::Vector3& value) override;
  int32_t MinimumWireSize() const override { return 12; }
};

class Vector2IntSerializer final : public Serializer<vorta::Vector2Int> {
 public:
  vorta::Vector2Int Read(IReader& reader) override;
  void Write(IWriter& writer, const vorta::Vector2Int& value) override;
  int32_t MinimumWireSize() const override { return 8; }
};

// Register container of the engine's vectors. RegisterEvent takes the serializer front (or
// anything with the front's Register<T>(std::unique_ptr<Serializer<>>), a SerializerFactory
// for one) and registers Vector2, then Vector3, then Vector2Int.
class VortaRegister {
 public:
  template <class TSerializer>
  static void RegisterEvent(TSerializer& serialzer) {
    serialzer.template Register<vorta::Vector2>(std::make_unique<Vector2Serializer>());
    serialzer.template Register<vorta::Vector3>(std::make_unique<Vector3Serializer>());
    serialzer.template Register<vorta::Vector2Int>(std::make_unique<Vector2IntSerializer>());
  }
};

}  // namespace Kestrune::Serializer::Binary
