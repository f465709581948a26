/*
 * Computes preferred sizes and writes positions and sizes into the rectangles of a group's
 * children. A canvas update walks its object tree and lets each active group arrange its direct
 * children. To size a child, a linear group asks UiLayout, which asks the child's own group in
 * turn, so preferred sizes flow up from the leaves while final sizes flow down from the root.
 * Parents must therefore be arranged before their children. Nothing is cached, so each update
 * starts from the current values.
 */
#include "engine/ui/ui_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/ui/ui_rect.h"

namespace vorta {
namespace {

// Looks at the group first so that a layout item can override it. An item with preferred width 25
// and minimum 40 gives 40. The minimum starts at 0, so a negative group size is raised to 0.
float Preferred(const UiRect& rect, bool width) {
  const SceneObject& owner = rect.Owner();
  float preferred = 0;
  float minimum = 0;
  if (const auto* group = owner.FindComponent<UiLayoutGroup>()) {
    Vector2 size = group->PreferredSize();
    preferred = width ? size.x : size.y;
  }
  if (const auto* item = owner.FindComponent<UiLayoutItem>()) {
    float p = width ? item->PreferredWidth() : item->PreferredHeight();
    float m = width ? item->MinWidth() : item->MinHeight();
    if (p >= 0) preferred = p;
    if (m >= 0) minimum = m;
  }
  return std::max(minimum, preferred);
}

}  // namespace

UiLayoutItem::UiLayoutItem() = default;
UiLayoutGroup::UiLayoutGroup() = default;
UiCanvas::UiCanvas() = default;

float UiLayout::PreferredWidth(const UiRect& rect) { return Preferred(rect, true); }
float UiLayout::PreferredHeight(const UiRect& rect) { return Preferred(rect, false); }

std::vector<UiRect*> UiLayoutGroup::LaidOutChildren() const {
  std::vector<UiRect*> out;
  for (const auto& child : Owner().Children()) {
    // Checks the child's own active flag, not its ancestors', so a group can still be measured
    // while something above it is inactive.
    if (!child->IsActiveSelf() || child->IsDestroyed()) continue;
    if (auto* rect = child->FindComponent<UiRect>()) out.push_back(rect);
  }
  return out;
}

void UiLayoutGroup::Place(UiRect& child, float left, float top, float width, float height) {
  Vector2 pivot = child.Pivot();
  child.SetAnchorMin(Vector2(0, 1));
  child.SetAnchorMax(Vector2(0, 1));
  child.SetSizeDelta(Vector2(width, height));
  // Anchored positions refer to the pivot, so the corner offset is shifted by the pivot's share of
  // the size, and y is negated because it points up. With left 10, top 55, size 70 by 30 and a
  // centre pivot this gives (45, -70).
  child.SetAnchoredPosition(Vector2(left + pivot.x * width, -top - (1 - pivot.y) * height));
}

UiLinearLayoutGroup::UiLinearLayoutGroup(bool vertical) : vertical_(vertical) {}

// An axis the group does not control keeps the child's current size, which Place then writes back
// unchanged.
Vector2 UiLinearLayoutGroup::ChildSize(const UiRect& child) const {
  return Vector2(control_width_ ? UiLayout::PreferredWidth(child) : child.Width(),
                 control_height_ ? UiLayout::PreferredHeight(child) : child.Height());
}

Vector2 UiLinearLayoutGroup::PreferredSize() const {
  const UiPadding& pad = Padding();
  float along = 0;
  float across = 0;
  auto children = LaidOutChildren();
  for (const UiRect* child : children) {
    Vector2 size = ChildSize(*child);
    along += vertical_ ? size.y : size.x;
    across = std::max(across, vertical_ ? size.x : size.y);
  }
  // The size is unsigned, so without the check an empty group would wrap around to a huge spacing.
  if (!children.empty()) along += spacing_ * static_cast<float>(children.size() - 1);
  if (vertical_) return Vector2(pad.left + pad.right + across, pad.top + pad.bottom + along);
  return Vector2(pad.left + pad.right + along, pad.top + pad.bottom + across);
}

void UiLinearLayoutGroup::Arrange() {
  const auto* self = Owner().FindComponent<UiRect>();
  if (!self) return;
  const UiPadding& pad = Padding();
  const float inner_w = self->Width() - pad.left - pad.right;
  const float inner_h = self->Height() - pad.top - pad.bottom;
  float cursor = 0;
  for (UiRect* child : LaidOutChildren()) {
    Vector2 size = ChildSize(*child);
    // Expansion needs control of the cross axis, and it does not count in PreferredSize.
    if (expand_ && vertical_ && control_width_) size.x = inner_w;
    if (expand_ && !vertical_ && control_height_) size.y = inner_h;
    if (vertical_) {
      Place(*child, pad.left, pad.top + cursor, size.x, size.y);
      cursor += size.y + spacing_;
    } else {
      Place(*child, pad.left + cursor, pad.top, size.x, size.y);
      cursor += size.x + spacing_;
    }
  }
}

UiGridLayoutGroup::UiGridLayoutGroup() = default;

int UiGridLayoutGroup::FittingColumns() const {
  if (column_count_ > 0) return column_count_;
  const auto* self = Owner().FindComponent<UiRect>();
  if (!self) return 1;
  float inner = self->Width() - Padding().left - Padding().right;
  float step = cell_size_.x + spacing_.x;
  if (step <= 0) return 1;
  // The last column needs no gap after it, so one spacing is added before dividing: (170 + 2) / 42
  // gives 4. Callers divide by the result, so it must be at least 1.
  return std::max(1, static_cast<int>(std::floor((inner + spacing_.x) / step)));
}

Vector2 UiGridLayoutGroup::PreferredSize() const {
  const UiPadding& pad = Padding();
  const int n = static_cast<int>(LaidOutChildren().size());
  // Without this, the spacing terms below would subtract a gap for an empty grid.
  if (n == 0) return Vector2(pad.left + pad.right, pad.top + pad.bottom);
  int wide = column_count_ > 0 ? column_count_
                               : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  int columns = FittingColumns();
  // Rounds up: 5 children in 4 columns need (5 + 3) / 4 = 2 rows.
  int rows = (n + columns - 1) / columns;
  return Vector2(pad.left + pad.right + wide * cell_size_.x + (wide - 1) * spacing_.x,
                 pad.top + pad.bottom + rows * cell_size_.y + (rows - 1) * spacing_.y);
}

void UiGridLayoutGroup::Arrange() {
  if (!Owner().FindComponent<UiRect>()) return;
  const int columns = FittingColumns();
  int i = 0;
  for (UiRect* child : LaidOutChildren()) {
    int row = i / columns;
    int column = i % columns;
    Place(*child, Padding().left + column * (cell_size_.x + spacing_.x),
          Padding().top + row * (cell_size_.y + spacing_.y), cell_size_.x, cell_size_.y);
    ++i;
  }
}

void UiCanvas::UpdateLayout() {
  // A group reads its own rectangle's size while arranging, so its parent group must already have
  // set it.
  Owner().Walk([](SceneObject& object) {
    // Ends the visit for this object only; objects below it fail the same check.
    if (!object.IsActiveInHierarchy()) return;
    for (UiLayoutGroup* group : object.FindComponents<UiLayoutGroup>()) group->Arrange();
  });
}

void UiCanvas::ForceUpdateCanvases() {
  for (UiCanvas* canvas : SceneObject::FindAllOfType<UiCanvas>()) canvas->UpdateLayout();
}

}  // namespace vorta
