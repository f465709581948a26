// LuaHelper's UI, tween and path services, driven from Lua through the real bindings, on a
// player stepped by hand (tweens advance by each frame's length).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/lua_bindings.h"
#include "app/lua_helper/lua_helper.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/pathfinding/seeker.h"
#include "engine/render/camera.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui_layout.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_widgets.h"
#include "testing/frame_stepper.h"

namespace {

using vorta::Color;
using vorta::SceneObject;
using vorta::Vector2;
using vorta::Vector3;
using vorta::lua::Value;

// Compares each component with a tolerance, since stepped tweens and camera arithmetic collect
// float rounding. The text in what names the case that failed.
void ExpectNear(Vector3 actual, Vector3 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-4) << what;
}

// Nothing moves on its own here: tweens, searches and layout advance only when a test steps the
// player or forces an update. Results are therefore collected in the Lua tables values and done
// and read after each step.
class LuaHelperUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Puts the helper's statics back, cachedVec3 among them: one test leaves offsets in it, and
    // another expects the zero vector without setting it first.
    LuaHelper::ResetStatics();
    stepper.Frames(1);
    vorta::lua::BindingRegistry registry;
    RegisterAppBindings(registry);
    state.Bind(registry);
    // Every value a setter gets, in order, and every completion with its argument.
    state.DoString(R"(
      values = {}
      function record(v) values[#values + 1] = v end
      done = {}
      function finished(extras) done[#done + 1] = extras:ToTable() end
    )");
  }
  // Ends tweens that a test left running, without completing them, so no callback fires and the
  // next test does not inherit them. The Lua state is still alive at this point, as members are
  // destroyed after TearDown.
  void TearDown() override { vorta::Tweens::KillAll(false); }

  Value Eval(const std::string& expression) {
    auto results = state.DoString("return " + expression);
    return results.empty() ? Value() : results.front();
  }
  double Number(const std::string& expression) { return Eval(expression).AsNumber(); }
  std::string ErrorOf(const std::string& chunk) {
    try {
      state.DoString(chunk);
    } catch (const vorta::lua::LuaError& e) {
      return e.what();
    }
    return "";
  }
  // Hands scene objects, components and transforms to Lua through the same base reference, so one
  // helper serves all of them and the bindings have to work out the actual type.
  void Put(const std::string& name, vorta::Object* object) {
    state.Set(name, Value(vorta::Ref<vorta::Object>(object)));
  }
  // Evaluates the expression once and copies its parts into the global table probe. The local v is
  // gone when the chunk ends, and each Number call is a chunk of its own that returns one number.
  Vector3 Vec(const std::string& expression) {
    state.DoString("local v = " + expression + " probe = {v.x, v.y, v.z}");
    return {static_cast<float>(Number("probe[1]")), static_cast<float>(Number("probe[2]")),
            static_cast<float>(Number("probe[3]"))};
  }
  std::size_t Recorded() { return static_cast<std::size_t>(Number("#values")); }

  testing_support::FrameStepper stepper;
  vorta::lua::LuaState state;
};

// --- tweens ---

TEST_F(LuaHelperUiTest, TweenFloatEasesAndCompletesWithTheExtras) {
  // Four arguments: OutQuad (0.5 s of 1 s gives 0.75 of the way), no completion.
  state.DoString("short = LuaHelper.TweenFloat(record, 0, 10, 1)");
  // The tween counts as playing from the moment it is made, before any frame has advanced it.
  EXPECT_TRUE(Eval("LuaHelper.TweenIsPlaying(short)").AsBool());
  // OutQuad at half time is 1 - (1 - 0.5)^2 = 0.75, so the way from 0 to 10 stands at 7.5.
  stepper.Frame(0.5);
  stepper.Frame(0.5);
  // Two frames give exactly two values, so the setter is not called with the start value when the
  // tween is created.
  ASSERT_EQ(Recorded(), 2u);
  EXPECT_FLOAT_EQ(Number("values[1]"), 7.5);
  EXPECT_FLOAT_EQ(Number("values[2]"), 10);
  EXPECT_FALSE(Eval("LuaHelper.TweenIsPlaying(short)").AsBool());

  // The full form: ease 1 (linear) from the captured start, completion with the extras array.
  state.DoString("values = {} LuaHelper.TweenFloat(record, 2, 6, 1, 1, finished, 'a', 7)");
  stepper.Frame(0.25);
  // Linear: 2 + (6 - 2) * 0.25 = 3. The finished callback must not have run yet.
  EXPECT_FLOAT_EQ(Number("values[1]"), 3);
  EXPECT_EQ(Number("#done"), 0);
  // This frame takes the time to 1.25 s, past the end. The last value is held at 6 and does not
  // overshoot.
  stepper.Frame(1);
  EXPECT_FLOAT_EQ(Number("values[#values]"), 6);
  ASSERT_EQ(Number("#done"), 1);
  EXPECT_EQ(Eval("done[1][1]").AsText(), "a");
  EXPECT_EQ(Number("done[1][2]"), 7);
  // The extras arrive without the function or the numbers before them; ToTable puts them at 1 and
  // 2.
  EXPECT_EQ(Number("#done[1]"), 2);

  // A nil setter drops the values; the tween still runs and completes.
  state.DoString("LuaHelper.TweenFloat(nil, 0, 1, 0.5, 1, finished)");
  stepper.Frame(1);
  EXPECT_EQ(Number("#done"), 2);
  // Without extras the callback still receives an array, only an empty one. The finished function
  // calls ToTable on its argument and would fail on nil.
  EXPECT_EQ(Number("#done[2]"), 0);
}

