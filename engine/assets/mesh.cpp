/*
 * Creates meshes in the asset store, copies and empties them, and computes their bounding box. The
 * box is cached: a change to the public vertex array does not reach GetBounds until
 * RecalculateBounds runs again.
 */
#include "engine/assets/mesh.h"

#include <algorithm>

namespace vorta {

Mesh* Mesh::Create(std::string name) {
  auto m = std::make_unique<Mesh>();
  m->SetName(std::move(name));
  return AssetStore::Add(std::move(m));
}

void Mesh::RecalculateBounds() {
  if (vertices.empty()) {
    bounds_ = Bounds();
    return;
  }
  Vector3 lo = vertices[0], hi = vertices[0];
  for (const Vector3& v : vertices) {
    lo = Vector3(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
    hi = Vector3(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
  }
  // Stored as centre and full extent: corners (0, 0, 0) and (2, 4, 6) give centre (1, 2, 3) and
  // size (2, 4, 6).
  bounds_ = Bounds((lo + hi) * 0.5f, hi - lo);
}

std::unique_ptr<Asset> Mesh::Clone() const {
  auto m = std::make_unique<Mesh>();
  m->SetName(Name());
  m->vertices = vertices;
  m->normals = normals;
  m->tangents = tangents;
  m->colors = colors;
  m->uv = uv;
  m->sub_meshes = sub_meshes;
  m->bone_weights = bone_weights;
  m->bind_poses = bind_poses;
  m->bounds_ = bounds_;
  return m;
}

void Mesh::ReleaseData() {
  vertices = {};
  normals = {};
  tangents = {};
  colors = {};
  uv = {};
  sub_meshes = {};
  bone_weights = {};
  bind_poses = {};
}

}  // namespace vorta
