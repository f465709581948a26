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

void ComponentRegistry::Register(std::string type_name, Factory factory) {
  for (auto& e : entries_) {
    if (e.first == type_name) {
      e.second = std::move(factory);
      return;
    }
  }
  entries_.emplace_back(std::move(type_name), std::move(factory));
}

bool ComponentRegistry::Contains(std::string_view type_name) const {
  for (auto& e : entries_)
    if (e.first == type_name) return true;
  return false;
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view type_name) const {
  for (auto& e : entries_)
    if (e.first == type_name) return e.second ? e.second() : nullptr;
  return nullptr;
}

std::vector<std::string> ComponentRegistry::TypeNames() const {
  std::vector<std::string> out;
  for (auto& e : entries_) out.push_back(e.first);
  return out;
}

void RegisterEngineComponents(ComponentRegistry& registry) {
  // A plain behaviour, as a named placeholder in templates.
  registry.Register<Behaviour>();
}

}  // namespace vorta