TEST_F(LuaHelperUiTest, VectorColourAndSizeTweens) {
  // Four points over 2 s: legs of 0.5 s, linear within each.
  state.DoString(R"(
    pts = {Vector3.New(2, 0, 0), Vector3.New(2, 2, 0), Vector3.New(0, 2, 0), Vector3.New(0, 0, 4)}
    LuaHelper.TweenVector3s(record, Vector3.New(0, 0, 0), pts, 2, 1, finished, 'path')
  )");
  // The duration is shared out by the number of points and not by distance: the last leg is longer
  // than the others, yet it also takes 0.5 s and is at (0, 1, 2) halfway.
  const std::vector<Vector3> expected = {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0},
                                         {1, 2, 0}, {0, 2, 0}, {0, 1, 2}, {0, 0, 4}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    stepper.Frame(0.25);
    // Stops the test when a value is missing, since reading the fields of a nil entry below would
    // only raise a less helpful error.
    ASSERT_EQ(Recorded(), i + 1);
    ExpectNear(Vec("values[" + std::to_string(i + 1) + "]"), expected[i], std::to_string(i));
  }
  EXPECT_EQ(Eval("done[1][1]").AsText(), "path");

  // Size tweens hand (x, y, 0) to the setter.
  state.DoString(
      "values = {} LuaHelper.TweenSizeDelta(record, Vector2.New(0, 10), Vector2.New(4, 20), 1, 1)");
  stepper.Frame(0.5);
  // Halfway x has gone from 0 to 2 and y from 10 to 15; z is filled in as 0 because a size has two
  // parts.
  EXPECT_EQ(Vec("values[1]"), Vector3(2, 15, 0));
  stepper.Frame(1);
  EXPECT_EQ(Vec("values[#values]"), Vector3(4, 20, 0));

  // A plain vector tween, and a colour tween without a callback: it completes, calling nothing.
  state.DoString(
      "values = {} LuaHelper.TweenVector3(record, Vector3.New(0, 0, 0), Vector3.New(0, 8, 0), 1,"
      " 1, finished)");
  stepper.Frame(0.25);
  EXPECT_EQ(Vec("values[1]"), Vector3(0, 2, 0));
  state.DoString(R"(
    colours = {}
    tc = LuaHelper.TweenColor(function(c) colours[#colours + 1] = c end,
                              Color.New(0, 0, 0, 0), Color.New(1, 1, 1, 1), 1, 1)
  )");
  // The vector tween is still running and gets this frame too. That is why the colours go into a
  // table of their own and not into values.
  stepper.Frame(0.5);
  EXPECT_FLOAT_EQ(Number("colours[1].a"), 0.5);
  EXPECT_FLOAT_EQ(Number("colours[1].r"), 0.5);
  stepper.Frame(1);
  EXPECT_FALSE(Eval("LuaHelper.TweenIsPlaying(tc)").AsBool());
  EXPECT_FLOAT_EQ(Number("colours[#colours].g"), 1);
  EXPECT_EQ(Number("#done"), 2);  // the path and the vector tween only
}

