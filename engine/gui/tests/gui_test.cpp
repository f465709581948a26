/*
 * Runs a small panel through real frames and reads back what the GUI recorded. The panel draws
 * from OnGui and counts its own button hits, while the tests queue input before stepping a frame
 * and inspect the record after it. GUI state is static, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/gui/gui.h"
#include "testing/frame_stepper.h"

namespace {

using vorta::Gui;
using vorta::GuiCallKind;
using vorta::Rect;
using vorta::Vector2;

// Draws a button row and a nested area with a scroll view each GUI pass.
class Panel : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("TestGui.Panel")
  void OnGui() override {
    if (!draw) return;
    // Both buttons are labelled "A", so a press queued by label goes to this one, which is drawn
    // first.
    if (Gui::Button(Rect(0, 0, 80, 40), "A")) ++pressedA;
    Gui::BeginArea(Rect(10, 50, 200, 100));
    if (Gui::Button(Rect(0, 40, 80, 40), "A")) ++pressedInner;
    // The returned position is stored and handed back on the next pass. Without that a queued
    // scroll would last one frame only.
    scroll = Gui::BeginScrollView(Rect(0, 0, 200, 100), scroll, style);
    Gui::Label("text", vorta::Color(1, 0, 0, 1));
    Gui::EndScrollView();
    Gui::EndArea();
  }
  bool draw = true;
  int pressedA = 0;
  int pressedInner = 0;
  Vector2 scroll;
  vorta::GuiStyle style{"LogStyle"};
};

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui::Reset();
    stepper.Start();
    panel = vorta::SceneObject::Create("panel")->CreateComponent<Panel>();
  }
  void TearDown() override { Gui::Reset(); }
  testing_support::FrameStepper stepper;
  Panel* panel = nullptr;
};

TEST_F(GuiTest, RecordsOnePassPerFrameWithAbsoluteRectangles) {
  // Set before the frame is stepped, because a draw call copies the font size when it is recorded.
  Gui::Skin().button().fontSize = 12;
  stepper.Frames(1);
  const auto& calls = Gui::Calls();
  // Two buttons, one label, and a begin and an end each for the area and the scroll view.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(Gui::ButtonLabels(), (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(calls[0].style, "Button");
  EXPECT_EQ(calls[0].fontSize, 12);
  // Index 1 is the second "A": the area's corner (10, 50) plus the button's (0, 40).
  EXPECT_EQ(Gui::Find(GuiCallKind::Button, "A", 1)->rect, Rect(10, 90, 80, 40));
  const auto* label = Gui::Find(GuiCallKind::Label, "text");
  ASSERT_NE(label, nullptr);
  // The label takes the scroll view's rectangle, which fills the area exactly.
  EXPECT_EQ(label->rect, Rect(10, 50, 200, 100));
  EXPECT_EQ(label->style, "label");
  EXPECT_EQ(label->color, vorta::Color(1, 0, 0, 1));

  stepper.Frames(1);
  EXPECT_EQ(Gui::Calls().size(), 7u);  // a new record, not an appended one
  panel->draw = false;
  stepper.Frames(1);
  // Nothing was drawn in this frame, so it is the read itself that notices the new frame and drops
  // the old record.
  EXPECT_TRUE(Gui::Calls().empty());
}

TEST_F(GuiTest, ScriptedPressesHitOneButtonOnce) {
  Gui::QueuePress("A");                // the first button with that label
  // The point lies inside the inner button's absolute rectangle (10, 90, 80, 40) and below the
  // outer one, which ends at y 40.
  Gui::QueuePressAt(Vector2(15, 95));  // the inner one, by position
  stepper.Frames(1);
  EXPECT_EQ(panel->pressedA, 1);
  EXPECT_EQ(panel->pressedInner, 1);
  EXPECT_EQ(Gui::PendingPresses(), 0u);
  stepper.Frames(1);
  // The presses were used up in the first frame, so drawing the same buttons again adds nothing.
  EXPECT_EQ(panel->pressedA, 1);

  Gui::QueuePress("missing");
  stepper.Frames(1);
  // A press that matches no button stays queued after the frame.
  EXPECT_EQ(Gui::PendingPresses(), 1u);
}

TEST_F(GuiTest, ScrollPositionIsKeptByTheCaller) {
  Gui::QueueScroll(Vector2(0, 30));
  stepper.Frames(1);
  EXPECT_EQ(panel->scroll, Vector2(0, 30));
  stepper.Frames(1);
  const auto& calls = Gui::Calls();
  auto view = std::find_if(calls.begin(), calls.end(), [](const vorta::GuiDrawCall& c) {
    return c.kind == GuiCallKind::BeginScrollView;
  });
  ASSERT_NE(view, calls.end());
  // No scroll is queued for the second frame, so this value can only come from the position the
  // panel kept.
  EXPECT_EQ(view->scroll, Vector2(0, 30));
  EXPECT_EQ(view->style, "LogStyle");
}

}  // namespace
