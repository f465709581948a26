#pragma once
// The types of app/ that are created by type name: components (from templates, scene data and
// scripts) and timeline track and clip kinds (from timeline assets).
namespace vorta {
class ComponentRegistry;
class TimelineKindRegistry;
}  // namespace vorta

// Adds every component type of app/ to the registry, and app/'s timeline kinds to the global
// timeline kind registry, so that the one call at start-up installs both.
void RegisterAppComponents(vorta::ComponentRegistry& registry);
// Adds app/'s timeline track and clip kinds to the registry.
void RegisterAppTimelineKinds(vorta::TimelineKindRegistry& registry);
