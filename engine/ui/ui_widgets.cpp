/*
 * Implements hit testing, inherited fading, scrolling and value changes for the UI widgets.
 * Pointer hits and effective alpha are worked out on demand by climbing from an object through its
 * parents and combining the fade groups met on the way. Scrolling stores no position: it is
 * derived from the content and viewport rectangles, and setting it moves the content. The
 * dropdown, input field and toggle setters store a changed value before raising the event, so a
 * handler that reads the widget sees the new state.
 */
#include "engine/ui/ui_widgets.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/scene_object.h"
#include "engine/ui/ui_layout.h"
#include "engine/ui/ui_rect.h"

namespace vorta {

UiGraphic::UiGraphic() = default;
UiText::UiText() = default;
UiFadeGroup::UiFadeGroup() = default;
UiScroll::UiScroll() = default;
UiDropdown::UiDropdown() = default;
UiInputField::UiInputField() = default;
UiToggle::UiToggle() = default;

bool UiGraphic::ReceivesPointer() const {
  return raycast_target_ && Owner().IsActiveInHierarchy() && UiFadeGroup::BlocksRaycastsAt(Owner());
}

float UiGraphic::EffectiveAlpha() const { return color_.a * UiFadeGroup::AlphaAt(Owner()); }

void UiFadeGroup::SetAlpha(float alpha) {
  // std::clamp would pass NaN through, and it would then spoil every product in AlphaAt.
  if (std::isnan(alpha)) return;
  alpha_ = std::clamp(alpha, 0.0f, 1.0f);
}

float UiFadeGroup::AlphaAt(const SceneObject& object) {
  float alpha = 1;
  for (const SceneObject* o = &object; o; o = o->Parent()) {
    // Nested groups multiply: 0.5 inside 0.5 gives 0.25.
    for (const UiFadeGroup* g : o->FindComponents<UiFadeGroup>()) alpha *= g->Alpha();
  }
  return alpha;
}

void UiFadeGroup::ReadFields(const nlohmann::json& fields) {
  // A missing or mistyped field keeps the current value.
  if (auto it = fields.find("alpha"); it != fields.end() && it->is_number()) {
    SetAlpha(it->get<float>());
  }
  if (auto it = fields.find("blocksRaycasts"); it != fields.end() && it->is_boolean()) {
    blocks_raycasts_ = it->get<bool>();
  }
}

void UiFadeGroup::WriteFields(nlohmann::json& fields) const {
  fields["alpha"] = alpha_;
  fields["blocksRaycasts"] = blocks_raycasts_;
}

bool UiFadeGroup::BlocksRaycastsAt(const SceneObject& object) {
  for (const SceneObject* o = &object; o; o = o->Parent()) {
    for (const UiFadeGroup* g : o->FindComponents<UiFadeGroup>()) {
      // One non-blocking group decides for the subtree; a blocking group nested inside cannot undo
      // it.
      if (!g->BlocksRaycasts()) return false;
    }
  }
  return true;
}

std::vector<UiGraphic*> UiRaycast(const UiCanvas& canvas, Vector2 point) {
  std::vector<UiGraphic*> hits;
  canvas.Owner().Walk([&](SceneObject& object) {
    const UiRect* rect = object.FindComponent<UiRect>();
    // Leaves only this callback: without a rectangle there is no area to hit.
    if (!rect) return;
    for (UiGraphic* g : object.FindComponents<UiGraphic>()) {
      if (g->ReceivesPointer() && rect->RootBounds().Contains(point)) hits.push_back(g);
    }
  });
  std::reverse(hits.begin(), hits.end());
  return hits;
}

UiRect* UiScroll::Viewport() const {
  if (UiRect* v = viewport_.GetOrNull()) return v;
  return Owner().FindComponent<UiRect>();
}

namespace {

// Content and view rectangles in one space.
bool Frames(const UiScroll& scroll, Rect& content, Rect& view) {
  UiRect* c = scroll.Content();
  UiRect* v = scroll.Viewport();
  if (!c || !v) return false;
  // For a direct child, both rectangles are taken in the viewport's local space.
  if (c->ParentRect() == v) {
    content = c->BoundsInParent();
    view = v->LocalRect();
  } else {
    content = c->RootBounds();
    view = v->RootBounds();
  }
  return true;
}

}  // namespace

Vector2 UiScroll::NormalizedPosition() const {
  Rect content, view;
  if (!Frames(*this, content, view)) return Vector2();
  auto axis = [](float view_min, float content_min, float hidden) {
    // With the view at 0, width 100, and content at -50, width 300, 200 is hidden and the result
    // is 50 / 200 = 0.25. Content moved past an edge reads outside [0, 1].
    return hidden > 0 ? (view_min - content_min) / hidden : 0.0f;
  };
  return Vector2(axis(view.x, content.x, content.width - view.width),
                 axis(view.y, content.y, content.height - view.height));
}

void UiScroll::SetNormalizedPosition(Vector2 position) {
  Rect content, view;
  if (!Frames(*this, content, view)) return;
  Vector2 shift;
  float hidden_x = content.width - view.width;
  float hidden_y = content.height - view.height;
  // Inverse of NormalizedPosition: for 0.25 with 200 hidden and the view at 0, the content's edge
  // belongs at -50, and the shift is the distance from where it is now. The position is not
  // clamped.
  if (hidden_x > 0) shift.x = (view.x - position.x * hidden_x) - content.x;
  if (hidden_y > 0) shift.y = (view.y - position.y * hidden_y) - content.y;
  UiRect* c = Content();
  c->SetAnchoredPosition(c->AnchoredPosition() + shift);
}

void UiScroll::SetVerticalNormalizedPosition(float v) {
  SetNormalizedPosition(Vector2(NormalizedPosition().x, v));
}

void UiDropdown::AddOptions(const std::vector<std::string>& texts) {
  options_.insert(options_.end(), texts.begin(), texts.end());
}

int UiDropdown::Clamp(int value) const {
  // Without options the upper bound would be -1, below the lower one, which std::clamp does not
  // allow.
  if (options_.empty()) return 0;
  return std::clamp(value, 0, static_cast<int>(options_.size()) - 1);
}

void UiDropdown::SetValue(int value) {
  value = Clamp(value);
  // Compared after clamping: with three options and 2 selected, setting 9 raises nothing.
  if (value == value_) return;
  value_ = value;
  value_changed_.Invoke(value_);
}

void UiDropdown::SetValueWithoutNotify(int value) { value_ = Clamp(value); }

std::string UiDropdown::SelectedText() const {
  if (value_ < 0 || value_ >= static_cast<int>(options_.size())) return {};
  return options_[static_cast<std::size_t>(value_)];
}

void UiInputField::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  value_changed_.Invoke(text_);
}

void UiToggle::SetIsOn(bool on) {
  if (on == is_on_) return;
  is_on_ = on;
  value_changed_.Invoke(is_on_);
}

}  // namespace vorta
