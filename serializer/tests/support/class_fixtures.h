#pragma once
// Model classes for the class serializer and the pools, registered once per process: two
// versions of one record, a linked node, a polymorphic pair, a pooled class with an
// Initialize mark, and classes that are registered but never recorded as serializable.
#include <memory>
#include <mutex>
#include <string>

#include "engine/types/type_registry.h"
#include "serializer/pool/memory_pool.h"
#include "serializer/tests/support/fixture_types.h"

namespace fixture::cls {

// Version 1 and 2 of one record: A, B, C and C, A, D.
struct RecV1 {
  int32_t A = 0;
  std::string B;
  int32_t C = 0;
};
struct RecV2 {
  int32_t C = 0;
  int32_t A = 0;
  int32_t D = 7;
};
// N stored as int32 read into int64; K stored as int32 read into a class; Small stored as
// int64 read into int32.
struct Other;
struct ConvV1 {
  int32_t N = 0;
  int32_t K = 0;
  int64_t Small = 0;
};
struct ConvV2 {
  int64_t N = 0;
  std::shared_ptr<Other> K;
  int32_t Small = 0;
};
struct Other {
  Other() { ++made; }
  int32_t X = 0;
  static inline int made = 0;
};
struct Node {
  int32_t Value = 0;
  std::shared_ptr<Node> Next;
};
struct Base {
  virtual ~Base() = default;
  int32_t Id = 0;
};
struct Derived : Base {
  std::string Extra;
};
struct Holder {
  vorta::Boxed Any;
  std::shared_ptr<Base> Member;
};
struct Pooled : Kestrune::Serializer::PoolTracked {
  int32_t Value = 0;
  int32_t Kept = 0;
  int32_t initialized = 0;
  void Initialize() { ++initialized; }
};
// An earlier version of Pooled, without Kept.
struct PooledOld {
  int32_t Value = 0;
};
struct Plain {
  int32_t Value = 0;
};
struct Point {
  int32_t X = 0;
};
struct Unlisted {
  int32_t X = 0;
};
struct NoPackets {};
struct NegativePackets {};
struct Logged {
  int32_t Good = 0;
  Point Where;
  int32_t Hidden = 0;
};

inline void Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    fixture::Register();
    auto& r = vorta::TypeRegistry::Global();
    using Kestrune::Serializer::InitializeAttribute;
    using Kestrune::Serializer::MemoryPoolPacketCountAttribute;
    r.Class<RecV1>("Fx.RecV1", "Fx")
        .Property("A", &RecV1::A)
        .Property("B", &RecV1::B)
        .Property("C", &RecV1::C);
    r.Class<RecV2>("Fx.RecV2", "Fx")
        .Property("C", &RecV2::C)
        .Property("A", &RecV2::A)
        .Property("D", &RecV2::D);
    r.Class<Other>("Fx.Other", "Fx").Property("X", &Other::X);
    r.Class<ConvV1>("Fx.ConvV1", "Fx")
        .Property("N", &ConvV1::N)
        .Property("K", &ConvV1::K)
        .Property("Small", &ConvV1::Small);
    r.Class<ConvV2>("Fx.ConvV2", "Fx")
        .Property("N", &ConvV2::N)
        .Property("K", &ConvV2::K)
        .Property("Small", &ConvV2::Small);
    r.Class<Node>("Fx.Node", "Fx").Property("Value", &Node::Value).Property("Next", &Node::Next);
    r.Class<Base>("Fx.Base", "Fx").Property("Id", &Base::Id);
    r.Class<Derived>("Fx.Derived", "Fx").Base<Base>().Property("Extra", &Derived::Extra);
    r.Class<Holder>("Fx.Holder", "Fx")
        .Property("Any", &Holder::Any)
        .Property("Member", &Holder::Member);
    r.Class<Pooled>("Fx.Pooled", "Fx")
        .Mark(InitializeAttribute::For<Pooled>(&Pooled::Initialize))
        .Property("Value", &Pooled::Value)
        .Property("Kept", &Pooled::Kept);
    r.Class<PooledOld>("Fx.PooledOld", "Fx").Property("Value", &PooledOld::Value);
    r.Class<Plain>("Fx.Plain", "Fx").Property("Value", &Plain::Value);
    r.Struct<Point>("Fx.Point", "Fx").Property("X", &Point::X);
    r.Class<Unlisted>("Fx.Unlisted", "Fx").Property("X", &Unlisted::X);
    r.Class<NoPackets>("Fx.NoPackets", "Fx").Mark(MemoryPoolPacketCountAttribute(0));
    r.Class<NegativePackets>("Fx.NegativePackets", "Fx").Mark(MemoryPoolPacketCountAttribute(-5));
    r.Class<Logged>("Fx.Logged", "Fx")
        .Property("Good", &Logged::Good)
        .Property("Where", &Logged::Where)
        .Property("Hidden", &Logged::Hidden)
        .NonPublicSetter();
  });
}

}  // namespace fixture::cls
