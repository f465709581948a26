// Retained UI widgets: rectangle geometry, layout groups and preferred sizes, canvas updates,
// widget values and events, fading and pointer hits, and scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include <nlohmann/json.hpp>

#include "engine/ui/ui_components.h"
#include "engine/ui/ui_layout.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_widgets.h"
#include "testing/frame_stepper.h"

namespace {

using vorta::Rect;
using vorta::SceneObject;
using vorta::UiLayout;
using vorta::UiLayoutItem;
using vorta::UiPadding;
using vorta::UiRect;
using vorta::Vector2;

// Shared setup: a 400 by 300 canvas whose rectangle is centred on its own origin, so the expected
// values below can be worked out by hand. The helpers hang new objects under a given rectangle.
class UiTest : public ::testing::Test {
 protected:
  UiTest() {
    stepper.Start();
    SceneObject* root = SceneObject::Create("canvas");
    root->CreateComponent<vorta::UiCanvas>();
    canvas = root->CreateComponent<UiRect>();
    // With no parent rectangle the anchor area is empty, so SizeDelta is the whole size here.
    canvas->SetSizeDelta({400, 300});  // LocalRect (-200, -150, 400, 300)
  }

  // The new rectangle keeps the default centre anchors and pivot, so without further setup it sits
  // centred on its parent's anchor point and SizeDelta is its size.
  UiRect* Child(UiRect* parent, const std::string& name, Vector2 size = {100, 100}) {
    SceneObject* o = parent->Owner().CreateChild(name);
    auto* r = o->CreateComponent<UiRect>();
    r->SetSizeDelta(size);
    return r;
  }
  // A child whose layout item prefers `size`.
  UiRect* Item(UiRect* parent, Vector2 size) {
    // The rectangle itself starts at the default 100 by 100; the preferred size reaches it only
    // when a group arranges it.
    UiRect* r = Child(parent, "item");
    auto* item = r->Owner().CreateComponent<UiLayoutItem>();
    item->SetPreferredWidth(size.x);
    item->SetPreferredHeight(size.y);
    return r;
  }
  // Returns the group and hands its rectangle back through `rect`. The group is a plain child of
  // the canvas, so no other group moves it.
  template <class Group>
  Group* MakeGroup(UiRect** rect) {
    *rect = Child(canvas, "group", {200, 300});  // top-left corner at (-100, 150)
    auto* g = (*rect)->Owner().CreateComponent<Group>();
    // The order is left, right, top, bottom, which leaves an inner area of 170 by 230 starting at
    // (-90, 120) in the group's space.
    g->SetPadding(UiPadding(10, 20, 30, 40));
    return g;
  }

