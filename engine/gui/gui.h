#pragma once
// The immediate-mode GUI. Behaviours draw from OnGui each frame by calling Gui functions.
// Nothing is rendered headless: every call is recorded as a draw call of the current GUI
// pass, and tests read the record back. A pass is the GUI phase of one frame of the current
// player; the first call in a new frame starts a new record, so a frame in which nothing is
// drawn has an empty record.
//
// Coordinates are pixels from the top-left corner. Areas nest: a rectangle given inside an
// area is relative to the area's corner, and a scroll view's content is offset by its scroll
// position. Recorded rectangles are absolute.
//
// Input is scripted: a test queues a press by label or by screen point, and the first button
// drawn afterwards that matches reports true once, using the press up. A queued scroll
// position is reported by the next scroll view drawn, as a drag would. Main thread only.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/math/color.h"
#include "engine/core/math/rect.h"
#include "engine/core/math/vector.h"

namespace vorta {

class GuiStyle {
 public:
  GuiStyle() {}
  explicit GuiStyle(std::string style_name) : name(std::move(style_name)) {}
  std::string name;
  int fontSize = 0;  // 0: the default font size
};

// The styles the GUI draws with by default: "label" for labels, "Button" for buttons.
class GuiSkin {
 public:
  GuiSkin() : label_("label"), button_("Button") {}
  GuiStyle& label() { return label_; }
  GuiStyle& button() { return button_; }
  // The style of that name, or null.
  GuiStyle* FindStyle(std::string_view name);

 private:
  GuiStyle label_;
  GuiStyle button_;
};

enum class GuiCallKind { Button, Label, BeginArea, EndArea, BeginScrollView, EndScrollView };

class GuiDrawCall {
 public:
  GuiDrawCall(GuiCallKind k, Rect r) : kind(k), rect(r) {}
  GuiCallKind kind;
  Rect rect;                     // absolute; a label gets the rectangle of the view it is drawn in
  std::string text;              // buttons and labels
  std::string style;             // style name, for buttons, labels and scroll views
  int fontSize = 0;              // the style's font size at the time of the call
  Color color = Color::White();  // labels
  Vector2 scroll;                // scroll views: the position reported
  bool pressed = false;          // buttons
};

class Gui {
 public:
  static GuiSkin& Skin();

  // A button in the skin's "Button" style; true when a queued press hits it.
  static bool Button(const Rect& rect, std::string_view text);
  // A label laid out in the current area or scroll view, in the given style (the skin's
  // "label" style when none).
  static void Label(std::string_view text, Color color);
  static void Label(std::string_view text, Color color, const GuiStyle& style);
  static void BeginArea(const Rect& rect);
  static void EndArea();
  // Returns the scroll position to keep for the next pass: the one given, or a queued one.
  static Vector2 BeginScrollView(const Rect& rect, Vector2 position, const GuiStyle& style);
  static void EndScrollView();

  // Scripted input.
  static void QueuePress(std::string label);
  static void QueuePressAt(Vector2 point);
  static void QueueScroll(Vector2 position);
  static std::size_t PendingPresses();

  // The record of the current pass (empty when nothing was drawn in this frame).
  static const std::vector<GuiDrawCall>& Calls();
  // Labels of the buttons of the current pass, in drawing order.
  static std::vector<std::string> ButtonLabels();
  // The n-th (from 0) call of that kind whose text is `text`, or null.
  static const GuiDrawCall* Find(GuiCallKind kind, std::string_view text, int nth = 0);

  // A fresh skin, an empty record and no queued input (tests).
  static void Reset();
};

}  // namespace vorta
