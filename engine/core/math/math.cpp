/*
 * Implements the rotation and matrix operations that are too long for the headers. Rotations are
 * built from Euler angles, an axis and angle, or directions, and Compose turns one into matrix
 * columns together with a translation and scale. The functions share no state. Degenerate input is
 * mostly caught by Normalized(), which gives a zero vector or the identity rotation that later
 * steps test for or pass on.
 */
#include "engine/core/math/math.h"

#include <algorithm>
#include <cmath>

namespace vorta {
namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;

// fmod keeps the sign of its input, so -90 needs the added turn to become 270. The last check
// catches tiny negatives: -1e-9 + 360 rounds to 360 in float and must read as 0.
float WrapDegrees(float a) {
  a = std::fmod(a, 360.0f);
  if (a < 0) a += 360.0f;
  if (a >= 360.0f) a -= 360.0f;
  return a;
}
}  // namespace

Quaternion Quaternion::FromEuler(Vector3 d) {
  // Applied about Z, then X, then Y: q = qy * qx * qz.
  Quaternion qx = FromAxisAngle(Vector3::Right(), d.x);
  Quaternion qy = FromAxisAngle(Vector3::Up(), d.y);
  Quaternion qz = FromAxisAngle(Vector3::Forward(), d.z);
  return qy * qx * qz;
}

Quaternion Quaternion::FromAxisAngle(Vector3 axis, float degrees) {
  Vector3 n = axis.Normalized();
  // A quaternion stores half the angle: 90 degrees about Y gives about (0, 0.707, 0, 0.707).
  float half = degrees * kDegToRad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Vector3 Quaternion::ToEuler() const {
  // Inverse of FromEuler (R = Ry * Rx * Rz): m12 = -sin(x).
  Quaternion q = Normalized();
  float sinx = 2.0f * (q.w * q.x - q.y * q.z);
  // Rounding can push the sine slightly past 1, where asin would return NaN.
  sinx = std::clamp(sinx, -1.0f, 1.0f);
  float ex, ey, ez;
  // Within about 0.26 degrees of straight up or down, cos(x) is nearly zero and the atan2
  // arguments of the other branch lose their meaning.
  if (std::fabs(sinx) > 0.99999f) {
    // Gimbal lock: put the whole remaining turn on Y.
    ex = std::asin(sinx);
    // Only the combined turn can be recovered here: pitch 90, yaw 30, roll 10 reads back as yaw
    // 20, roll 0.
    ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    ez = 0;
  } else {
    ex = std::asin(sinx);
    // Both arguments carry the factor cos(x), which is positive in this branch and so cancels.
    ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
  }
  return {WrapDegrees(ex * kRadToDeg), WrapDegrees(ey * kRadToDeg), WrapDegrees(ez * kRadToDeg)};
}

Quaternion Quaternion::Normalized() const {
  float l = std::sqrt(x * x + y * y + z * z + w * w);
  if (l < 1e-12f) return Identity();
  return {x / l, y / l, z / l, w / l};
}

// Expands q * v * conjugate(q) into two cross products. The quaternion must have unit length, or
// the result is not a pure rotation.
Vector3 Quaternion::operator*(Vector3 v) const {
  Vector3 u(x, y, z);
  Vector3 t = Vector3::Cross(u, v) * 2.0f;
  return v + t * w + Vector3::Cross(u, t);
}

Quaternion Quaternion::FacingDirection(Vector3 direction, Vector3 up) {
  Vector3 f = direction.Normalized();
  if (f.SquaredLength() == 0) return Identity();
  Vector3 r = Vector3::Cross(up, f).Normalized();
  // up is parallel to the direction, so +Z stands in for it. If the direction also lies along Z,
  // the next line settles on +X.
  if (r.SquaredLength() == 0) r = Vector3::Cross(Vector3::Forward(), f).Normalized();
  if (r.SquaredLength() == 0) r = Vector3::Right();
  // f and r are perpendicular unit vectors, so their product needs no normalising.
  Vector3 u = Vector3::Cross(f, r);
  // Rotation matrix with columns r, u, f.
  float m00 = r.x, m01 = u.x, m02 = f.x;
  float m10 = r.y, m11 = u.y, m12 = f.y;
  float m20 = r.z, m21 = u.z, m22 = f.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  // Each branch divides by s, four times one component of the result, and picks a component that
  // is not near zero. Facing -Z has trace -1 and m11 = 1, so the Y branch gets s = 4 and y = 1.
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.Normalized();
  Vector3 b = to.Normalized();
  if (a.SquaredLength() == 0 || b.SquaredLength() == 0) return Identity();
  float d = Vector3::Dot(a, b);
  // For opposite directions the half-way quaternion below shrinks to zero and holds no axis, so
  // one is chosen here.
  if (d < -0.999999f) {
    Vector3 axis = Vector3::Cross(Vector3::Right(), a);
    // a lies almost along X, which makes the first cross product too short to trust as an axis.
    if (axis.SquaredLength() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), a);
    return FromAxisAngle(axis, 180.0f);
  }
  // Half-way quaternion: (a x b, 1 + a.b), normalised.
  Vector3 c = Vector3::Cross(a, b);
  // From +X to +Y, c is (0, 0, 1) and d is 0; normalising (0, 0, 1, 1) gives 90 degrees about Z.
  return Quaternion(c.x, c.y, c.z, 1.0f + d).Normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  float d = Dot(a, b);
  // q and -q are the same rotation, so flipping b selects the shorter way round.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // For nearly equal rotations sin(theta) approaches zero, so a straight blend replaces the
  // division.
  if (d > 0.9995f) {
    Quaternion q(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                 a.w + (b.w - a.w) * t);
    return q.Normalized();
  }
  float theta = std::acos(d);
  float s = std::sin(theta);
  float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  // The absolute value makes q and -q zero degrees apart, and the cap keeps acos from returning
  // NaN.
  float d = std::min(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.0f);
  return 2.0f * std::acos(d) * kRadToDeg;
}

