#pragma once
// The component types of app/, created by type name from templates, scene data and scripts.
namespace vorta {
class ComponentRegistry;
}  // namespace vorta

// Adds every component type of app/ to the registry.
void RegisterAppComponents(vorta::ComponentRegistry& registry);
