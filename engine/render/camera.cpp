/*
 * Projects world points to pixels in two steps: into the transform's local space, then by a
 * perspective divide scaled to the screen. Screen is read on each call, so results follow a change
 * of size.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "engine/core/screen.h"
#include "engine/core/transform.h"

namespace vorta {

Camera::Camera() = default;

void Camera::SetFieldOfView(float degrees) {
  // NaN would pass through clamp unchanged, so it is dropped and the old angle stays.
  if (std::isnan(degrees)) return;
  field_of_view_ = std::clamp(degrees, 1.0f, 179.0f);
}

float Camera::Aspect() {
  return static_cast<float>(Screen::Width()) / static_cast<float>(Screen::Height());
}

Vector3 Camera::WorldToLocalPoint(Vector3 world) const {
  return GetTransform().WorldToLocalPoint(world);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  Vector3 p = WorldToLocalPoint(world);
  const float w = static_cast<float>(Screen::Width());
  const float h = static_cast<float>(Screen::Height());
  // Depth 0 would divide by zero below.
  if (p.z == 0) return {w / 2, h / 2, 0};
  // Dividing by 360 halves the angle and converts it to radians: 90 degrees gives tan(45) = 1.
  const float half = std::tan(field_of_view_ * std::numbers::pi_v<float> / 360.0f);
  const float nx = p.x / (p.z * half * Aspect());
  const float ny = p.y / (p.z * half);
  return {(nx + 1) / 2 * w, (ny + 1) / 2 * h, p.z};
}

void Camera::ReadFields(const nlohmann::json& fields) {
  if (auto it = fields.find("fieldOfView"); it != fields.end() && it->is_number()) {
    SetFieldOfView(it->get<float>());
  }
}

void Camera::WriteFields(nlohmann::json& fields) const { fields["fieldOfView"] = field_of_view_; }

}  // namespace vorta
