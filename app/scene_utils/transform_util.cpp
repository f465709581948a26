/*
 * Changes single components of a transform by reading the whole vector, replacing one number and
 * writing the vector back. The public setters differ only in the getter, setter and axis they hand
 * to one template, which are fixed at compile time. Reset and copy work on local values, and the
 * copy is a chain of the single-component setters.
 */
#include "app/scene_utils/transform_util.h"

namespace {

using vorta::Transform;
using vorta::Vector3;

// Reads a vector, replaces one component, writes it back.
template <Vector3 (Transform::*Get)() const, void (Transform::*Set)(Vector3), float Vector3::*Axis>
void SetComponent(Transform& t, float v) {
  // The getter returns a copy, so editing it does nothing to the transform until the setter runs.
  // With (1, 2, 3), the x axis and v = 9, the setter receives (9, 2, 3).
  Vector3 value = (t.*Get)();
  value.*Axis = v;
  (t.*Set)(value);
}

}  // namespace

void TransformUtil::SetLocalPositionX(Transform& t, float v) {
  SetComponent<&Transform::LocalPosition, &Transform::SetLocalPosition, &Vector3::x>(t, v);
}
void TransformUtil::SetLocalPositionY(Transform& t, float v) {
  SetComponent<&Transform::LocalPosition, &Transform::SetLocalPosition, &Vector3::y>(t, v);
}
void TransformUtil::SetLocalPositionZ(Transform& t, float v) {
  SetComponent<&Transform::LocalPosition, &Transform::SetLocalPosition, &Vector3::z>(t, v);
}
void TransformUtil::SetLocalScaleX(Transform& t, float v) {
  SetComponent<&Transform::LocalScale, &Transform::SetLocalScale, &Vector3::x>(t, v);
}
void TransformUtil::SetLocalScaleY(Transform& t, float v) {
  SetComponent<&Transform::LocalScale, &Transform::SetLocalScale, &Vector3::y>(t, v);
}
void TransformUtil::SetLocalScaleZ(Transform& t, float v) {
  SetComponent<&Transform::LocalScale, &Transform::SetLocalScale, &Vector3::z>(t, v);
}
// Reads and writes world space, so under a rotated parent one world axis can move several local
// components. With a parent turned 90 degrees about z, a change in world x appears in local y.
void TransformUtil::SetPositionX(Transform& t, float v) {
  SetComponent<&Transform::Position, &Transform::SetPosition, &Vector3::x>(t, v);
}
void TransformUtil::SetPositionY(Transform& t, float v) {
  SetComponent<&Transform::Position, &Transform::SetPosition, &Vector3::y>(t, v);
}
void TransformUtil::SetPositionZ(Transform& t, float v) {
  SetComponent<&Transform::Position, &Transform::SetPosition, &Vector3::z>(t, v);
}
// Goes through Euler angles, so the other two angles are whatever the transform reports at the
// time of the call.
void TransformUtil::SetLocalRotationX(Transform& t, float angle) {
  SetComponent<&Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles, &Vector3::x>(t,
                                                                                           angle);
}
void TransformUtil::SetLocalRotationY(Transform& t, float angle) {
  SetComponent<&Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles, &Vector3::y>(t,
                                                                                           angle);
}
void TransformUtil::SetLocalRotationZ(Transform& t, float angle) {
  SetComponent<&Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles, &Vector3::z>(t,
                                                                                           angle);
}

// Replaces all three angles in one write without reading the old ones. Despite the name it sets
// the local rotation, not the world one.
void TransformUtil::SetRotation(Transform& t, float x, float y, float z) {
  t.SetLocalEulerAngles(Vector3(x, y, z));
}

void TransformUtil::ReSetLocalAll(Transform& t) {
  t.SetLocalPosition(Vector3::Zero());
  t.SetLocalEulerAngles(Vector3::Zero());
  t.SetLocalScale(Vector3::One());
}

void TransformUtil::SetTranformLocal(Transform& t, const Transform& o) {
  // All three vectors are copied out before the first write, so passing the same transform as t
  // and o still copies the original values.
  const Vector3 position = o.LocalPosition();
  const Vector3 scale = o.LocalScale();
  const Vector3 angles = o.LocalEulerAngles();
  SetLocalPositionX(t, position.x);
  SetLocalPositionY(t, position.y);
  SetLocalPositionZ(t, position.z);
  SetLocalScaleX(t, scale.x);
  SetLocalScaleY(t, scale.y);
  SetLocalScaleZ(t, scale.z);
  // Each of these calls reads the current angles again, so the later ones build on the result of
  // the earlier ones.
  SetLocalRotationX(t, angles.x);
  SetLocalRotationY(t, angles.y);
  SetLocalRotationZ(t, angles.z);
}
