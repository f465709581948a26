/*
 * Derives a rectangle's size and place from its anchors, pivot, offset and size delta. Each query
 * starts from the anchor area, which needs the parent's LocalRect and so recurses up to the root.
 * Results are not stored, so a change to a parent shows in its children's next query. Local scale
 * plays no part in sizes; it enters only when points or bounds are mapped into the parent's or
 * root's space.
 */
#include "engine/ui/ui_rect.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

namespace vorta {
namespace {

Vector2 Lerp(Vector2 a, Vector2 b, Vector2 t) {
  return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y};
}

// Leaves `out` as it was unless the field is an array of exactly two numbers, so missing or
// malformed fields keep their current values.
void ReadVector(const nlohmann::json& fields, const char* key, Vector2& out) {
  auto it = fields.find(key);
  if (it == fields.end() || !it->is_array() || it->size() != 2) return;
  if (!(*it)[0].is_number() || !(*it)[1].is_number()) return;
  out = Vector2((*it)[0].get<float>(), (*it)[1].get<float>());
}

}  // namespace

UiRect::UiRect() = default;

// Looks one level up only: a parent object without a UiRect makes this rectangle a root.
UiRect* UiRect::ParentRect() const {
  SceneObject* parent = Owner().Parent();
  return parent ? parent->FindComponent<UiRect>() : nullptr;
}

Vector2 UiRect::Scale() const {
  Vector3 s = GetTransform().LocalScale();
  return {s.x, s.y};
}

Rect UiRect::AnchorArea() const {
  const UiRect* parent = ParentRect();
  Rect p = parent ? parent->LocalRect() : Rect();
  Vector2 lo(p.x, p.y);
  Vector2 hi(p.XMax(), p.YMax());
  Vector2 a = Lerp(lo, hi, anchor_min_);
  Vector2 b = Lerp(lo, hi, anchor_max_);
  return Rect(a.x, a.y, b.x - a.x, b.y - a.y);
}

Vector2 UiRect::Size() const { return AnchorArea().Size() + size_delta_; }

// The inverse of Size(): under a 400 wide anchor area, a width of 380 is stored as -20.
void UiRect::SetWidth(float width) { size_delta_.x = width - AnchorArea().width; }
void UiRect::SetHeight(float height) { size_delta_.y = height - AnchorArea().height; }

Rect UiRect::LocalRect() const {
  Vector2 size = Size();
  // A pivot of (1, 0) on a 40 by 40 rectangle gives (-40, 0, 40, 40).
  return Rect(-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y);
}

Vector2 UiRect::PivotInParent() const {
  Rect area = AnchorArea();
  return Vector2(area.x + area.width * pivot_.x, area.y + area.height * pivot_.y) +
         anchored_position_;
}

Rect UiRect::BoundsInParent() const {
  Rect local = LocalRect();
  Vector2 s = Scale();
  Vector2 at = PivotInParent();
  Vector2 a(at.x + local.x * s.x, at.y + local.y * s.y);
  Vector2 b(at.x + local.XMax() * s.x, at.y + local.YMax() * s.y);
  // A negative scale swaps the corners, so the lower one is picked again and the size is kept
  // positive.
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

Vector2 UiRect::LocalToRoot(Vector2 point) const {
  const UiRect* parent = ParentRect();
  // The root's own scale and position are not applied, so results are in its unscaled space.
  if (!parent) return point;
  Vector2 s = Scale();
  Vector2 at = PivotInParent();
  return parent->LocalToRoot(Vector2(at.x + point.x * s.x, at.y + point.y * s.y));
}

Rect UiRect::RootBounds() const {
  Rect local = LocalRect();
  // Two opposite corners are enough, because the mapping only scales and shifts and never rotates.
  Vector2 a = LocalToRoot(Vector2(local.x, local.y));
  Vector2 b = LocalToRoot(Vector2(local.XMax(), local.YMax()));
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

void UiRect::ReadFields(const nlohmann::json& fields) {
  ReadVector(fields, "anchorMin", anchor_min_);
  ReadVector(fields, "anchorMax", anchor_max_);
  ReadVector(fields, "pivot", pivot_);
  ReadVector(fields, "anchoredPosition", anchored_position_);
  ReadVector(fields, "sizeDelta", size_delta_);
}

// Uses the same keys as ReadFields, so written fields can be read back.
void UiRect::WriteFields(nlohmann::json& fields) const {
  auto put = [&](const char* key, Vector2 v) { fields[key] = nlohmann::json::array({v.x, v.y}); };
  put("anchorMin", anchor_min_);
  put("anchorMax", anchor_max_);
  put("pivot", pivot_);
  put("anchoredPosition", anchored_position_);
  put("sizeDelta", size_delta_);
}

}  // namespace vorta