TEST_F(LuaHelperUiTest, KillWithAndWithoutCompleting) {
  state.DoString(R"(
    a = LuaHelper.TweenFloat(record, 0, 10, 1, 1, finished, 'a')
    b = LuaHelper.TweenFloat(record, 0, 10, 1, 1, finished, 'b')
  )");
  stepper.Frame(0.25);
  // Both tweens have sent one value each, so the last entry checked after the kill can only come
  // from a jumping to its end.
  ASSERT_EQ(Recorded(), 2u);
  state.DoString("LuaHelper.TweenKill(a, true)");  // jumps to the end, with its completion
  EXPECT_EQ(Number("values[#values]"), 10);
  ASSERT_EQ(Number("#done"), 1);
  EXPECT_EQ(Eval("done[1][1]").AsText(), "a");
  state.DoString("LuaHelper.TweenKill(b, false)");
  // Taken after both kills, because completing a added a value. From here on the count must not
  // move, even over a frame longer than the time b had left.
  const std::size_t seen = Recorded();
  stepper.Frame(1);
  EXPECT_EQ(Recorded(), seen);
  EXPECT_EQ(Number("#done"), 1);
  EXPECT_FALSE(Eval("LuaHelper.TweenIsPlaying(a) or LuaHelper.TweenIsPlaying(b)").AsBool());
  // The one-argument kill does not complete; none is harmless; killing twice too.
  state.DoString("c = LuaHelper.TweenFloat(record, 0, 1, 1, 1, finished) LuaHelper.TweenKill(c)");
  EXPECT_EQ(Number("#done"), 1);
  EXPECT_FALSE(Eval("LuaHelper.TweenIsPlaying(nil)").AsBool());
  EXPECT_EQ(ErrorOf("LuaHelper.TweenKill(nil, true) LuaHelper.TweenKill(nil) "
                    "LuaHelper.TweenKill(a, true)"),
            "");
  // Asking again for a completing kill of a, which has already completed, does not run its
  // callback a second time.
  EXPECT_EQ(Number("#done"), 1);
}

TEST_F(LuaHelperUiTest, TweensReleaseTheirLuaReferences) {
  // The setter and callback are held only by the tween; a weak table shows when they go.
  state.DoString(R"(
    held = setmetatable({}, {__mode = 'k'})
    local function track(f) held[f] = true return f end
    killed = LuaHelper.TweenFloat(track(function() end), 0, 1, 5, 1, track(function() end))
    LuaHelper.TweenVector3(track(function() end), Vector3.New(0, 0, 0), Vector3.New(1, 1, 1),
                           0.5, 1, track(function() end), {})
    function count() collectgarbage() collectgarbage() local n = 0
      for _ in pairs(held) do n = n + 1 end return n end
  )");
  // Four functions are tracked: a setter and a completion for each of the two tweens. The count
  // function collects twice because what a finalizer lets go in one pass is freed only by a later
  // one.
  EXPECT_EQ(Number("count()"), 4);
  state.DoString("LuaHelper.TweenKill(killed, false)");
  // The script still holds the handle in killed, so this also shows that a handle does not keep
  // the functions of an ended tween alive.
  EXPECT_EQ(Number("count()"), 2);
  stepper.Frame(1);  // the vector tween completes
  EXPECT_EQ(Number("count()"), 0);

  // A tween outliving its Lua state: its references are dead and do nothing.
  state.DoString("LuaHelper.TweenFloat(record, 0, 1, 1, 1, finished, 'x')");
  // The state goes away while the tween is still due to run. The first frame would call the setter
  // and the second the completion; both have to be skipped, and the tween still has to finish and
  // drop out of the count.
  state.Dispose();
  stepper.Frame(0.5);
  stepper.Frame(1);
  EXPECT_EQ(vorta::Tweens::PlayingCount(), 0u);
}

