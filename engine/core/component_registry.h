#pragma once
// Creates components by type name, so that templates, scene data and scripts can name them.
// Each folder registers its component types through an explicit Register*Components function
// (never static initialisers).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"

namespace vorta {

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;

  // The process-wide registry (engine components are registered on first use).
  static ComponentRegistry& Global();

  void Register(std::string type_name, Factory factory);
  // Registers T under T::StaticTypeName().
  template <class T>
  void Register() {
    Register(std::string(T::StaticTypeName()), [] { return std::make_unique<T>(); });
  }
  bool Contains(std::string_view type_name) const;
  // A new, unattached component, or null when the name is unknown.
  std::unique_ptr<Component> Create(std::string_view type_name) const;
  std::vector<std::string> TypeNames() const;

 private:
  std::vector<std::pair<std::string, Factory>> entries_;
};

// Registers the engine's own component types (Transform is never created by name).
void RegisterEngineComponents(ComponentRegistry& registry);

}  // namespace vorta
