#pragma once
// One-component setters on a transform, and resets and copies built from them.
#include "engine/core/transform.h"

class TransformUtil {
 public:
  static void SetLocalPositionX(vorta::Transform& t, float v);
  static void SetLocalPositionY(vorta::Transform& t, float v);
  static void SetLocalPositionZ(vorta::Transform& t, float v);
  static void SetLocalScaleX(vorta::Transform& t, float v);
  static void SetLocalScaleY(vorta::Transform& t, float v);
  static void SetLocalScaleZ(vorta::Transform& t, float v);
  // World position.
  static void SetPositionX(vorta::Transform& t, float v);
  static void SetPositionY(vorta::Transform& t, float v);
  static void SetPositionZ(vorta::Transform& t, float v);
  // The current local Euler angles (degrees) with one component replaced.
  static void SetLocalRotationX(vorta::Transform& t, float angle);
  static void SetLocalRotationY(vorta::Transform& t, float angle);
  static void SetLocalRotationZ(vorta::Transform& t, float angle);
  // Local rotation from Euler angles in degrees.
  static void SetRotation(vorta::Transform& t, float x, float y, float z);
  // Local position 0, local Euler angles 0, local scale 1.
  static void ReSetLocalAll(vorta::Transform& t);
  // Copies o's local position, local scale and local Euler angles into t, component by
  // component, in that order.
  static void SetTranformLocal(vorta::Transform& t, const vorta::Transform& o);
};