TEST_F(LuaHelperUiTest, BadTweenInputStartsNothing) {
  // Compared with the count at the end, so the test relies on no change rather than on there being
  // no tweens at all.
  const std::size_t before = vorta::Tweens::PlayingCount();
  // Each chunk is paired with a part of the message it must raise. A nil setter is refused for
  // TweenVector3 although TweenFloat accepts one, and 38 is the first ease code outside the range.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"LuaHelper.TweenVector3s(record, Vector3.New(0, 0, 0), {}, 2, 1)", "at least one point"},
      {"LuaHelper.TweenFloat(record, 0, 1, 1, 38)", "ease must be a code from 0 to 37, got 38"},
      {"LuaHelper.TweenFloat(record, 0, 1, -1)", "duration"},
      {"LuaHelper.TweenVector3(nil, Vector3.New(0, 0, 0), Vector3.New(1, 1, 1), 1, 1)",
       "a Lua function is needed"},
      {"LuaHelper.TweenColor(record, 1, 2, 1, 1)", "TweenColor"},
      {"LuaHelper.TweenFloat(record, 'x', 1, 1)", "TweenFloat"},
      {"LuaHelper.TweenIsPlaying(5)", "TweenIsPlaying"},
      // NaN and infinities (1e300 is infinite as a float) would run through every value.
      {"LuaHelper.TweenFloat(record, 0/0, 1, 1)", "start must be finite"},
      {"LuaHelper.TweenFloat(record, 0, 1e300, 1, 1, finished)", "end must be finite"},
      {"LuaHelper.TweenVector3(record, Vector3.New(0, 0/0, 0), Vector3.New(1, 1, 1), 1, 1)",
       "start must be finite"},
      {"LuaHelper.TweenVector3s(record, Vector3.New(0, 0, 0),"
       " {Vector3.New(1, 1, 1), Vector3.New(math.huge, 0, 0)}, 1, 1)",
       "points must be finite"},
      {"LuaHelper.TweenColor(record, Color.New(0, 0, 0, 0), Color.New(1, 1, 1, 0/0), 1, 1)",
       "end must be finite"},
      {"LuaHelper.TweenSizeDelta(record, Vector2.New(-math.huge, 0), Vector2.New(1, 1), 1, 1)",
       "start must be finite"},
  };
  for (const auto& [chunk, message] : cases) {
    // GoogleTest evaluates the text after << only when the check fails, so a chunk normally runs
    // once.
    EXPECT_NE(ErrorOf(chunk).find(message), std::string::npos) << chunk << ": " << ErrorOf(chunk);
  }
  // Nothing was added, so all arguments are checked before a tween is created, including in the
  // cases where only a later argument is bad.
  EXPECT_EQ(vorta::Tweens::PlayingCount(), before);
}

// --- UI ---

TEST_F(LuaHelperUiTest, LayoutGroupPaddingByKind) {
  // All three groups sit on one object, so a kind that reached the wrong group, or more than one,
  // would show up at once.
  SceneObject* object = SceneObject::Create("groups");
  object->CreateComponent<vorta::UiRect>();
  auto* vertical = object->CreateComponent<vorta::UiVerticalLayoutGroup>();
  auto* horizontal = object->CreateComponent<vorta::UiHorizontalLayoutGroup>();
  auto* grid = object->CreateComponent<vorta::UiGridLayoutGroup>();
  Put("groups", object);
  const vorta::UiPadding none, set(1, 2, 3, 4);
  struct Case {
    int kind;
    vorta::UiPadding v, h, g;
  };
  // The padding is never cleared between cases, so each expectation includes the cases before it.
  // Kinds 0 and 4 come first, while a stray write would still be seen; then 1 sets the vertical
  // group, 2 adds the horizontal one and 3 the grid.
  for (const Case& c :
       {Case{0, none, none, none}, Case{4, none, none, none}, Case{1, set, none, none},
        Case{2, set, set, none}, Case{3, set, set, set}}) {
    state.DoString("LuaHelper.SetLayoutGroupPadding(" + std::to_string(c.kind) +
                   ", groups, 1, 2, 3, 4)");
    EXPECT_EQ(vertical->Padding(), c.v) << c.kind;
    EXPECT_EQ(horizontal->Padding(), c.h) << c.kind;
    EXPECT_EQ(grid->Padding(), c.g) << c.kind;
  }
  // An object without that group: nothing; no object: an error.
  Put("bare", SceneObject::Create("bare"));
  // The object exists but has no layout group, which is passed over in silence. Only a nil object
  // is a mistake of the caller and raises.
  EXPECT_EQ(ErrorOf("LuaHelper.SetLayoutGroupPadding(1, bare, 1, 2, 3, 4)"), "");
  EXPECT_NE(ErrorOf("LuaHelper.SetLayoutGroupPadding(1, nil, 1, 2, 3, 4)").find("scene object"),
            std::string::npos);
}

