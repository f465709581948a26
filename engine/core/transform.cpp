/*
 * Stores a local position, rotation and scale and derives world values from them on demand. Each
 * world getter asks the owner's parent object for its transform and recurses to the root, so
 * nothing is cached and a parent's change shows at the next read. World setters convert through
 * the parent and store local values. Hierarchy calls are passed to the owning SceneObject, which
 * alone holds the links. JSON fields carry the local values.
 */
#include "engine/core/transform.h"

#include <nlohmann/json.hpp>

#include "engine/core/scene_object.h"

namespace vorta {

Transform::Transform() = default;

void Transform::SetLocalRotation(Quaternion q) {
  local_rotation_ = q;
  // The remembered angles no longer describe the new rotation, so later reads must come from the
  // quaternion.
  has_euler_hint_ = false;
}

Vector3 Transform::LocalEulerAngles() const {
  return has_euler_hint_ ? euler_hint_ : local_rotation_.ToEuler();
}

void Transform::SetLocalEulerAngles(Vector3 degrees) {
  local_rotation_ = Quaternion::FromEuler(degrees);
  euler_hint_ = degrees;
  has_euler_hint_ = true;
}

Transform* Transform::Parent() const {
  SceneObject* p = Owner().Parent();
  return p ? &p->GetTransform() : nullptr;
}

Vector3 Transform::Position() const {
  Transform* p = Parent();
  return p ? p->LocalToWorldMatrix().MultiplyPoint(local_position_) : local_position_;
}

void Transform::SetPosition(Vector3 world) {
  Transform* p = Parent();
  // Uses the parent's inverse matrix; this transform's own rotation and scale play no part in
  // where it sits.
  local_position_ = p ? p->WorldToLocalMatrix().MultiplyPoint(world) : world;
}

Quaternion Transform::Rotation() const {
  Transform* p = Parent();
  return p ? (p->Rotation() * local_rotation_).Normalized() : local_rotation_;
}

void Transform::SetRotation(Quaternion world) {
  Transform* p = Parent();
  // Goes through SetLocalRotation so that the Euler hint is dropped too. Normalizing keeps
  // rounding in the product from changing the quaternion's length.
  SetLocalRotation(p ? (p->Rotation().Inverse() * world).Normalized() : world);
}

Vector3 Transform::WorldScale() const {
  Transform* p = Parent();
  // Multiplies the scales axis by axis up the chain.
  return p ? Vector3::Scale(p->WorldScale(), local_scale_) : local_scale_;
}

Matrix4x4 Transform::LocalToWorldMatrix() const {
  Matrix4x4 local = Matrix4x4::Compose(local_position_, local_rotation_, local_scale_);
  Transform* p = Parent();
  // Parent on the left: a point passes through the local matrix first, then through each
  // ancestor's.
  return p ? p->LocalToWorldMatrix() * local : local;
}

// A scale of zero makes the matrix singular, and its inverse is then the zero matrix.
Matrix4x4 Transform::WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }

Vector3 Transform::LocalToWorldPoint(Vector3 local) const {
  return LocalToWorldMatrix().MultiplyPoint(local);
}

Vector3 Transform::WorldToLocalPoint(Vector3 world) const {
  return WorldToLocalMatrix().MultiplyPoint(world);
}

Vector3 Transform::LocalToWorldDirection(Vector3 local) const { return Rotation() * local; }

void Transform::SetParent(Transform* parent, bool keep_world) {
  Owner().SetParent(parent ? &parent->Owner() : nullptr, keep_world);
}

int Transform::ChildCount() const { return Owner().ChildCount(); }

Transform* Transform::Child(int index) const {
  SceneObject* c = Owner().Child(index);
  return c ? &c->GetTransform() : nullptr;
}

int Transform::SiblingIndex() const { return Owner().SiblingIndex(); }
void Transform::SetSiblingIndex(int index) { Owner().SetSiblingIndex(index); }

namespace {
// Succeeds only for an array of exactly N numbers. On false, out may be partly filled, so callers
// use it only after true.
template <std::size_t N>
bool ReadFloats(const nlohmann::json& j, const char* key, float (&out)[N]) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_array() || it->size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (!(*it)[i].is_number()) return false;
    out[i] = (*it)[i].get<float>();
  }
  return true;
}
}  // namespace

void Transform::ReadFields(const nlohmann::json& fields) {
  if (!fields.is_object()) return;
  float v[3], q[4];
  if (ReadFloats(fields, "position", v)) local_position_ = {v[0], v[1], v[2]};
  if (ReadFloats(fields, "rotation", q)) SetLocalRotation(Quaternion(q[0], q[1], q[2], q[3]));
  // Read after "rotation", so when both are present the Euler angles win and are also kept as the
  // hint.
  if (ReadFloats(fields, "euler", v)) SetLocalEulerAngles({v[0], v[1], v[2]});
  if (ReadFloats(fields, "scale", v)) local_scale_ = {v[0], v[1], v[2]};
}

void Transform::WriteFields(nlohmann::json& fields) const {
  fields["position"] = {local_position_.x, local_position_.y, local_position_.z};
  // Component order x, y, z, w matches the reader. Euler angles are not written, so a reloaded
  // transform derives them from the quaternion.
  fields["rotation"] = {local_rotation_.x, local_rotation_.y, local_rotation_.z, local_rotation_.w};
  fields["scale"] = {local_scale_.x, local_scale_.y, local_scale_.z};
}

}  // namespace vorta
