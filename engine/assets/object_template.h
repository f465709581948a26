#pragma once
// Object templates: scene-object trees loaded from bundles, kept outside every loaded scene,
// and copied into scenes with Spawn.
#include <string_view>

namespace vorta::payload {
struct NodeData;
}  // namespace vorta::payload

namespace vorta {

class Scene;
class SceneObject;

// The scene that holds loaded templates. It is never loaded, so no search of the loaded scenes
// finds its objects; template roots stay inactive so that their behaviours never run.
Scene& TemplateScene();
// A template's root built from `node` in the template scene.
SceneObject* CreateTemplate(const payload::NodeData& node, std::string_view context);
// Destroys every loaded template (tests, shutdown).
void DestroyTemplates();
// The active state a template's root was given (its copies take it); for any other object its
// own active state.
bool DeclaredActive(SceneObject* object);
// Sets the active state that DeclaredActive reports: for a template's root the state its copies
// take (the root itself stays inactive), for any other object its own active state.
void SetDeclaredActive(SceneObject* object, bool active);

// Creates the tree of `node` under `parent`, or as a root of `scene` when parent is null.
// Components are created by type name through the component registry and read their fields;
// an unknown type name or fields that do not read are logged with `context` and skipped, and
// the rest of the tree is still built. The tree is built inactive and takes the node's active
// state at the end, so components see all their fields before their first callback.
SceneObject* BuildObjectTree(const payload::NodeData& node, Scene* scene, SceneObject* parent,
                             std::string_view context);

}  // namespace vorta
