#pragma once
// Retained UI layout: preferred sizes, layout groups that place their children, and the
// canvas that runs the layout.
//
// Layout runs only in a canvas update: each canvas updates once per frame, in the late
// update, and UiCanvas::ForceUpdateCanvases() updates every canvas at once. Between updates,
// changed preferred sizes, paddings or children move nothing.
//
// Preferred size (UiLayout::PreferredWidth / PreferredHeight of a rectangle):
//   preferred = the layout item's preferred value when set (>= 0), else the layout group's
//               computed value, else 0;
//   result    = max(the layout item's minimum when set, preferred).
//
// Layout groups place the active child objects that have a UiRect, in child order, from the
// group rectangle's top-left corner inward by the padding. A placed child gets both anchors at
// the parent's top-left corner (0, 1) and SizeDelta equal to its size; its pivot is kept.
//   vertical:   top to bottom, Spacing between; a child's height is its preferred height and
//               its width its preferred width (or the inner width with ExpandChildren), or the
//               child's own size on an axis the group does not control;
//               preferred size = (padding + widest child, padding + heights + spacings)
//   horizontal: the same, left to right
//   grid:       cells of CellSize with Spacing, left to right then top to bottom; columns =
//               ColumnCount when above 0, else as many as fit the inner width (at least 1);
//               preferred width uses ColumnCount, or ceil(sqrt(children)) when it is 0;
//               preferred height uses the columns that fit the current width
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math/vector.h"

namespace vorta {

class UiRect;

// Preferred and minimum sizes of one UI element; -1 is unset.
class UiLayoutItem : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiLayoutItem")
  UiLayoutItem();
  float PreferredWidth() const { return preferred_width_; }
  void SetPreferredWidth(float v) { preferred_width_ = v; }
  float PreferredHeight() const { return preferred_height_; }
  void SetPreferredHeight(float v) { preferred_height_ = v; }
  float MinWidth() const { return min_width_; }
  void SetMinWidth(float v) { min_width_ = v; }
  float MinHeight() const { return min_height_; }
  void SetMinHeight(float v) { min_height_ = v; }

 private:
  float preferred_width_ = -1;
  float preferred_height_ = -1;
  float min_width_ = -1;
  float min_height_ = -1;
};

class UiPadding {
 public:
  UiPadding() {}
  UiPadding(float l, float r, float t, float b) : left(l), right(r), top(t), bottom(b) {}
  float left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const UiPadding&) const = default;
};

class UiLayoutGroup : public Component {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiLayoutGroup")
  UiLayoutGroup();
  const UiPadding& Padding() const { return padding_; }
  void SetPadding(const UiPadding& padding) { padding_ = padding; }

  // The group's preferred size from its children (see the header comment).
  virtual Vector2 PreferredSize() const = 0;
  // Places the children inside the group's rectangle.
  virtual void Arrange() = 0;

 protected:
  // Active child objects with a rectangle, in child order.
  std::vector<UiRect*> LaidOutChildren() const;
  // Size and place a child by its top-left corner, measured from the group's top-left
  // corner (x right, y down).
  static void Place(UiRect& child, float left, float top, float width, float height);

 private:
  UiPadding padding_;
};

// Vertical and horizontal groups.
class UiLinearLayoutGroup : public UiLayoutGroup {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiLinearLayoutGroup")
  explicit UiLinearLayoutGroup(bool vertical);
  bool IsVertical() const { return vertical_; }
  float Spacing() const { return spacing_; }
  void SetSpacing(float v) { spacing_ = v; }
  // Whether the group sets its children's width / height (default true for both).
  bool ControlsChildWidth() const { return control_width_; }
  void SetControlsChildWidth(bool v) { control_width_ = v; }
  bool ControlsChildHeight() const { return control_height_; }
  void SetControlsChildHeight(bool v) { control_height_ = v; }
  // Children fill the inner size across the group's direction (default false).
  bool ExpandChildren() const { return expand_; }
  void SetExpandChildren(bool v) { expand_ = v; }

  Vector2 PreferredSize() const override;
  void Arrange() override;

 private:
  Vector2 ChildSize(const UiRect& child) const;  // unexpanded
  bool vertical_;
  float spacing_ = 0;
  bool control_width_ = true;
  bool control_height_ = true;
  bool expand_ = false;
};

class UiVerticalLayoutGroup : public UiLinearLayoutGroup {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiVerticalLayoutGroup")
  UiVerticalLayoutGroup() : UiLinearLayoutGroup(true) {}
};

class UiHorizontalLayoutGroup : public UiLinearLayoutGroup {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiHorizontalLayoutGroup")
  UiHorizontalLayoutGroup() : UiLinearLayoutGroup(false) {}
};

class UiGridLayoutGroup : public UiLayoutGroup {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiGridLayoutGroup")
  UiGridLayoutGroup();
  Vector2 CellSize() const { return cell_size_; }
  void SetCellSize(Vector2 v) { cell_size_ = v; }
  Vector2 Spacing() const { return spacing_; }
  void SetSpacing(Vector2 v) { spacing_ = v; }
  int ColumnCount() const { return column_count_; }
  void SetColumnCount(int v) { column_count_ = v < 0 ? 0 : v; }

  Vector2 PreferredSize() const override;
  void Arrange() override;

 private:
  int FittingColumns() const;
  Vector2 cell_size_{100, 100};
  Vector2 spacing_;
  int column_count_ = 0;
};

class UiLayout {
 public:
  static float PreferredWidth(const UiRect& rect);
  static float PreferredHeight(const UiRect& rect);
};

// The root of a UI tree. Its rectangle's children are laid out in its updates.
class UiCanvas : public Behaviour {
 public:
  VORTA_OBJECT_TYPE("Vorta.UiCanvas")
  UiCanvas();
  // Runs every layout group below (and on) this object, parents before children.
  void UpdateLayout();
  // Updates every canvas in the loaded scenes now.
  static void ForceUpdateCanvases();
  void OnLateUpdate() override { UpdateLayout(); }
};

}  // namespace vorta
