#pragma once
// 4x4 float matrix, column vectors (p' = M * p), stored column-major: m[column][row].
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector.h"

namespace vorta {

class Matrix4x4 {
 public:
  constexpr Matrix4x4() : m{} {}
  float m[4][4];

  static Matrix4x4 Identity();
  // Translation * Rotation * Scale.
  static Matrix4x4 Compose(Vector3 translation, Quaternion rotation, Vector3 scale);

  float& At(int row, int column) { return m[column][row]; }
  float At(int row, int column) const { return m[column][row]; }

  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector4 operator*(Vector4 v) const;
  Vector3 MultiplyPoint(Vector3 p) const;   // with translation, no projection divide
  Vector3 MultiplyVector(Vector3 v) const;  // without translation
  Matrix4x4 Transposed() const;
  // General inverse; the zero matrix when singular.
  Matrix4x4 Inverse() const;
  bool operator==(const Matrix4x4& o) const;
};

}  // namespace vorta
