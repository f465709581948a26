#pragma once
// Retained UI: the rectangle every UI element has, beside its scene object's transform.
//
// Geometry, in the parent rectangle's space (origin at the parent's pivot, y up; a root
// rectangle's parent space is an empty rectangle at the origin):
//   anchor area = the parent rectangle's corners lerped by AnchorMin and AnchorMax
//   size        = anchor area size + SizeDelta
//   the pivot   sits at (the anchor area's point at Pivot) + AnchoredPosition
//   LocalRect   = the rectangle around its own pivot, unscaled: (-pivot * size, size)
//   bounds      = LocalRect scaled by the transform's local scale (x, y) about the pivot, placed
//                 at the pivot's position in the parent
// With both anchors equal, SizeDelta is the size itself. Layout groups and scroll views move
// rectangles by changing these values; nothing else changes them.
#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.h"
#include "engine/core/math/rect.h"
#include "engine/core/math/vector.h"

namespace vorta {

class UiRect : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiRect")
  UiRect();

  Vector2 AnchorMin() const { return anchor_min_; }
  void SetAnchorMin(Vector2 v) { anchor_min_ = v; }
  Vector2 AnchorMax() const { return anchor_max_; }
  void SetAnchorMax(Vector2 v) { anchor_max_ = v; }
  Vector2 Pivot() const { return pivot_; }
  void SetPivot(Vector2 v) { pivot_ = v; }
  Vector2 AnchoredPosition() const { return anchored_position_; }
  void SetAnchoredPosition(Vector2 v) { anchored_position_ = v; }
  Vector2 SizeDelta() const { return size_delta_; }
  void SetSizeDelta(Vector2 v) { size_delta_ = v; }

  // The rectangle of the parent scene object, or null for a root.
  UiRect* ParentRect() const;
  // The transform's local scale in x and y.
  Vector2 Scale() const;

  Vector2 Size() const;
  float Width() const { return Size().x; }
  float Height() const { return Size().y; }
  // Sets the size along one axis, keeping the anchors (SizeDelta changes).
  void SetWidth(float width);
  void SetHeight(float height);

  Rect LocalRect() const;
  // Where the pivot sits in the parent rectangle's space.
  Vector2 PivotInParent() const;
  // The scaled rectangle in the parent rectangle's space.
  Rect BoundsInParent() const;
  // The scaled rectangle in the root rectangle's space (the root's own LocalRect for a root).
  Rect RootBounds() const;
  // A point of this rectangle's space in the root rectangle's space.
  Vector2 LocalToRoot(Vector2 point) const;

  // Template fields: anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta ([x, y] each).
  void ReadFields(const nlohmann::json& fields) override;
  void WriteFields(nlohmann::json& fields) const override;

 private:
  Rect AnchorArea() const;
  Vector2 anchor_min_{0.5f, 0.5f};
  Vector2 anchor_max_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 anchored_position_;
  Vector2 size_delta_{100, 100};
};

}  // namespace vorta
