#pragma once
// Renderer components: what draws a scene object, with the materials it is drawn with.
//
// Shared materials are the assets as assigned, possibly drawn by other renderers too. The own
// materials are this renderer's instances: the first call of Materials() replaces each shared
// material by a copy made as Spawn copies assets (a new store-owned asset named like the
// original + "(Clone)"); later calls give the same copies, and changing them touches no other
// renderer. Assigning shared materials again drops the instances. The renderer holds its
// materials, so they count as in use while it lives. Headless, nothing is drawn.
#include <vector>

#include "engine/assets/material.h"
#include "engine/core/component.h"

namespace vorta {

class Renderer : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.Renderer")

  bool enabled = true;

  // The assigned materials (destroyed ones read as null), in slot order.
  std::vector<Material*> SharedMaterials() const;
  void SetSharedMaterials(const std::vector<Material*>& materials);
  // This renderer's own instances, made on first use (see the top). A slot whose material was
  // destroyed stays null.
  std::vector<Material*> Materials();
  bool HasOwnMaterials() const { return own_; }

 private:
  std::vector<Ref<Material>> materials_;
  bool own_ = false;
};

class MeshRenderer : public Renderer {
 public:
  VORTA_OBJECT_TYPE("Vorta.MeshRenderer")
};

class SkinnedMeshRenderer : public Renderer {
 public:
  VORTA_OBJECT_TYPE("Vorta.SkinnedMeshRenderer")
};

}  // namespace vorta
