/*
 * Keeps shared materials and own copies in the same slots, with own_ telling which kind they hold
 * now.
 */
#include "engine/render/mesh_renderer.h"

#include "engine/assets/spawn.h"

namespace vorta {

std::vector<Material*> Renderer::SharedMaterials() const {
  std::vector<Material*> out;
  out.reserve(materials_.size());
  for (const Ref<Material>& m : materials_) out.push_back(m.GetOrNull());
  return out;
}

void Renderer::SetSharedMaterials(const std::vector<Material*>& materials) {
  materials_.assign(materials.begin(), materials.end());
  own_ = false;
}

std::vector<Material*> Renderer::Materials() {
  if (!own_) {
    for (Ref<Material>& m : materials_) {
      // The copy overwrites the shared reference, so from here on SharedMaterials returns the
      // copies too.
      if (Material* shared = m.GetOrNull()) m = SpawnAs<Material>(shared);
    }
    own_ = true;
  }
  return SharedMaterials();
}

}  // namespace vorta
