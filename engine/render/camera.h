#pragma once
// A perspective camera on a scene object. It looks along its transform's forward axis (+z);
// camera space is its transform's local space: x right, y up, z the depth in front of it
// (negative behind). The screen size comes from vorta::Screen. Nothing is drawn headless.
#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.h"
#include "engine/core/math/vector.h"

namespace vorta {

class Camera : public Behaviour {
 public:
  VORTA_OBJECT_TYPE("Vorta.Camera")
  Camera();

  // Vertical field of view in degrees (default 60); set values are kept within [1, 179].
  float FieldOfView() const { return field_of_view_; }
  void SetFieldOfView(float degrees);
  // Screen width over height.
  static float Aspect();

  // A world point in camera space (z is the depth).
  Vector3 WorldToLocalPoint(Vector3 world) const;
  // A world point on the screen: x and y in pixels from the bottom-left corner, z the depth.
  // Points at depth 0 map to the screen centre; points behind the camera are mirrored.
  Vector3 WorldToScreenPoint(Vector3 world) const;

  // Template field: fieldOfView.
  void ReadFields(const nlohmann::json& fields) override;
  void WriteFields(nlohmann::json& fields) const override;

 private:
  float field_of_view_ = 60;
};

}  // namespace vorta
