// The collection serializers and property delegates over outside bytes: arrays and lists of
// int32, of texts and of int32 arrays, in each count form. Every read either gives a value,
// which writes back and reads again as the same, or raises the stream's error or
// ArgumentError; nothing else escapes, and no count makes an allocation larger than the bytes
// can hold. data[0] picks the reader, data[1] the length of the program of reads that
// follows; the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/serializer_rig.h"
#include "engine/io/stream.h"
#include "engine/types/engine_types.h"
#include "serializer/binary/built_in_types.h"
#include "serializer/binary/property_delegate_factory.h"
#include "serializer/binary/serializer_factory.h"

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using Form = eCollectionCountType;
using fuzz_support::Check;
using fuzz_support::SerializerRig;

namespace {

struct Model {
  std::vector<int32_t> Ints;
  vorta::List<int32_t> Bytes;
  vorta::List<std::string> Texts;
  vorta::List<std::vector<int32_t>> Rows;
};

class Front {
 public:
  Front() { artifact::serializer::RegisterBuiltInTypes(*this); }
  template <class T>
  void Register(std::unique_ptr<Serializer<>> serializer) {
    delegates.RegisterAll<T>();
    serializers.Register<T>(std::move(serializer));
  }

  artifact::serializer::SerializerMakers makers;
  SerializerFactory serializers{makers};
  PropertyDelegateFactory delegates{makers};
};

Front& Shared() {
  static Front* front = [] {
    auto& r = vorta::TypeRegistry::Global();
    vorta::RegisterEngineTypes(r);
    r.Class<Model>("Fuzz.Model", "fuzz")
        .Property("Ints", &Model::Ints)
        .Property("Bytes", &Model::Bytes)
        .With(CollectionCountTypeAttribute(Form::Byte))
        .Property("Texts", &Model::Texts)
        .With(CollectionCountTypeAttribute(Form::Short))
        .Property("Rows", &Model::Rows)
        .With(CollectionCountTypeAttribute(Form::Byte));
    auto* f = new Front;
    artifact::serializer::RecordMakers<std::vector<std::vector<int32_t>>>(f->makers);
    artifact::serializer::RecordMakers<vorta::List<std::vector<int32_t>>>(f->makers);
    return f;
  }();
  return *front;
}

// Runs `read`; false when it raised one of the errors bad input may give.
template <class F>
bool Tolerated(F read) {
  try {
    read();
    return true;
  } catch (const vorta::OverflowError&) {
  } catch (const vorta::IoError&) {
  } catch (const vorta::ArgumentError&) {
  }
  return false;
}

template <class C>
void ReadCollection(SerializerRig& rig, Form form) {
  auto& factory = Shared().serializers;
  Serializer<>* found = factory.FindSerializer(vorta::TypeRegistry::Global().Of<C>());
  Check(found != nullptr);
  auto* s =
      dynamic_cast<Serializer<C>*>(found->CreateWithParameter(CollectionCountTypeAttribute(form)));
  Check(s != nullptr);
  C value;
  if (!Tolerated([&] { value = s->Read(rig.Reader()); })) return;
  rig.RoundTrip([&](IWriter& w) { s->Write(w, value); },
                [&](IReader& r) { Check(s->Read(r) == value); });
}

void ReadProperty(SerializerRig& rig, const char* name) {
  static const vorta::Type* model = vorta::TypeRegistry::Global().Of<Model>();
  const vorta::PropertyInfo* prop = model->FindProperty(name);
  auto d = Shared().delegates.Create(prop->PropertyType());
  Check(d && d->Build<Model>(Shared().serializers, prop));
  Model m;
  if (!Tolerated([&] { d->Read(m, rig.Reader()); })) return;
  Model back;
  rig.RoundTrip([&](IWriter& w) { d->Write(m, w); }, [&](IReader& r) { d->Read(back, r); });
  Check(back.Ints == m.Ints && back.Bytes == m.Bytes && back.Texts == m.Texts &&
        back.Rows == m.Rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Shared();
  if (size < 2) return 0;
  const size_t programSize = std::min<size_t>(data[1] % 17, size - 2);
  const std::span<const uint8_t> program(data + 2, programSize);
  SerializerRig rig(data[0],
                    std::span<const uint8_t>(data + 2 + programSize, size - 2 - programSize));

  static const char* const kProperties[] = {"Ints", "Bytes", "Texts", "Rows"};
  for (size_t step = 0; step < 64 && !program.empty(); ++step) {
    const uint8_t op = program[step % program.size()];
    const auto form = static_cast<Form>(op % 3);
    switch (op / 3 % 7) {
      case 0: ReadCollection<std::vector<int32_t>>(rig, form); break;
      case 1: ReadCollection<vorta::List<int32_t>>(rig, form); break;
      case 2: ReadCollection<std::vector<std::string>>(rig, form); break;
      case 3: ReadCollection<vorta::List<std::string>>(rig, form); break;
      case 4: ReadCollection<std::vector<std::vector<int32_t>>>(rig, form); break;
      case 5: ReadCollection<vorta::List<std::vector<int32_t>>>(rig, form); break;
      default: ReadProperty(rig, kProperties[op % 4]); break;
    }
  }
  return 0;
}