Matrix4x4 Matrix4x4::Identity() {
  Matrix4x4 r;
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
  return r;
}

Matrix4x4 Matrix4x4::Compose(Vector3 t, Quaternion q, Vector3 s) {
  q = q.Normalized();
  Matrix4x4 r;
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Scale multiplies whole columns because it acts before the rotation; each column is a rotated
  // axis times its scale.
  r.At(0, 0) = (1 - 2 * (yy + zz)) * s.x;
  r.At(1, 0) = (2 * (xy + wz)) * s.x;
  r.At(2, 0) = (2 * (xz - wy)) * s.x;
  r.At(0, 1) = (2 * (xy - wz)) * s.y;
  r.At(1, 1) = (1 - 2 * (xx + zz)) * s.y;
  r.At(2, 1) = (2 * (yz + wx)) * s.y;
  r.At(0, 2) = (2 * (xz + wy)) * s.z;
  r.At(1, 2) = (2 * (yz - wx)) * s.z;
  r.At(2, 2) = (1 - 2 * (xx + yy)) * s.z;
  r.At(0, 3) = t.x;
  r.At(1, 3) = t.y;
  r.At(2, 3) = t.z;
  r.At(3, 3) = 1;
  return r;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += At(row, k) * o.At(k, col);
      r.At(row, col) = sum;
    }
  return r;
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
  float in[4] = {v.x, v.y, v.z, v.w}, out[4];
  for (int row = 0; row < 4; ++row) {
    out[row] = 0;
    for (int k = 0; k < 4; ++k) out[row] += At(row, k) * in[k];
  }
  return {out[0], out[1], out[2], out[3]};
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  Vector4 r = *this * Vector4(p.x, p.y, p.z, 1);
  return {r.x, r.y, r.z};
}

Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  Vector4 r = *this * Vector4(v.x, v.y, v.z, 0);
  return {r.x, r.y, r.z};
}

Matrix4x4 Matrix4x4::Transposed() const {
  Matrix4x4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
  return r;
}

Matrix4x4 Matrix4x4::Inverse() const {
  // Gauss-Jordan elimination with partial pivoting.
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = At(r, c);
      // The right half starts as the identity and holds the inverse once the left half has been
      // reduced to the identity.
      a[r][c + 4] = r == c ? 1 : 0;
    }
  for (int c = 0; c < 4; ++c) {
    // Taking the largest remaining entry limits rounding error and steps past a zero on the
    // diagonal of an invertible matrix.
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-12) return Matrix4x4();
    if (pivot != c)
      for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    double inv = 1.0 / a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      // Copied first because the loop overwrites a[r][c].
      double f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  Matrix4x4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.At(r, c) = static_cast<float>(a[r][c + 4]);
  return out;
}

bool Matrix4x4::operator==(const Matrix4x4& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

}  // namespace vorta
