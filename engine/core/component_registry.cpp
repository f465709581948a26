#include "engine/core/component_registry.h"

namespace vorta {

ComponentRegistry& ComponentRegistry::Global() {
  static ComponentRegistry* registry = [] {
    auto* r = new ComponentRegistry();
    RegisterEngineComponents(*r);
    return r;
  }();
  return *registry;
}

void RegisterEngineComponents(ComponentRegistry& registry) {
  // A plain behaviour, as a named placeholder in templates.
  registry.Register<Behaviour>();
}

}  // namespace vorta
