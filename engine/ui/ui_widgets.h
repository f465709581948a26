#pragma once
// Retained UI widgets. They are models: nothing is drawn, and their state is what callers and
// tests read. Events are raised only when a value really changes (the ...WithoutNotify forms
// never raise them). Main thread only.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/math/color.h"
#include "engine/core/math/vector.h"
#include "engine/core/object.h"
#include "engine/ui/ui_rect.h"

namespace vorta {

class UiCanvas;

// Something drawn in a colour that may take pointer hits.
class UiGraphic : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiGraphic")
  UiGraphic();
  vorta::Color Color() const { return color_; }
  void SetColor(vorta::Color c) { color_ = c; }
  // Whether the graphic takes pointer hits at all (default true).
  bool RaycastTarget() const { return raycast_target_; }
  void SetRaycastTarget(bool v) { raycast_target_ = v; }
  // A raycast target, active in the hierarchy, and no fade group on it or above it blocks
  // pointer hits.
  bool ReceivesPointer() const;
  // Colour alpha times the alpha of every fade group on it and above it.
  float EffectiveAlpha() const;

 private:
  vorta::Color color_ = vorta::Color::White();
  bool raycast_target_ = true;
};

class UiText : public UiGraphic {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiText")
  UiText();
  std::string text;
};

// Fades a subtree and decides whether it takes pointer hits.
class UiFadeGroup : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiFadeGroup")
  UiFadeGroup();
  // Kept within [0, 1]; NaN is ignored.
  float Alpha() const { return alpha_; }
  void SetAlpha(float alpha);
  // Default true; false lets pointer hits through the whole subtree.
  bool BlocksRaycasts() const { return blocks_raycasts_; }
  void SetBlocksRaycasts(bool v) { blocks_raycasts_ = v; }

  // Products and conjunctions over the groups on `object` and its ancestors.
  static float AlphaAt(const SceneObject& object);
  static bool BlocksRaycastsAt(const SceneObject& object);

  // Template fields: alpha, blocksRaycasts.
  void ReadFields(const nlohmann::json& fields) override;
  void WriteFields(nlohmann::json& fields) const override;

 private:
  float alpha_ = 1;
  bool blocks_raycasts_ = true;
};

// The graphics under a point of the canvas rectangle's space that take pointer hits, the
// topmost (last in hierarchy order) first.
std::vector<UiGraphic*> UiRaycast(const UiCanvas& canvas, Vector2 point);

// A scrolling view: a content rectangle moved inside a viewport (its own rectangle unless set).
// Normalized position: (0, 0) shows the content's bottom-left corner, (1, 1) its top-right;
// an axis on which the content is not larger than the viewport reads 0 and ignores sets.
// The content is expected to be a child of the viewport; otherwise scales between them are
// ignored.
class UiScroll : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiScroll")
  UiScroll();
  UiRect* Content() const { return content_.GetOrNull(); }
  void SetContent(UiRect* content) { content_ = content; }
  UiRect* Viewport() const;
  void SetViewport(UiRect* viewport) { viewport_ = viewport; }

  Vector2 NormalizedPosition() const;
  void SetNormalizedPosition(Vector2 position);
  float VerticalNormalizedPosition() const { return NormalizedPosition().y; }
  void SetVerticalNormalizedPosition(float v);

 private:
  Ref<UiRect> content_;
  Ref<UiRect> viewport_;
};

class UiDropdown : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiDropdown")
  UiDropdown();
  const std::vector<std::string>& Options() const { return options_; }
  // Clearing keeps the value, which may then point past the options.
  void ClearOptions() { options_.clear(); }
  void AddOption(std::string text) { options_.push_back(std::move(text)); }
  void AddOptions(const std::vector<std::string>& texts);

  // Index of the selected option.
  int Value() const { return value_; }
  // Clamped to the options (0 when there are none); raises ValueChanged when it changes.
  void SetValue(int value);
  void SetValueWithoutNotify(int value);
  // The selected option's text, or "" when the value points past the options.
  std::string SelectedText() const;
  Event<int>& ValueChanged() { return value_changed_; }

 private:
  int Clamp(int value) const;
  std::vector<std::string> options_;
  int value_ = 0;
  Event<int> value_changed_;
};

class UiInputField : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiInputField")
  UiInputField();
  const std::string& Text() const { return text_; }
  // Raises ValueChanged with the whole new text when it changes.
  void SetText(std::string text);
  void SetTextWithoutNotify(std::string text) { text_ = std::move(text); }
  // The user finished editing: raises EditEnded with the text.
  void EndEdit() { edit_ended_.Invoke(text_); }
  Event<std::string>& ValueChanged() { return value_changed_; }
  Event<std::string>& EditEnded() { return edit_ended_; }

 private:
  std::string text_;
  Event<std::string> value_changed_;
  Event<std::string> edit_ended_;
};

class UiToggle : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiToggle")
  UiToggle();
  bool IsOn() const { return is_on_; }
  // Raises ValueChanged with the new state when it changes.
  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on) { is_on_ = on; }
  Event<bool>& ValueChanged() { return value_changed_; }

 private:
  bool is_on_ = false;
  Event<bool> value_changed_;
};

}  // namespace vorta