  testing_support::FrameStepper stepper;
  // Points into the scene object's component; the fixture does not delete it.
  UiRect* canvas = nullptr;
};

// Checks the geometry rules directly on rectangles; no layout group takes part, so no canvas
// update is needed.
TEST_F(UiTest, BoundsUnderAnchorsPivotAndScale) {
  UiRect* stretch = Child(canvas, "stretch", {-20, -10});
  stretch->SetAnchorMin({0, 0});
  stretch->SetAnchorMax({1, 1});
  // The anchors span the whole canvas, so a negative SizeDelta shrinks it: 400 - 20 = 380 wide and
  // 300 - 10 = 290 high, still centred.
  EXPECT_EQ(stretch->BoundsInParent(), Rect(-190, -145, 380, 290));

  UiRect* top_left = Child(canvas, "top_left", {50, 20});
  top_left->SetAnchorMin({0, 1});
  top_left->SetAnchorMax({0, 1});
  top_left->SetPivot({0, 1});
  top_left->SetAnchoredPosition({10, -5});
  // The anchor point is (-200, 150) and the offset puts the pivot at (-190, 145). The pivot is the
  // top-left corner, so the rectangle hangs 20 below it, from y = 125.
  EXPECT_EQ(top_left->BoundsInParent(), Rect(-190, 125, 50, 20));

  UiRect* corner = Child(canvas, "corner", {40, 40});
  corner->SetAnchorMin({1, 0});
  corner->SetAnchorMax({1, 0});
  corner->SetPivot({1, 0});
  corner->GetTransform().SetLocalScale({2, 2, 1});
  // Scaling works about the pivot: the bottom-right corner stays at (200, -150) while the 40 by 40
  // square grows to 80 by 80, up and to the left.
  EXPECT_EQ(corner->BoundsInParent(), Rect(120, -150, 80, 80));

  UiRect* half = Child(canvas, "half", {100, 60});
  half->SetAnchoredPosition({20, 10});
  half->GetTransform().SetLocalScale({0.5f, 0.5f, 1});
  EXPECT_EQ(half->BoundsInParent(), Rect(-5, -5, 50, 30));
  UiRect* inner = Child(half, "inner", {0, 0});
  inner->SetAnchorMin({0, 0});
  inner->SetAnchorMax({1, 1});
  // The inner rectangle fills its parent's unscaled 100 by 60, then takes the parent's 0.5 scale
  // and (20, 10) offset on the way to the root, so both cover the same area.
  EXPECT_EQ(inner->RootBounds(), Rect(-5, -5, 50, 30));

  stretch->SetHeight(100);  // anchors kept
  // The anchor area is 300 high, so a height of 100 needs a SizeDelta of 100 - 300 = -200; x is
  // untouched.
  EXPECT_EQ(stretch->SizeDelta(), Vector2(-20, -200));
  EXPECT_EQ(stretch->Height(), 100);
  EXPECT_EQ(canvas->RootBounds(), Rect(-200, -150, 400, 300));
}

// Bounds are in the group's space, where y points up, so children further down the column have
// smaller y values.
TEST_F(UiTest, VerticalGroupPadding) {
  UiRect* rect;
  auto* g = MakeGroup<vorta::UiVerticalLayoutGroup>(&rect);
  g->SetSpacing(5);
  UiRect* a = Item(rect, {50, 20});
  UiRect* b = Item(rect, {70, 30});
  vorta::UiCanvas::ForceUpdateCanvases();
  EXPECT_EQ(a->BoundsInParent(), Rect(-90, 100, 50, 20));
  // Its top is 30 + 20 + 5 = 55 below the group's top edge, at y = 95; less its height of 30 that
  // gives 65.
  EXPECT_EQ(b->BoundsInParent(), Rect(-90, 65, 70, 30));
  // Width is 10 + 20 plus the widest child's 70; height is 30 + 40 plus 20 + 30 and one spacing of
  // 5.
  EXPECT_EQ(g->PreferredSize(), Vector2(100, 125));
  g->SetExpandChildren(true);
  vorta::UiCanvas::ForceUpdateCanvases();
  // Expansion replaces the preferred width of 70 with the inner width, 200 - 10 - 20.
  EXPECT_EQ(b->Width(), 170);
}

// Uses the same padding and item sizes as the vertical case, with the stacking axis swapped.
TEST_F(UiTest, HorizontalGroupPadding) {
  UiRect* rect;
  auto* g = MakeGroup<vorta::UiHorizontalLayoutGroup>(&rect);
  g->SetSpacing(5);
  UiRect* a = Item(rect, {50, 20});
  UiRect* b = Item(rect, {70, 30});
  Item(rect, {10, 10})->Owner().SetActiveSelf(false);  // inactive children take no room
  vorta::UiCanvas::ForceUpdateCanvases();
  EXPECT_EQ(a->BoundsInParent(), Rect(-90, 100, 50, 20));
  // The first child ends at x = -40 and the spacing adds 5. Both tops align at y = 120, so the
  // taller child reaches down to 90.
  EXPECT_EQ(b->BoundsInParent(), Rect(-35, 90, 70, 30));
  // Only the two active children count: 30 + 50 + 70 + 5 = 155 wide, and 70 + 30 = 100 high.
  EXPECT_EQ(g->PreferredSize(), Vector2(155, 100));
}

TEST_F(UiTest, GridGroupPadding) {
  UiRect* rect;
  auto* g = MakeGroup<vorta::UiGridLayoutGroup>(&rect);
  g->SetCellSize({40, 40});
  g->SetSpacing({2, 3});
  std::vector<UiRect*> cells;
  // The cells' own 1 by 1 size is ignored, since a grid gives its children CellSize.
  for (int i = 0; i < 5; ++i) cells.push_back(Child(rect, "cell", {1, 1}));
  vorta::UiCanvas::ForceUpdateCanvases();
  // Inner width 170 fits four 40-wide cells with spacing 2.
  EXPECT_EQ(cells[0]->BoundsInParent(), Rect(-90, 80, 40, 40));
  // The fourth column starts three steps of 42 to the right of x = -90.
  EXPECT_EQ(cells[3]->BoundsInParent(), Rect(36, 80, 40, 40));
  // The fifth child wraps to the second row, one step of 43 lower.
  EXPECT_EQ(cells[4]->BoundsInParent(), Rect(-90, 37, 40, 40));
  // Width assumes ceil(sqrt(5)) = 3 columns: 30 + 3 * 40 + 2 * 2 = 154. Height uses the four
  // columns that fit, hence two rows: 70 + 2 * 40 + 3 = 153.
  EXPECT_EQ(g->PreferredSize(), Vector2(154, 153));
  g->SetColumnCount(2);
  vorta::UiCanvas::ForceUpdateCanvases();
  // With two columns the third child opens the second row, where the fifth one was before.
  EXPECT_EQ(cells[2]->BoundsInParent(), Rect(-90, 37, 40, 40));
}

// Preferred sizes are computed on request from the tree, so this test never runs a canvas update.
TEST_F(UiTest, PreferredSizesThroughTheLayoutUtility) {
  UiRect* plain = Child(canvas, "plain");
  EXPECT_EQ(UiLayout::PreferredWidth(*plain), 0);

  UiRect* rect;
  auto* g = MakeGroup<vorta::UiVerticalLayoutGroup>(&rect);
  g->SetPadding(UiPadding(1, 2, 3, 4));
  UiRect* nested = Child(rect, "nested");
  nested->Owner().CreateComponent<vorta::UiHorizontalLayoutGroup>();
  Item(nested, {30, 8});
  Item(nested, {20, 12});
  // The nested group reports 30 + 20 = 50 by max(8, 12) = 12, and the outer group adds its own
  // padding to that.
  EXPECT_EQ(UiLayout::PreferredWidth(*rect), 1 + 2 + 50);
  EXPECT_EQ(UiLayout::PreferredHeight(*rect), 3 + 4 + 12);

  auto* item = rect->Owner().CreateComponent<UiLayoutItem>();
  item->SetPreferredWidth(25);  // the item's value wins over the group's
  EXPECT_EQ(UiLayout::PreferredWidth(*rect), 25);
  item->SetMinWidth(40);  // and the minimum over a smaller preferred value
  EXPECT_EQ(UiLayout::PreferredWidth(*rect), 40);
  // The item leaves its height unset, so the group's 3 + 4 + 12 still applies on that axis.
  EXPECT_EQ(UiLayout::PreferredHeight(*rect), 19);
}

TEST_F(UiTest, LayoutMovesOnlyInCanvasUpdates) {
  UiRect* rect;
  MakeGroup<vorta::UiVerticalLayoutGroup>(&rect);
  UiRect* a = Item(rect, {50, 20});
  UiRect* b = Item(rect, {50, 20});
  vorta::UiCanvas::ForceUpdateCanvases();
  Rect before = b->BoundsInParent();
  a->Owner().FindComponent<UiLayoutItem>()->SetPreferredHeight(60);
  // The new preferred height is stored, but the rectangles keep their old values until the next
  // update.
  EXPECT_EQ(b->BoundsInParent(), before);
  EXPECT_EQ(a->Height(), 20);
  vorta::UiCanvas::ForceUpdateCanvases();
  EXPECT_EQ(a->Height(), 60);
  // The first child grew by 40, which pushes the second one down, and down means a smaller y.
  EXPECT_EQ(b->BoundsInParent().y, before.y - 40);

  a->Owner().FindComponent<UiLayoutItem>()->SetPreferredHeight(10);
  stepper.Frames(1);  // each frame's canvas update
  EXPECT_EQ(a->Height(), 10);
}

// Covers clamping, and which changes raise an event: only those where the clamped value differs
// from the stored one.
TEST_F(UiTest, DropdownOptionsAndValue) {
  auto* d = canvas->Owner().CreateChild("dropdown")->CreateComponent<vorta::UiDropdown>();
  std::vector<int> seen;
  d->ValueChanged().Add([&](int v) { seen.push_back(v); });
  d->AddOptions({"a", "b"});
  d->AddOption("c");
  EXPECT_EQ(d->Options(), (std::vector<std::string>{"a", "b", "c"}));
  d->SetValue(2);
  d->SetValue(2);   // unchanged: no event
  d->SetValue(99);  // clamped to the last option: unchanged
  // Clamped to 0, which differs from the stored 2, so this one does raise an event.
  d->SetValue(-4);
  EXPECT_EQ(seen, (std::vector<int>{2, 0}));
  d->SetValueWithoutNotify(1);
  EXPECT_EQ(d->SelectedText(), "b");
  d->ClearOptions();
  // Clearing the options keeps the stored index, and the selected text is empty while that index
  // has no option.
  EXPECT_EQ(d->Value(), 1);
  EXPECT_EQ(d->SelectedText(), "");
  d->AddOption("x");
  d->SetValue(5);
  EXPECT_EQ(d->Value(), 0);
  // The last 0 comes from SetValue(5): it is clamped to the only option, and the stored value was
  // still 1.
  EXPECT_EQ(seen, (std::vector<int>{2, 0, 0}));
}

// Setting the same state or text again raises nothing, while a silent change still counts as the
// stored state for the next call.
TEST_F(UiTest, ToggleAndInputFieldEvents) {
  SceneObject* o = canvas->Owner().CreateChild("widgets");
  auto* toggle = o->CreateComponent<vorta::UiToggle>();
  std::vector<bool> states;
  toggle->ValueChanged().Add([&](bool on) { states.push_back(on); });
  toggle->ValueChanged().Add([&](bool on) { states.push_back(on); });  // both listeners run
  toggle->SetIsOn(true);
  toggle->SetIsOn(true);
  toggle->SetIsOnWithoutNotify(false);
  toggle->SetIsOn(true);
  // Two real changes to true, each heard by two listeners, give four entries; the repeated call
  // and the silent reset add none.
  EXPECT_EQ(states, (std::vector<bool>{true, true, true, true}));

  auto* field = o->CreateComponent<vorta::UiInputField>();
  std::vector<std::string> changes, ends;
  field->ValueChanged().Add([&](std::string t) { changes.push_back(t); });
  field->EditEnded().Add([&](std::string t) { ends.push_back(t); });
  field->SetText("ab");
  field->SetText("ab");
  field->SetText("abc");
  field->EndEdit();
  EXPECT_EQ(changes, (std::vector<std::string>{"ab", "abc"}));
  // Ending the edit reports the final text once; SetText alone never does.
  EXPECT_EQ(ends, (std::vector<std::string>{"abc"}));

  auto* text = o->CreateComponent<vorta::UiText>();
  text->text = "ready";
  text->SetColor(vorta::Color(1, 0, 0, 0.5f));
  EXPECT_EQ(o->FindComponent<vorta::UiText>()->text, "ready");
  // Looking up the base type finds the text component, so generic code can read its colour.
  EXPECT_EQ(o->FindComponent<vorta::UiGraphic>()->Color(), vorta::Color(1, 0, 0, 0.5f));
}

// Three centred rectangles: `front` sits inside `panel`, which follows `back` under the canvas.
// The panel has a fade group but no graphic, so it never appears among the hits.
TEST_F(UiTest, FadeGroupAlphaAndPointerBlocking) {
  UiRect* back = Child(canvas, "back", {100, 100});
  auto* back_graphic = back->Owner().CreateComponent<vorta::UiGraphic>();
  UiRect* panel = Child(canvas, "panel", {100, 100});
  auto* panel_fade = panel->Owner().CreateComponent<vorta::UiFadeGroup>();
  UiRect* front = Child(panel, "front", {50, 50});
  auto* front_graphic = front->Owner().CreateComponent<vorta::UiGraphic>();
  auto* front_fade = front->Owner().CreateComponent<vorta::UiFadeGroup>();
  auto* root = canvas->Owner().FindComponent<vorta::UiCanvas>();

  panel_fade->SetAlpha(0.5f);
  front_fade->SetAlpha(2);  // kept at 1
  front_graphic->SetColor(vorta::Color(1, 1, 1, 0.5f));
  EXPECT_EQ(front_fade->Alpha(), 1);
  // The alphas multiply: 0.5 from the colour, 1 from its own fade group and 0.5 from the panel's.
  EXPECT_FLOAT_EQ(front_graphic->EffectiveAlpha(), 0.25f);

  // Hits are listed topmost first.
  EXPECT_EQ(vorta::UiRaycast(*root, {0, 0}),
            (std::vector<vorta::UiGraphic*>{front_graphic, back_graphic}));
  // `front` reaches only 25 from the centre, while `back` reaches 50.
  EXPECT_EQ(vorta::UiRaycast(*root, {40, 40}), (std::vector<vorta::UiGraphic*>{back_graphic}));
  panel_fade->SetBlocksRaycasts(false);  // the whole panel lets hits through
  // The panel's setting overrules the front object's own fade group, which was left unchanged.
  EXPECT_FALSE(front_graphic->ReceivesPointer());
  EXPECT_EQ(vorta::UiRaycast(*root, {0, 0}), (std::vector<vorta::UiGraphic*>{back_graphic}));
  panel_fade->SetBlocksRaycasts(true);
  // This switches off one graphic only, unlike the fade group, which affects what lies beneath it
  // in the tree.
  front_graphic->SetRaycastTarget(false);
  EXPECT_EQ(vorta::UiRaycast(*root, {0, 0}), (std::vector<vorta::UiGraphic*>{back_graphic}));
}

// The content is 500 high in a view of 100, so it can travel 400; its width equals the view's,
// leaving no horizontal travel.
TEST_F(UiTest, ScrollNormalizedAndAnchoredPosition) {
  UiRect* view = Child(canvas, "view", {100, 100});
  auto* scroll = view->Owner().CreateComponent<vorta::UiScroll>();
  UiRect* content = Child(view, "content", {100, 500});
  content->SetAnchorMin({0, 1});
  content->SetAnchorMax({1, 1});
  content->SetPivot({0, 1});
  // The anchors now stretch across the view, so the x part must drop to 0 for the width to stay
  // 100.
  content->SetSizeDelta({0, 500});
  scroll->SetContent(content);
  EXPECT_EQ(scroll->NormalizedPosition(), Vector2(0, 1));  // top shown; no horizontal room
  scroll->SetVerticalNormalizedPosition(0);
  // Showing the bottom moves the content up by its full travel, 500 - 100.
  EXPECT_EQ(content->AnchoredPosition(), Vector2(0, 400));
  scroll->SetNormalizedPosition({1, 0.5f});
  // Halfway is 200; the requested x of 1 has no effect without horizontal room.
  EXPECT_EQ(content->AnchoredPosition(), Vector2(0, 200));
  EXPECT_EQ(scroll->VerticalNormalizedPosition(), 0.5f);
  scroll->SetContent(nullptr);
  // Without content the position reads as zero, and setting it must be harmless.
  EXPECT_EQ(scroll->NormalizedPosition(), Vector2());
  scroll->SetNormalizedPosition({1, 1});  // nothing to move
}

}  // namespace

