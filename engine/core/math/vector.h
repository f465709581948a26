/*
 * Plain aggregates of floats or 32-bit integers, passed by value, whose operators work component
 * by component and return new values. Default construction zeroes the components. Division is
 * unguarded; Vector3::Normalized is the one operation here that checks for a length near zero, and
 * the quaternion code builds on that.
 */
#pragma once
// Small value types for positions, directions and sizes. Floats, no SIMD; equality is exact.
#include <cmath>
#include <cstdint>

namespace vorta {

class Vector2 {
 public:
  constexpr Vector2() : x(0), y(0) {}
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  float x, y;

  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  // Dividing by zero is not caught and gives infinities or NaN under IEEE floats.
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  constexpr bool operator==(const Vector2&) const = default;
  float Length() const { return std::sqrt(x * x + y * y); }
  static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
};

class Vector3 {
 public:
  constexpr Vector3() : x(0), y(0), z(0) {}
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  float x, y, z;

  static constexpr Vector3 Zero() { return {0, 0, 0}; }
  static constexpr Vector3 One() { return {1, 1, 1}; }
  static constexpr Vector3 Up() { return {0, 1, 0}; }
  static constexpr Vector3 Forward() { return {0, 0, 1}; }
  static constexpr Vector3 Right() { return {1, 0, 0}; }

  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  // o is a copy, so adding a vector to itself works.
  constexpr Vector3& operator+=(Vector3 o) { return *this = *this + o; }
  constexpr Vector3& operator-=(Vector3 o) { return *this = *this - o; }
  // Exact comparison: 0 equals -0, a NaN component makes a vector unequal to itself, and values
  // that differ by rounding are different.
  constexpr bool operator==(const Vector3&) const = default;

  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  // Avoids the square root, which is enough for comparing lengths or testing a normalised vector
  // for zero.
  constexpr float SquaredLength() const { return x * x + y * y + z * z; }
  Vector3 Normalized() const {
    float l = Length();
    // Vectors of length 1e-5 or less become zero instead of being divided by almost nothing.
    // Callers rely on this exact zero to detect a missing direction, so the result is not always
    // of unit length.
    return l > 1e-5f ? *this / l : Vector3();
  }
  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // Order matters, as swapping the arguments flips the sign: Right x Up is Forward, Up x Right is
  // -Forward. Parallel inputs give zero.
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  // Component-wise product.
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  // t is not clamped, unlike in Quaternion::Slerp: from 0 to 10, t = 1.2 gives 12. At t = 1,
  // rounding can leave the result slightly off b.
  static constexpr Vector3 Lerp(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).Length(); }
};

// Under a Matrix4x4, w = 1 lets the translation column apply and w = 0 leaves it out.
class Vector4 {
 public:
  constexpr Vector4() : x(0), y(0), z(0), w(0) {}
  constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  float x, y, z, w;

  constexpr Vector4 operator+(Vector4 o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  constexpr Vector4 operator-(Vector4 o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  constexpr bool operator==(const Vector4&) const = default;
  static constexpr float Dot(Vector4 a, Vector4 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
};

// Results must fit in int32_t, since signed overflow is undefined.
class Vector2Int {
 public:
  constexpr Vector2Int() : x(0), y(0) {}
  constexpr Vector2Int(int32_t x_, int32_t y_) : x(x_), y(y_) {}
  int32_t x, y;

  constexpr Vector2Int operator+(Vector2Int o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2Int operator-(Vector2Int o) const { return {x - o.x, y - o.y}; }
  constexpr bool operator==(const Vector2Int&) const = default;
};

}  // namespace vorta
