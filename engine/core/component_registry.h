#pragma once
// Creates components by type name, so that templates, scene data and scripts can name them.
// Each folder registers its component types through an explicit Register*Components function
// (never static initialisers).
#include "engine/core/component.h"
#include "engine/core/type_name_registry.h"

namespace vorta {

// Register(name, factory), Register<T>() under T::StaticTypeName(), Contains, Create (a new,
// unattached component, or null when the name is unknown) and TypeNames.
class ComponentRegistry : public TypeNameRegistry<Component> {
 public:
  // The process-wide registry (engine components are registered on first use).
  static ComponentRegistry& Global();
};

// Registers the engine's own component types (Transform is never created by name).
void RegisterEngineComponents(ComponentRegistry& registry);

}  // namespace vorta