namespace {

// Builds components from a registry of its own and checks how template fields are read and written
// back.
TEST(UiComponentsTest, CreatedByNameWithTemplateFields) {
  testing_support::FrameStepper stepper;
  stepper.Start();
  vorta::ComponentRegistry registry;
  vorta::RegisterUiComponents(registry);
  auto rect = registry.Create("Vorta.UiRect");
  ASSERT_TRUE(rect);
  nlohmann::json fields = {{"anchorMin", {0, 1}},
                           {"pivot", {0, 1}},
                           {"sizeDelta", {50, 46}},
                           {"anchoredPosition", "bad"}};
  rect->ReadFields(fields);
  nlohmann::json out;
  rect->WriteFields(out);
  EXPECT_EQ(out["anchorMin"], nlohmann::json({0, 1}));
  // Absent from the input, so the default centre anchor is written out.
  EXPECT_EQ(out["anchorMax"], nlohmann::json({0.5, 0.5}));
  EXPECT_EQ(out["sizeDelta"], nlohmann::json({50, 46}));
  EXPECT_EQ(out["anchoredPosition"], nlohmann::json({0, 0}));

  auto fade = registry.Create("Vorta.UiFadeGroup");
  ASSERT_TRUE(fade);
  fade->ReadFields({{"alpha", 0.25}, {"blocksRaycasts", false}});
  // The registry hands back a base type pointer, so the cast also confirms which class was
  // created.
  auto* group = dynamic_cast<vorta::UiFadeGroup*>(fade.get());
  EXPECT_EQ(group->Alpha(), 0.25f);
  EXPECT_FALSE(group->BlocksRaycasts());
  for (const char* name : {"Vorta.UiCanvas", "Vorta.UiVerticalLayoutGroup", "Vorta.UiText",
                           "Vorta.UiDropdown", "Vorta.UiInputField", "Vorta.UiToggle",
                           "Vorta.UiScroll", "Vorta.UiLayoutItem", "Vorta.UiGridLayoutGroup"}) {
    EXPECT_TRUE(registry.Contains(name)) << name;
  }
}

}  // namespace
