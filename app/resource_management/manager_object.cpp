/*
 * Creates the shared manager object on demand and remembers it in a file-local reference.
 */
#include "app/resource_management/manager_object.h"

namespace ResourceManagement {

namespace {
vorta::Ref<vorta::SceneObject> g_object;
}  // namespace

vorta::SceneObject* ManagerObject::Object() {
  // The reference tests false once its object is destroyed, which leads to a new one.
  if (!g_object) {
    vorta::SceneObject* created = vorta::SceneObject::Create(kName);
    created->SetPersistent(true);
    g_object = created;
  }
  return g_object.Get();
}

}  // namespace ResourceManagement
