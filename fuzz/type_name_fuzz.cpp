// Type name strings come from serializer streams: the parser must return a type or null for
// any text, and a type it returns must name itself back the same way.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "engine/types/type_registry.h"
#include "serializer/util/type_util.h"

namespace {
struct Item {};
struct Inner {};

void RegisterOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& r = vorta::TypeRegistry::Global();
    r.Class<Item>("Ns.Item", "ModuleA");
    r.Class<Inner>("Ns.Item+Inner", "ModuleA");
    r.GenericDefinition("Ns.Box`1", "ModuleB");
    r.GenericDefinition("Ns.Pair`2", "ModuleB");
  });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterOnce();
  using Kestrune::Utilities::TypeUtil;
  std::string_view name(reinterpret_cast<const char*>(data), size);
  if (const vorta::Type* t = TypeUtil::StringToTypeWithoutAssembly(name)) {
    if (TypeUtil::StringToTypeWithoutAssembly(TypeUtil::TypeToStringWithoutAssembly(t)) != t) {
      std::abort();
    }
    if (TypeUtil::StringToType(TypeUtil::TypeToString(t)) != t) std::abort();
  }
  TypeUtil::StringToType(name);
  return 0;
}
