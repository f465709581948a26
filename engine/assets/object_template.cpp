/*
 * Builds scene-object trees from decoded nodes, either in an ordinary scene or in the one scene
 * that holds templates. A template's root is kept inactive whatever its node says, so the declared
 * state lives beside it, in a list of weak references to the roots declared inactive.
 * BuildObjectTree makes the root, then BuildChildren recurses, giving an object its components
 * before its children.
 */
#include "engine/assets/object_template.h"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "engine/assets/asset.h"
#include "engine/assets/payloads_private.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/log/engine_log.h"

namespace vorta {

Scene& TemplateScene() {
  static Scene* scene = new Scene("(templates)");  // lives to the end of the process
  return *scene;
}

namespace {
// Template roots whose declared state is inactive, by life block (no entry: active).
std::vector<WeakObject>& InactiveTemplates() {
  static auto* list = new std::vector<WeakObject>();
  return *list;
}
}  // namespace

SceneObject* CreateTemplate(const payload::NodeData& node, std::string_view context) {
  SceneObject* root = BuildObjectTree(node, &TemplateScene(), nullptr, context);
  root->SetActiveSelf(false);
  auto& inactive = InactiveTemplates();
  // Entries of destroyed roots are dropped on each creation, so the list does not grow as
  // templates come and go.
  std::erase_if(inactive, [](const WeakObject& w) { return w.Get() == nullptr; });
  if (!node.active) inactive.push_back(WeakObject(root));
  return root;
}

void DestroyTemplates() {
  for (SceneObject* root : TemplateScene().RootObjects()) DestroyNow(root);
  InactiveTemplates().clear();
}

bool DeclaredActive(SceneObject* object) {
  // Just a parentless object of the template scene has a separate declared state. A child inside a
  // template answers with its own flag, which BuildChildren sets directly.
  if (object->Parent() != nullptr || object->GetScene() != &TemplateScene()) {
    return object->IsActiveSelf();
  }
  for (const auto& w : InactiveTemplates()) {
    if (w.Get() == object) return false;
  }
  return true;
}

void SetDeclaredActive(SceneObject* object, bool active) {
  if (object->Parent() != nullptr || object->GetScene() != &TemplateScene()) {
    object->SetActiveSelf(active);
    return;
  }
  auto& inactive = InactiveTemplates();
  // The object's old entry goes first, so setting false twice still leaves a single entry, and
  // setting true leaves none.
  std::erase_if(inactive,
                [object](const WeakObject& w) { return w.Get() == nullptr || w.Get() == object; });
  if (!active) inactive.push_back(WeakObject(object));
}

namespace {

void AddComponents(SceneObject& object, const payload::NodeData& node, std::string_view context) {
  for (const payload::ComponentData& c : node.components) {
    Component* component = nullptr;
    // The object already has its transform, so the fields are read into that one instead of
    // creating a component.
    if (c.type == Transform::StaticTypeName()) {
      component = &object.GetTransform();
    } else if (ComponentRegistry::Global().Contains(c.type)) {
      component = object.CreateComponentByName(c.type);
    }
    if (component == nullptr) {
      EngineLog::Error(
          fmt::format("{}: unknown component type '{}' on '{}'", context, c.type, node.name));
      continue;
    }
    try {
      // After a throw the component stays on the object, and the loop goes on with the next one.
      component->ReadFields(c.fields);
    } catch (const std::exception& e) {
      EngineLog::Error(fmt::format("{}: fields of '{}' on '{}' do not read: {}", context, c.type,
                                   node.name, e.what()));
    }
  }
}

// The node's local pose and layer.
void ApplyPose(SceneObject& object, const payload::NodeData& node) {
  Transform& t = object.GetTransform();
  t.SetLocalPosition(Vector3(node.position[0], node.position[1], node.position[2]));
  t.SetLocalRotation(
      Quaternion(node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]));
  t.SetLocalScale(Vector3(node.scale[0], node.scale[1], node.scale[2]));
  object.SetLayer(node.layer);
}

void BuildChildren(SceneObject& object, const payload::NodeData& node, std::string_view context) {
  AddComponents(object, node, context);
  for (const payload::NodeData& child : node.children) {
    SceneObject* c = object.CreateChild(child.name);
    ApplyPose(*c, child);
    // The child can be marked active before it has components because the root above it is still
    // inactive.
    c->SetActiveSelf(child.active);
    BuildChildren(*c, child, context);
  }
}

}  // namespace

SceneObject* BuildObjectTree(const payload::NodeData& node, Scene* scene, SceneObject* parent,
                             std::string_view context) {
  SceneObject* root = parent ? parent->CreateChild(node.name) : scene->CreateObject(node.name);
  root->SetActiveSelf(false);
  ApplyPose(*root, node);
  BuildChildren(*root, node, context);
  // A template's root stays inactive, and CreateTemplate records node.active for it. Other roots
  // take their state here, after the whole tree has been built.
  if (scene != &TemplateScene() || parent != nullptr) root->SetActiveSelf(node.active);
  return root;
}

}  // namespace vorta