TEST_F(LuaHelperUiTest, PreferredSizes) {
  SceneObject* root = SceneObject::Create("canvas");
  root->CreateComponent<vorta::UiCanvas>();
  root->CreateComponent<vorta::UiRect>()->SetSizeDelta({400, 300});
  root->CreateComponent<vorta::UiVerticalLayoutGroup>();
  // Builds a child of the canvas with or without a layout item. Only the one that has it carries a
  // preferred size of 40 by 20.
  auto child = [&](const char* name, bool item) {
    SceneObject* o = root->CreateChild(name);
    auto* rect = o->CreateComponent<vorta::UiRect>();
    if (item) {
      auto* layout = o->CreateComponent<vorta::UiLayoutItem>();
      layout->SetPreferredWidth(40);
      layout->SetPreferredHeight(20);
    }
    return rect;
  };
  vorta::UiRect* sized = child("sized", true);
  vorta::UiRect* plain = child("plain", false);
  // Lays everything out once, so the height of 20 checked further down is a size that the layout
  // really applied.
  vorta::UiCanvas::ForceUpdateCanvases();
  Put("sized", sized);
  Put("plain", plain);
  Put("canvas", root->FindComponent<vorta::UiRect>());
  EXPECT_EQ(Number("LuaHelper.GetPreferredWidth(sized)"), 40);
  // The canvas has no layout item of its own; its 40 comes from the child "sized" through the
  // vertical group.
  EXPECT_EQ(Number("LuaHelper.GetPreferredWidth(canvas)"), 40);

  // The width forces a layout at once; the height waits for the next canvas update.
  state.DoString("LuaHelper.SetPreferredWidth(sized, 80)");
  EXPECT_EQ(sized->Width(), 80);
  state.DoString("LuaHelper.SetPreferredHeight(sized, 50)");
  // The wish is stored at once as 50, while the rectangle keeps its old height of 20 until a
  // layout runs.
  EXPECT_EQ(sized->Owner().FindComponent<vorta::UiLayoutItem>()->PreferredHeight(), 50);
  EXPECT_EQ(sized->Height(), 20);

  // Without a layout item: nothing, and no forced update (the pending height stays pending).
  const Vector2 plainSize = plain->SizeDelta();
  state.DoString("LuaHelper.SetPreferredWidth(plain, 90) LuaHelper.SetPreferredHeight(plain, 9)");
  EXPECT_EQ(plain->SizeDelta(), plainSize);
  // If the calls on plain had forced a layout, the waiting height of 50 would have been applied
  // here as a side effect.
  EXPECT_EQ(sized->Height(), 20);
  EXPECT_FALSE(plain->Owner().FindComponent<vorta::UiLayoutItem>());
  // This update finally applies the height that was set several steps before.
  vorta::UiCanvas::ForceUpdateCanvases();
  EXPECT_EQ(sized->Height(), 50);
  EXPECT_NE(ErrorOf("LuaHelper.GetPreferredWidth(nil)").find("UI rectangle"), std::string::npos);
}

TEST_F(LuaHelperUiTest, Colours) {
  // Channels are given from 0 to 255 and divided by 255, so 51 becomes 0.2.
  EXPECT_FLOAT_EQ(Number("LuaHelper.GetColor(255, 51, 0, 128).r"), 1);
  EXPECT_FLOAT_EQ(Number("LuaHelper.GetColor(255, 51, 0, 128).g"), 0.2f);
  EXPECT_FLOAT_EQ(Number("LuaHelper.GetColor(255, 51, 0, 128).b"), 0);
  EXPECT_FLOAT_EQ(Number("LuaHelper.GetColor(255, 51, 0, 128).a"), 128 / 255.0f);

  auto* graphic = SceneObject::Create("image")->CreateComponent<vorta::UiGraphic>();
  Put("image", graphic);
  state.DoString("LuaHelper.SetColor(image, Color.New(0, 1, 0, 0.5))");
  EXPECT_EQ(graphic->Color(), Color(0, 1, 0, 0.5f));
  // Eight hex digits carry red, green, blue and alpha in that order; 80 is 128, so the alpha is
  // 128 / 255, about half.
  state.DoString("LuaHelper.SetColor(image, '#ff000080')");
  EXPECT_EQ(graphic->Color(), Color(1, 0, 0, 128 / 255.0f));
  state.DoString("LuaHelper.SetColor(image, 'navy')");
  EXPECT_EQ(graphic->Color(), Color(0, 0, 128 / 255.0f, 1));
  // Text that does not parse leaves the colour as it was, quietly.
  for (const char* bad : {"#12", "ff0000", "#gg0000", "", "nosuchcolour"}) {
    EXPECT_EQ(ErrorOf(std::string("LuaHelper.SetColor(image, '") + bad + "')"), "") << bad;
    // Compared with the navy set before the loop, so a text that was parsed in part and changed
    // one channel would be noticed too.
    EXPECT_EQ(graphic->Color(), Color(0, 0, 128 / 255.0f, 1)) << bad;
  }
  EXPECT_NE(ErrorOf("LuaHelper.SetColor(nil, 'red')").find("UI graphic"), std::string::npos);
  // A table is neither a colour nor text. That raises, unlike text which merely fails to parse.
  EXPECT_NE(ErrorOf("LuaHelper.SetColor(image, {})").find("SetColor"), std::string::npos);
}

