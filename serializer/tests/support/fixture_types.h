/*
 * Supplies the types that the tests look up by name, registered under made-up module names.
 * Register fills one static Types the first time it runs and returns that same object on later
 * calls, so a test has to call it before it resolves a fixture name.
 */
#pragma once
// A small fixture module of test types in the global registry, registered once per process.
#include <mutex>

#include "engine/types/engine_types.h"
#include "engine/types/type_registry.h"
#include "serializer/binary/property_parameter_attribute.h"

namespace fixture {

namespace Ns {
enum class Color : int32_t { Red = 1 };
// Registered below in another order, with Scratch ahead of Tag, and it is the registered order
// that Properties() reports.
struct Item {
  int32_t Id = 0;
  std::string Name;
  std::string Tag;
  int64_t Scratch = 0;
  int32_t Size = 0;
};
struct Outer {};
struct Inner {};
struct LibItem {};
}  // namespace Ns

// Types used below, resolved once the fixtures are in.
struct Types {
  const vorta::Type* item;
  const vorta::Type* inner;
  const vorta::Type* color;
  const vorta::Type* box;     // Ns.Box`1, ModuleB
  const vorta::Type* pair;    // Ns.Pair`2, ModuleB
  const vorta::Type* nested;  // Ns.Gen`1+Nested`1, ModuleB
  const vorta::Type* libItem;
};

inline const Types& Register() {
  // Filled once inside call_once, so the returned pointers do not change afterwards.
  static Types types;
  static std::once_flag once;
  std::call_once(once, [] {
    auto& r = vorta::TypeRegistry::Global();
    vorta::RegisterEngineTypes(r);  // before the folder's own types, as every executable does
    using Kestrune::Serializer::Binary::InternAttribute;
    types.color = &r.Enum<Ns::Color>("Ns.Color", "ModuleA");
    // Each With call applies to the property named just before it. Tag gets no data member mark,
    // and Size one without an order, so that sorting meets both cases.
    types.item = &r.Class<Ns::Item>("Ns.Item", "ModuleA")
                      .Property("Id", &Ns::Item::Id)
                      .With(vorta::DataMemberAttribute(3))
                      .Property("Name", &Ns::Item::Name)
                      .With(InternAttribute{})
                      .With(vorta::DataMemberAttribute(1))
                      .Property("Scratch", &Ns::Item::Scratch)
                      .With(vorta::IgnoreDataMemberAttribute{})
                      .Property("Tag", &Ns::Item::Tag)
                      .With(InternAttribute{})
                      .Property("Size", &Ns::Item::Size)
                      .With(vorta::DataMemberAttribute())
                      .type();
    r.Class<Ns::Outer>("Ns.Outer", "ModuleA");
    types.inner = &r.Class<Ns::Inner>("Ns.Outer+Inner", "ModuleA").type();
    types.box = &r.GenericDefinition("Ns.Box`1", "ModuleB");
    types.pair = &r.GenericDefinition("Ns.Pair`2", "ModuleB", {"K", "V"});
    r.GenericDefinition("Ns.Gen`1", "ModuleB");
    types.nested = &r.GenericDefinition("Ns.Gen`1+Nested`1", "ModuleB", {"U"});
    // Registered under the library's own module name, which lets StringToType find it without a
    // module in the name.
    types.libItem = &r.Class<Ns::LibItem>("Ns.LibItem", "kestrune.serializer").type();
  });
  return types;
}

}  // namespace fixture
