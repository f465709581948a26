#pragma once
// Triangle meshes: per-vertex arrays, sub-meshes of triangle indices, and skinning data.
#include <array>
#include <memory>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/core/math/color.h"
#include "engine/core/math/matrix4x4.h"
#include "engine/core/math/vector.h"

namespace vorta {

class Bounds {
 public:
  Bounds() {}
  Bounds(Vector3 center_, Vector3 size_) : center(center_), size(size_) {}
  Vector3 center;
  Vector3 size;
  Vector3 Min() const { return center - size * 0.5f; }
  Vector3 Max() const { return center + size * 0.5f; }
  bool operator==(const Bounds&) const = default;
};

class BoneWeight {
 public:
  BoneWeight() {}
  std::array<int, 4> bone_index{};
  std::array<float, 4> weight{};
};

class Mesh : public Asset {
 public:
  VORTA_OBJECT_TYPE("Vorta.Mesh")
  static constexpr int kMaxUvSets = 8;
  Mesh() {}
  static Mesh* Create(std::string name = {});

  // Per-vertex arrays: every array that is not empty has one entry per vertex.
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;
  std::vector<Vector4> tangents;
  std::vector<Color> colors;
  std::vector<std::vector<Vector2>> uv;      // up to kMaxUvSets sets
  std::vector<std::vector<int>> sub_meshes;  // triangle index lists
  std::vector<BoneWeight> bone_weights;
  std::vector<Matrix4x4> bind_poses;

  int VertexCount() const { return static_cast<int>(vertices.size()); }
  int SubMeshCount() const { return static_cast<int>(sub_meshes.size()); }
  // Box around the vertices, as of the last RecalculateBounds (made on load).
  const Bounds& GetBounds() const { return bounds_; }
  void RecalculateBounds();

  std::unique_ptr<Asset> Clone() const override;

 protected:
  void ReleaseData() override;

 private:
  Bounds bounds_;
};

}  // namespace vorta