TEST_F(LuaHelperUiTest, WidgetOptionsAndEvents) {
  SceneObject* panel = SceneObject::Create("panel");
  auto* dropdown = panel->CreateComponent<vorta::UiDropdown>();
  auto* toggle = panel->CreateComponent<vorta::UiToggle>();
  auto* field = panel->CreateComponent<vorta::UiInputField>();
  Put("dropdown", dropdown);
  Put("toggle", toggle);
  Put("field", field);
  // Added from C++ first, to show that options from Lua go behind those already there and do not
  // replace them.
  dropdown->AddOption("first");
  state.DoString(R"(
    LuaHelper.AddDropDownOption(dropdown, 'second')
    LuaHelper.AddDropDownOption(dropdown, 'third')
    states = {} texts = {}
    LuaHelper.AddToggleOnValueChangeEvent(toggle, function(on) states[#states + 1] = on end)
    LuaHelper.AddToggleOnValueChangeEvent(toggle, function(on) states[#states + 1] = not on end)
    LuaHelper.AddInputFieldValueChangeEvent(field, function(t) texts[#texts + 1] = t end)
  )");
  EXPECT_EQ(dropdown->Options(), (std::vector<std::string>{"first", "second", "third"}));
  toggle->SetIsOn(true);  // both listeners, in order
  // One change calls both listeners. The second stores the opposite value, so the order true,
  // false proves which of them ran first.
  EXPECT_EQ(Number("#states"), 2);
  EXPECT_TRUE(Eval("states[1]").AsBool());
  EXPECT_FALSE(Eval("states[2]").AsBool());
  field->SetText("hello");
  field->SetText("hello world");
  // Each change is reported once, with the whole new text and not only the part that was added.
  EXPECT_EQ(Number("#texts"), 2);
  EXPECT_EQ(Eval("texts[2]").AsText(), "hello world");
  EXPECT_NE(ErrorOf("LuaHelper.AddToggleOnValueChangeEvent(toggle, nil)").find("Lua function"),
            std::string::npos);
  EXPECT_NE(ErrorOf("LuaHelper.AddDropDownOption(nil, 'x')").find("dropdown"), std::string::npos);
  // After the state is gone the listeners do nothing.
  state.Dispose();
  // The listeners are still attached to the widgets but their Lua functions are gone. There is
  // nothing to compare: the test passes when these calls return normally.
  toggle->SetIsOn(false);
  field->SetText("after");
}

TEST_F(LuaHelperUiTest, ScreenPlacementByCameraDistance) {
  // The camera stays where it was created, at the origin looking along +z, so a point's z is its
  // depth.
  auto* camera = SceneObject::Create("camera")->CreateComponent<vorta::Camera>();
  camera->SetFieldOfView(60);
  SceneObject* anchor = SceneObject::Create("anchor");
  anchor->GetTransform().SetPosition({0, 0, 10});
  vorta::Transform& target = SceneObject::Create("label")->GetTransform();
  Put("cam", camera);
  Put("anchor", &anchor->GetTransform());
  Put("label", &target);

  struct Case {
    std::string args;  // after (cam, label, 0.01, anchor
    Vector3 position, scale, cached;
  };
  // An unlikely value, so the first case can tell an untouched vector from one that was set to
  // zero.
  LuaHelper::cachedVec3 = {7, 7, 7};
  // The scale is depth * 0.01 * 60. With offsets (1, 2, 3) the depth is 10 + 3 = 13, giving 7.8;
  // the sideways offsets do not count, or the result would be larger. A nil offset counts as 0
  // when another one is given, and then all three parts of cachedVec3 are replaced.
  const std::vector<Case> cases = {
      // no offsets: at the anchor, cachedVec3 untouched; scale = 10 * 0.01 * 60
      {"", {0, 0, 10}, {6, 6, 6}, {7, 7, 7}},
      {", 1, 2, 3", {1, 2, 13}, {7.8f, 7.8f, 7.8f}, {1, 2, 3}},
      {", nil, 5", {0, 5, 10}, {6, 6, 6}, {0, 5, 0}},  // only oy
      {", nil, nil, -2", {0, 0, 8}, {4.8f, 4.8f, 4.8f}, {0, 0, -2}},
      // behind the camera: moved, not scaled
      {", 0, 0, -20", {0, 0, -10}, {4.8f, 4.8f, 4.8f}, {0, 0, -20}},
  };
  // The order of the cases matters: the last one expects the scale 4.8 left by the case before it,
  // since a target behind the camera is moved but keeps its scale.
  for (const Case& c : cases) {
    state.DoString("LuaHelper.SetUIPositionScaleWithCameraDistance(cam, label, 0.01, anchor" +
                   c.args + ")");
    ExpectNear(target.Position(), c.position, c.args);
    ExpectNear(target.LocalScale(), c.scale, c.args);
    ExpectNear(LuaHelper::cachedVec3, c.cached, c.args);
  }
  // Without an anchor only the scale follows; without camera or target nothing happens.
  target.SetPosition({0, 0, 5});
  state.DoString("LuaHelper.SetUIPositionScaleWithCameraDistance(cam, label, 0.1)");
  // The label stands at depth 5, so the scale is 5 * 0.1 * 60 = 30.
  EXPECT_NEAR(target.LocalScale().x, 30, 1e-4);
  state.DoString(
      "LuaHelper.SetUIPositionScaleWithCameraDistance(nil, label, 1, anchor, 1, 1, 1)"
      "LuaHelper.SetUIPositionScaleWithCameraDistance(cam, nil, 1, anchor, 1, 1, 1)");
  // Both calls carried an anchor and offsets, so a label moved in spite of the missing camera or
  // target would no longer be at (0, 0, 5).
  EXPECT_EQ(target.Position(), Vector3(0, 0, 5));
  EXPECT_NE(ErrorOf("LuaHelper.SetUIPositionScaleWithCameraDistance(cam, label, 1, anchor, 'x')")
                .find("offset x must be a number"),
            std::string::npos);
}

// Sets up one object for each helper with known values. After the refused calls all of them are
// compared, to show that a bad number is caught before anything is written.
TEST_F(LuaHelperUiTest, NonFiniteSizesAndPlacementChangeNothing) {
  SceneObject* root = SceneObject::Create("canvas");
  root->CreateComponent<vorta::UiCanvas>();
  root->CreateComponent<vorta::UiRect>()->SetSizeDelta({400, 300});
  auto* group = root->CreateComponent<vorta::UiVerticalLayoutGroup>();
  SceneObject* child = root->CreateChild("sized");
  auto* rect = child->CreateComponent<vorta::UiRect>();
  auto* item = child->CreateComponent<vorta::UiLayoutItem>();
  item->SetPreferredWidth(40);
  item->SetPreferredHeight(20);
  auto* camera = SceneObject::Create("camera")->CreateComponent<vorta::Camera>();
  SceneObject* anchor = SceneObject::Create("anchor");
  anchor->GetTransform().SetPosition({0, 0, 10});
  vorta::Transform& label = SceneObject::Create("label")->GetTransform();
  label.SetPosition({0, 0, 5});
  Put("canvas", root);
  Put("sized", rect);
  Put("cam", camera);
  Put("anchor", &anchor->GetTransform());
  Put("label", &label);

  // Every message names the argument at fault. In the last case the anchor and scale factor are
  // valid and only the y offset is bad: 1e300 is finite in Lua but infinite once it becomes a
  // float.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"LuaHelper.SetLayoutGroupPadding(1, canvas, 0/0, 0, 0, 0)", "left must be finite"},
      {"LuaHelper.SetLayoutGroupPadding(1, canvas, 0, 0, 0, math.huge)", "bottom must be finite"},
      {"LuaHelper.SetPreferredWidth(sized, 0/0)", "width must be finite"},
      {"LuaHelper.SetPreferredHeight(sized, -math.huge)", "height must be finite"},
      {"LuaHelper.SetUIPositionScaleWithCameraDistance(cam, label, 0/0)",
       "scaleFactor must be finite"},
      {"LuaHelper.SetUIPositionScaleWithCameraDistance(cam, label, 1, anchor, nil, 1e300)",
       "offsets must be finite"},
  };
  for (const auto& [chunk, message] : cases) {
    EXPECT_NE(ErrorOf(chunk).find(message), std::string::npos) << chunk << ": " << ErrorOf(chunk);
  }
  // One refused call had three valid sides and only a bad bottom. The padding is still untouched
  // as a whole, so valid sides are not written ahead of the check.
  EXPECT_EQ(group->Padding(), vorta::UiPadding());
  EXPECT_EQ(item->PreferredWidth(), 40);
  EXPECT_EQ(item->PreferredHeight(), 20);
  EXPECT_EQ(label.Position(), Vector3(0, 0, 5));
  // The label keeps the scale it was created with, so even the call with a valid scale factor and
  // a bad offset stopped before scaling.
  EXPECT_EQ(label.LocalScale(), Vector3(1, 1, 1));
  EXPECT_EQ(LuaHelper::cachedVec3, Vector3());
  // Unset (-1) stays a valid preferred size.
  state.DoString("LuaHelper.SetPreferredWidth(sized, -1)");
  EXPECT_EQ(item->PreferredWidth(), -1);
}

// --- paths ---

TEST_F(LuaHelperUiTest, StartPathReportsTheLatestSearch) {
  auto* seeker = SceneObject::Create("walker")->CreateComponent<vorta::Seeker>();
  // Eight by eight cells of size 1, so cell centres lie at 0.5, 1.5 and so on, and the points used
  // below are centres.
  seeker->SetGraph(std::make_shared<vorta::PathGrid>(8, 8, 1.0f));
  // One node a frame spreads a search over several frames, which leaves time to look at it, or to
  // dispose of the Lua state, while it is still under way.
  seeker->nodesPerFrame = 1;
  Put("seeker", seeker);
  state.DoString(R"(
    held = setmetatable({}, {__mode = 'k'})
    reports = {}
    local first = function(p, extras) reports[#reports + 1] = 'first' end
    held[first] = true
    LuaHelper.StartPath(seeker, Vector3.New(0.5, 0, 0.5), Vector3.New(7.5, 0, 7.5), first)
    LuaHelper.StartPath(seeker, Vector3.New(0.5, 0, 0.5), Vector3.New(3.5, 0, 0.5),
      function(p, extras)
        reports[#reports + 1] = 'second'
        result, args = p, extras:ToTable()
      end, 'tag', 3)
  )");
  // The cancelled search's callback is released at once, and never called.
  state.DoString("collectgarbage() collectgarbage()");
  // The table has weak keys and the chunk's local is gone, so only the search could still hold the
  // first callback. An empty table means that starting the second search let it go.
  EXPECT_EQ(Number("next(held) == nil and 0 or 1"), 0);
  EXPECT_EQ(Number("#reports"), 0);  // never inside the call
  // Steps frames until a report arrives. The checks below read fields of the result, so the test
  // stops here if none comes.
  ASSERT_TRUE(stepper.RunUntil([&] { return Number("#reports") > 0; }));
  // More frames after the first report, to catch a late one from the cancelled search or a second
  // one from the same search.
  stepper.Frames(20);
  EXPECT_EQ(Number("#reports"), 1);
  EXPECT_EQ(Eval("reports[1]").AsText(), "second");
  EXPECT_FALSE(Eval("result.error").AsBool());
  // From x = 0.5 to 3.5 the points are 0.5, 1.5, 2.5 and 3.5. The path is an array; ToTable makes
  // it a Lua table counted from 1, so index 4 is the end.
  EXPECT_EQ(Number("result.vectorPath.Length"), 4);  // start, two cell centres, end
  EXPECT_FLOAT_EQ(Number("result.vectorPath:ToTable()[4].x"), 3.5);
  EXPECT_EQ(Eval("args[1]").AsText(), "tag");
  EXPECT_EQ(Number("args[2]"), 3);

  // A search outliving its Lua state reports to nothing.
  state.DoString(
      "LuaHelper.StartPath(seeker, Vector3.New(0.5, 0, 0.5), Vector3.New(7.5, 0, 0.5), print)");
  // Disposed of right after the search began and before any frame ran, so the report comes due
  // when its Lua function no longer exists.
  state.Dispose();
  stepper.Frames(30);
  // The search has to end normally without a listener and must not leave the seeker busy.
  EXPECT_FALSE(seeker->IsSearching());
}

TEST_F(LuaHelperUiTest, PathErrorsAndEmptyPath) {
  // Positions and callback are valid here, so the nil seeker is the only thing left to refuse.
  EXPECT_NE(ErrorOf("LuaHelper.StartPath(nil, Vector3.New(0, 0, 0), Vector3.New(1, 0, 1), print)")
                .find("path seeker"),
            std::string::npos);
  state.DoString("p = LuaHelper.GetEmptyPath() p:Add(Vector3.New(1, 2, 3))");
  EXPECT_EQ(Number("p.Count"), 1);
  // The list in p still holds a point, yet a new call returns an empty one: each caller gets a
  // list of its own, and adding to it does not affect the next caller.
  EXPECT_EQ(Number("LuaHelper.GetEmptyPath().Count"), 0);
}

}  // namespace
