/*
 * Runs the console through stepped frames and checks the GUI calls recorded by the last pass
 * together with the console's public fields. Most tests fetch the console with OutLog::Inst(),
 * queue presses by label or position, and step frames so that the actions take effect. The
 * frame-rate, size and list tests also call the code directly, without going through buttons. GUI,
 * screen and log handler are global state, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/console/fps.h"
#include "app/console/out_log.h"
#include "app/file_logs/log_manage.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/core/screen.h"
#include "engine/gui/gui.h"
#include "engine/log/engine_log.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using vorta::Gui;
using vorta::GuiCallKind;
using vorta::Rect;
using Labels = std::vector<std::string>;

class OutLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui::Reset();
    vorta::EngineLog::SetHandler(nullptr);
    // The size is fixed because the info panel prints it and a test compares the text.
    vorta::Screen::SetSize(800, 600);
    stepper.Start();
  }
  void TearDown() override {
    Gui::Reset();
    vorta::Screen::Reset();
    vorta::EngineLog::SetHandler(nullptr);
  }
  // Presses a button in the next pass and runs one more pass to show the result.
  void Press(const std::string& label) {
    Gui::QueuePress(label);
    // Two frames are needed because a press ends the button row early in its own pass; the full
    // new row appears only in the second.
    stepper.Frames(2);
    // A press still queued means no button with that label was drawn to take it.
    ASSERT_EQ(Gui::PendingPresses(), 0u) << label;
  }
  void PressAt(float x, float y) {
    Gui::QueuePressAt(vorta::Vector2(x, y));
    stepper.Frames(2);
  }
  // Returns the nth area of the last pass, counted from 0 in drawing order, or null when there are
  // fewer. Nested areas count too: with both panels open, 0 is the info panel, 1 the log panel and
  // 2 the log panel's inner area.
  const vorta::GuiDrawCall* Area(int nth) {
    int seen = 0;
    for (const auto& c : Gui::Calls()) {
      if (c.kind == GuiCallKind::BeginArea && seen++ == nth) return &c;
    }
    return nullptr;
  }

  testing_support::LogCapture capture;
  // A step of 0.02 s makes 50 frames a second, the rate the tests expect.
  testing_support::FrameStepper stepper{0.02};
};

TEST_F(OutLogTest, MenuOpensAndClosesTheButtonRow) {
  OutLog& console = OutLog::Inst();
  stepper.Frames(1);
  EXPECT_EQ(Gui::ButtonLabels(), Labels{"Menu"});
  EXPECT_EQ(Gui::Calls()[0].fontSize, 12);

  Press("Menu");
  EXPECT_TRUE(console.Flag_Menu);
  EXPECT_EQ(Gui::ButtonLabels(), (Labels{"Menu", "Info", "Log"}));
  // Third in the row, so x is 2 * 80 = 160.
  EXPECT_EQ(Gui::Find(GuiCallKind::Button, "Log")->rect, Rect(160, 0, 80, 40));

  Press("Menu");
  EXPECT_EQ(Gui::ButtonLabels(), Labels{"Menu"});
}

TEST_F(OutLogTest, InfoPanelTogglesAndShowsDeviceLines) {
  OutLog& console = OutLog::Inst();
  stepper.Frames(10);  // a frame-rate measurement at 50 frames a second
  Press("Menu");
  Press("Info");
  ASSERT_EQ(console.PanelList.size(), 1u);
  ASSERT_NE(Area(0), nullptr);
  EXPECT_EQ(Area(0)->rect, Rect(10, 50, 200, 100));
  EXPECT_EQ(console.InfoList,
            (Labels{"Define: TW, Release, ", "FPS: 50", "Screen Size : 800 X 600", "Memory : "}));
  const auto* label = Gui::Find(
      GuiCallKind::Label, "Define: TW, Release, \nFPS: 50\nScreen Size : 800 X 600\nMemory : ");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->color, vorta::Color::White());
  EXPECT_EQ(label->fontSize, 12);

  Press("Info");
  EXPECT_FALSE(console.Flag_Info);
  EXPECT_TRUE(console.PanelList.empty());
  EXPECT_EQ(Area(0), nullptr);
}

TEST_F(OutLogTest, PanelsStackInOpeningOrderAndHideWithTheMenu) {
  OutLog& console = OutLog::Inst();
  stepper.Frames(1);
  Press("Menu");
  Press("Info");
  Press("Log");  // the menu row comes first, so this is the menu's "Log"
  ASSERT_TRUE(console.Flag_Log);
  const auto* logPanel = Area(1);
  ASSERT_NE(logPanel, nullptr);
  EXPECT_EQ(logPanel->rect, Rect(10, 150, 240, 600));  // 50 + the first panel's height
  // Recorded in screen coordinates: the panel's y of 150 plus 80 gives 230, and its height of 600
  // less 80 gives 520.
  EXPECT_EQ(Area(2)->rect, Rect(10, 230, 240, 520));   // the inner area
  EXPECT_EQ(Gui::Find(GuiCallKind::Button, "Warm")->rect, Rect(170, 190, 80, 40));

  // Inside the button at local (80, 40), which lies at (90, 190) on screen and is 80 by 40.
  PressAt(95, 195);  // the panel's "Error"
  EXPECT_EQ(console.showkind, DebugShowKind::Error);
  PressAt(15, 155);  // "Clear" changes nothing
  EXPECT_EQ(console.showkind, DebugShowKind::Error);

  Press("Menu");
  EXPECT_EQ(Area(0), nullptr);
  // Closing the menu hides the panels without removing them, so they return in the same places
  // when it opens again.
  EXPECT_EQ(console.PanelList.size(), 2u);
  Press("Menu");
  EXPECT_EQ(Area(1)->rect, Rect(10, 150, 240, 600));
}

TEST_F(OutLogTest, ConsoleNotInitialisedDrawsNothing) {
  // Created directly instead of through Inst(), so Init has not added "Menu" and there is nothing
  // in the row to draw.
  vorta::SceneObject::Create("console")->CreateComponent<OutLog>();
  stepper.Frames(1);
  EXPECT_TRUE(Gui::Calls().empty());
}

TEST_F(OutLogTest, ConsoleLeavesTheFileLogRegistered) {
  LogManage::Init(nullptr, "", "");
  stepper.Frames(1);
  LogManage& file = LogManage::Instance();
  ASSERT_TRUE(file.IsAttached());
  // Creating the console subscribes it to the engine log; the file log must still receive the next
  // message, exactly once.
  OutLog::Inst();
  vorta::EngineLog::Info("after the console");
  ASSERT_EQ(file.logs.size(), 1u);
  EXPECT_EQ(file.logs.back().condition, "after the console");
}

TEST_F(OutLogTest, FrameRateOverRealTimeIntervals) {
  OutLog& console = OutLog::Inst();
  stepper.Frames(10);  // 0.2 s
  EXPECT_FLOAT_EQ(console.mFps.Show(), 50);

  FPS fps;
  fps.Init();
  // No real time passes during these nine calls, so they only count frames. The tenth call comes
  // 0.2 s later, past the 0.1 s interval, and measures 10 / 0.2 = 50.
  for (int i = 0; i < 9; ++i) fps.Update();
  stepper.AdvanceRealTime(0.2);
  fps.Update();
  EXPECT_FLOAT_EQ(fps.Show(), 50);
}

TEST_F(OutLogTest, ConvertSize) {
  // The cases reach all four units. 1000 stays in bytes because 1000 / 1024 is below 1.
  const struct {
    double size;
    const char* text;
  } cases[] = {{5.0 * 1024 * 1024, "5.00 Mb"},
               {1000, "1000.00 Byte"},
               {0, "0.00 Byte"},
               {2048, "2.00 Kb"},
               {1536.0 * 1024 * 1024, "1.50 Gb"}};
  for (const auto& c : cases) EXPECT_EQ(OutLog::ConvertSize(c.size), c.text) << c.size;
}

TEST_F(OutLogTest, ListsTakeTextsAndShowNewestFirst) {
  OutLog& console = OutLog::Inst();
  console.warn("first");
  console.warn(42);  // not a text: ignored
  console.warn("second");
  ASSERT_EQ(console.WarmList.size(), 2u);
  // The second text gets number 1, which shows that the ignored 42 used up no number. The time is
  // matched by its shape, as its value depends on when the test runs.
  EXPECT_TRUE(std::regex_match(console.WarmList[1], std::regex(R"(1:second \d\d:\d\d:\d\d)")));
  console.ShowWarm();
  EXPECT_TRUE(console.longString.starts_with("1:second"));
  const auto* label = Gui::Find(GuiCallKind::Label, console.longString);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->color, vorta::Color(1, 0.92f, 0.016f, 1));
  // ClearDebug picks its list by showkind, so this has to be set before the call.
  console.showkind = DebugShowKind::Warm;
  console.ClearDebug();
  EXPECT_TRUE(console.WarmList.empty());
}

}  // namespace
