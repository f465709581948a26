// Fuzzes Packet's readers over a body from outside. The first byte gives the length of a read
// program, the program bytes choose the reads (every typed, string, byte-run, Base64 and
// reflective reader, and the index moves), the rest fills the packet. After every read the
// indexes stay in order within the written bytes, the storage keeps its size, and no result
// (nor, under ASan, any allocation) outgrows what the packet holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/text/date_time.h"
#include "engine/types/engine_types.h"
#include "engine/types/errors.h"
#include "engine/types/type_registry.h"
#include "net/packet.h"
#include "testing/allocation_watch.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

enum class Tone : int16_t { Low = -1, High = 1 };

struct Inner {
  uint16_t code = 0;
  std::string label;
};

struct Body {
  int32_t id = 0;
  std::string name;
  std::vector<uint16_t> slots;  // ArrayAttribute(4)
  vorta::DateTime when;
  Tone tone = Tone::Low;
  std::vector<Inner> inners;  // ArrayAttribute(2)
  std::shared_ptr<Inner> extra = std::make_shared<Inner>();
};

vorta::TypeRegistry& Types() {
  static vorta::TypeRegistry* registry = [] {
    auto* r = new vorta::TypeRegistry();
    vorta::RegisterEngineTypes(*r);
    r->Enum<Tone>("Fuzz.Tone", "fuzz");
    r->Struct<Inner>("Fuzz.Inner", "fuzz")
        .Property("code", &Inner::code)
        .Property("label", &Inner::label);
    r->Class<Body>("Fuzz.Body", "fuzz")
        .Property("id", &Body::id)
        .Property("name", &Body::name)
        .Property("slots", &Body::slots)
        .With(ArrayAttribute(4))
        .Property("when", &Body::when)
        .Property("tone", &Body::tone)
        .Property("inners", &Body::inners)
        .With(ArrayAttribute(2))
        .Property("extra", &Body::extra);
    return r;
  }();
  return *registry;
}

// One read chosen by `op`; returns the size of what it produced.
size_t ReadOne(Packet& p, uint8_t op) {
  using ET = Packet::EncodingType;
  const int32_t arg = op >> 5;
  switch (op % 26) {
    case 0: return p.ReadByte(), 1;
    case 1: return p.ReadSByte(), 1;
    case 2: return p.ReadBoolean(), 1;
    case 3: return p.ReadChar(), 2;
    case 4: return p.ReadInt16(), 2;
    case 5: return p.ReadUInt16(), 2;
    case 6: return p.ReadInt32(), 4;
    case 7: return p.ReadUInt32(), 4;
    case 8: return p.ReadInt64(), 8;
    case 9: return p.ReadUInt64(), 8;
    case 10: return p.ReadSingle(), 4;
    case 11: return p.ReadDouble(), 8;
    case 12: return p.ReadBytes().size();
    case 13: return p.ReadBytes(arg * 7).size();
    case 14: return p.ReadString().size();
    case 15: return p.ReadString(ET(arg % 4), arg * 5, arg % 3).size();
    case 16: return p.ReadSystemString().size();
    case 17: return p.ReadUnicodeString().size();
    case 18: return p.ReadBase64String().size();
    case 19: {
      vorta::Boxed body = Types().Box(std::make_shared<Body>());
      p.Read(body);
      return 0;
    }
    case 20: {
      vorta::Boxed when = Types().Box(vorta::DateTime());
      p.Read(when);
      return 0;
    }
    case 21: return p.Read<uint16_t>(0), 2;
    case 22: p.DecReadIdx(arg - 3); return 0;
    case 23: {
      vorta::Boxed tone = Types().Box(Tone::High);
      p.Read(tone);
      return 0;
    }
    case 24: p.MoveDataToHead(arg % 2); return 0;
    default: {
      vorta::Boxed inner = Types().Box(Inner());
      p.Read(inner);
      return 0;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t program_size = std::min<size_t>(data[0] % 33, size - 1);
  const std::span<const uint8_t> program(data + 1, program_size);
  const std::span<const uint8_t> payload(data + 1 + program_size, size - 1 - program_size);

  Packet p;
  p.WriteBytes(payload, 0, int32_t(payload.size()));
  const size_t capacity = p.data.size();
  Types();
  testing_support::AllocationWatch watch;
  for (size_t step = 0; step < 512 && !program.empty(); ++step) {
    const int32_t before = p.Length();
    size_t produced = 0;
    try {
      produced = ReadOne(p, program[step % program.size()]);
    } catch (const vorta::ArgumentError&) {
      // A negative count or a date out of range: refused, the packet stays usable.
    } catch (const vorta::InvalidOperationError&) {
    }
    Check(p.readIndex >= 0 && p.readIndex <= p.writeIndex);
    Check(p.data.size() == capacity);
    // Text may triple (one invalid byte becomes U+FFFD); nothing else outgrows its bytes.
    Check(produced <= 3 * size_t(before) + 8);
    if (p.Length() == 0 && step >= program.size()) break;
  }
  if (watch.Available()) Check(watch.Largest() <= 3 * capacity + 4096);
  return 0;
}
