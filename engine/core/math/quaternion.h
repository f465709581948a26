#pragma once
// Unit quaternion rotation. Euler angles are in degrees, applied about Z, then X, then Y
// (roll, pitch, yaw), and read back in [0, 360).
#include "engine/core/math/vector.h"

namespace vorta {

class Quaternion {
 public:
  constexpr Quaternion() : x(0), y(0), z(0), w(1) {}
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  float x, y, z, w;

  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
  static Quaternion FromEuler(Vector3 degrees);
  static Quaternion FromAxisAngle(Vector3 axis, float degrees);
  // Rotation that turns `forward` (+Z) to `direction`, keeping `up` as near +Y as possible.
  static Quaternion FacingDirection(Vector3 direction, Vector3 up = Vector3::Up());
  // Shortest rotation that turns the direction of `from` onto that of `to`; identity when
  // either is zero. Opposite directions turn half a turn about an axis perpendicular to `from`.
  static Quaternion FromToRotation(Vector3 from, Vector3 to);
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);
  static constexpr float Dot(Quaternion a, Quaternion b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
  // Angle in degrees between two rotations.
  static float Angle(Quaternion a, Quaternion b);

  Vector3 ToEuler() const;
  Quaternion Inverse() const { return {-x, -y, -z, w}; }
  Quaternion Normalized() const;

  // Composition: (a * b) applies b first, then a.
  constexpr Quaternion operator*(Quaternion b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
            w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z};
  }
  Vector3 operator*(Vector3 v) const;
  constexpr bool operator==(const Quaternion&) const = default;
};

}  // namespace vorta
