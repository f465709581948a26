#pragma once
// Position, rotation and scale of a scene object, local to its parent's transform. Every scene
// object has exactly one; its parent is the parent scene object's transform.
#include "engine/core/component.h"
#include "engine/core/math/math.h"

namespace vorta {

class Transform : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.Transform")
  Transform();

  Vector3 LocalPosition() const { return local_position_; }
  void SetLocalPosition(Vector3 p) { local_position_ = p; }
  Quaternion LocalRotation() const { return local_rotation_; }
  void SetLocalRotation(Quaternion q);
  Vector3 LocalScale() const { return local_scale_; }
  void SetLocalScale(Vector3 s) { local_scale_ = s; }
  // Local Euler angles in degrees. Reads back exactly what was last set while the rotation is
  // unchanged; otherwise derived from the quaternion, each angle in [0, 360).
  Vector3 LocalEulerAngles() const;
  void SetLocalEulerAngles(Vector3 degrees);

  Vector3 Position() const;
  void SetPosition(Vector3 world);
  Quaternion Rotation() const;
  void SetRotation(Quaternion world);
  Vector3 EulerAngles() const { return Rotation().ToEuler(); }
  void SetEulerAngles(Vector3 degrees) { SetRotation(Quaternion::FromEuler(degrees)); }
  // Scale as seen in the world, ignoring rotation skew.
  Vector3 WorldScale() const;

  Matrix4x4 LocalToWorldMatrix() const;
  Matrix4x4 WorldToLocalMatrix() const;
  Vector3 LocalToWorldPoint(Vector3 local) const;
  Vector3 WorldToLocalPoint(Vector3 world) const;
  Vector3 LocalToWorldDirection(Vector3 local) const;
  Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
  Vector3 Up() const { return Rotation() * Vector3::Up(); }
  Vector3 Right() const { return Rotation() * Vector3::Right(); }

  // Hierarchy (mirrors SceneObject's).
  Transform* Parent() const;
  void SetParent(Transform* parent, bool keep_world = true);
  int ChildCount() const;
  Transform* Child(int index) const;
  int SiblingIndex() const;
  void SetSiblingIndex(int index);

  void ReadFields(const nlohmann::json& fields) override;
  void WriteFields(nlohmann::json& fields) const override;

 private:
  Vector3 local_position_;
  Quaternion local_rotation_;
  Vector3 local_scale_ = Vector3::One();
  Vector3 euler_hint_;
  bool has_euler_hint_ = false;
};

}  // namespace vorta
