/*
 * Draws the console from stored state: each GUI pass walks Dic for the buttons and, while
 * Flag_Menu is set, calls back each entry of PanelList with its rectangle. A pressed button runs
 * its action, which edits Dic, the flags or PanelList, and the next pass draws the outcome. Init
 * has to run first, since it adds the button from which the others are reached. Apart from this,
 * log, warn and error fill three lists that ShowList renders and ClearDebug empties one at a time.
 */
#include "app/console/out_log.h"

#include "app/debug_log/d.h"
#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/text/date_time.h"

namespace {
constexpr vorta::Color kRed(1, 0, 0, 1);
constexpr vorta::Color kYellow(1, 0.92f, 0.016f, 1);
constexpr int kFontSize = 12;
}  // namespace

OutLog::~OutLog() { vorta::EngineLog::Unsubscribe(log_token_); }

void OutLog::Init() {
  MonoSingleton<OutLog>::Init();
  // A zero token means not subscribed, so calling Init again does not add a second subscription.
  if (log_token_ == 0) {
    vorta::Ref<OutLog> self(this);
    log_token_ = vorta::EngineLog::Subscribe(
        [self](const std::string& message, const std::string& stack, vorta::LogLevel type) {
          // The handler holds a Ref and looks the console up for each message, skipping the call
          // when there is none.
          if (OutLog* live = self.GetOrNull()) live->HandleLog(message, stack, type);
        });
  }
  AddButton("Menu", &OutLog::DoMenu);
}

void OutLog::OnDestroyed() {
  vorta::EngineLog::Unsubscribe(log_token_);
  // Zeroing the token lets a later Init subscribe again.
  log_token_ = 0;
}

void OutLog::HandleLog(const std::string&, const std::string&, vorta::LogLevel) {}

void OutLog::OnUpdate() { mFps.Update(); }

void OutLog::OnGui() {
  vorta::GuiSkin& skin = vorta::Gui::Skin();
  skin.label().fontSize = kFontSize;
  skin.button().fontSize = kFontSize;

  for (std::size_t i = 0; i < Dic.size(); ++i) {
    const vorta::Rect rect(static_cast<float>(i) * Button_W, 0, Button_W, Button_H);
    if (vorta::Gui::Button(rect, Dic[i].first)) {
      // The copy keeps the function alive while it runs: DoMenu clears Dic, which would destroy
      // the stored one in mid-call.
      TDebugEvent action = Dic[i].second;  // the action may rebuild Dic
      action(std::any());
      // Dic may have changed, so the walk stops here; buttons after the pressed one are not drawn
      // until the next pass.
      break;
    }
  }

  if (!Flag_Menu) return;
  float y = 0;
  // Walking a copy keeps the loop valid if a panel's callback adds or removes panels.
  const std::vector<TDebugPanel> panels = PanelList;
  for (const TDebugPanel& panel : panels) {
    // The 50 leaves room for the 40-high button row. With a 100-high panel first, the second one
    // starts at y = 150.
    panel.DebugEvent(vorta::Rect(10, y + 50, panel.Panel.width, panel.Panel.height));
    y += panel.Panel.height;
  }
}

void OutLog::AddButton(std::string label, void (OutLog::*action)(const std::any&)) {
  TDebugEvent event = [this, action](const std::any& value) { (this->*action)(value); };
  // A known label gets the new action but keeps its place in the row, so labels stay unique and
  // repeated calls add no duplicates.
  for (auto& entry : Dic) {
    if (entry.first == label) {
      entry.second = std::move(event);
      return;
    }
  }
  Dic.emplace_back(std::move(label), std::move(event));
}

void OutLog::RemovePanels(std::string_view name) {
  // Going backwards means an erase shifts only entries already visited, so no match is skipped.
  for (std::size_t i = PanelList.size(); i-- > 0;) {
    if (PanelList[i].Name == name)
      PanelList.erase(PanelList.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Rebuilds the row for the new state. PanelList and the panel flags are left alone, so reopening
// the menu brings back the panels that were open.
void OutLog::DoMenu(const std::any&) {
  Flag_Menu = !Flag_Menu;
  Dic.clear();
  AddButton("Menu", &OutLog::DoMenu);
  if (Flag_Menu) {
    AddButton("Info", &OutLog::DoInfo);
    AddButton("Log", &OutLog::DoLog);
  }
}

void OutLog::TogglePanel(bool& flag, const char* name, void (OutLog::*show)(const vorta::Rect&),
                         vorta::Rect panel) {
  const bool wasOpen = flag;
  flag = !flag;
  if (wasOpen) {
    RemovePanels(name);
    return;
  }
  // The name is the key RemovePanels uses later, so each kind of panel needs its own. The callback
  // must be given a vorta::Rect, as OnGui does; any other type makes any_cast throw.
  PanelList.emplace_back(
      name, [this, show](const std::any& v) { (this->*show)(std::any_cast<vorta::Rect>(v)); },
      panel);
}

void OutLog::DoInfo(const std::any&) {
  TogglePanel(Flag_Info, "ShowInfo", &OutLog::ShowInfo, vorta::Rect(0, 0, 200, 100));
}

void OutLog::DoLog(const std::any&) {
  TogglePanel(Flag_Log, "ShowLog", &OutLog::ShowDebugMsg, vorta::Rect(0, 0, 240, 600));
}

void OutLog::ShowInfo(const vorta::Rect& rect) {
  InfoList = {
      vorta::text::Format("Define: {0}", getDef()),
      vorta::text::Format("FPS: {0}", mFps.mfps),
      vorta::text::Format("Screen Size : {0} X {1}", vorta::Screen::Width(),
                          vorta::Screen::Height()),
      vorta::text::Format("Memory : {0}", mMemory),
  };
  std::string text;
  for (std::size_t i = 0; i < InfoList.size(); ++i) {
    if (i > 0) text += '\n';
    text += InfoList[i];
  }
  vorta::Gui::BeginArea(rect);
  // The returned scroll position is stored and passed in again on the next pass, which is what
  // keeps the scrolling between passes.
  Position_Info = vorta::Gui::BeginScrollView(vorta::Rect(0, 0, rect.width, rect.height),
                                              Position_Info, LogStyle);
  vorta::Gui::Label(text, vorta::Color::White());
  vorta::Gui::EndScrollView();
  vorta::Gui::EndArea();
}

void OutLog::ShowDebugMsg(const vorta::Rect& rect) {
  vorta::Gui::BeginArea(rect);
  vorta::Gui::Button(vorta::Rect(0, 0, Button_W, Button_H), "Clear");
  if (vorta::Gui::Button(vorta::Rect(0, 40, Button_W, Button_H), "Log")) {
    showkind = DebugShowKind::Log;
  }
  if (vorta::Gui::Button(vorta::Rect(80, 40, Button_W, Button_H), "Error")) {
    showkind = DebugShowKind::Error;
  }
  if (vorta::Gui::Button(vorta::Rect(160, 40, Button_W, Button_H), "Warm")) {
    showkind = DebugShowKind::Warm;
  }
  // The inner area starts below two button rows of 40 each; a 600-high panel leaves 520. ShowList
  // takes its view size from this member.
  Panel_In = vorta::Rect(0, 80, rect.width, rect.height - 80);
  vorta::Gui::BeginArea(Panel_In);
  vorta::Gui::EndArea();
  vorta::Gui::EndArea();
}

void OutLog::ShowList(const std::vector<std::string>& list, vorta::Vector2& position,
                      vorta::Color color) {
  position = vorta::Gui::BeginScrollView(vorta::Rect(0, 0, Panel_In.width, Panel_In.height),
                                         position, LogStyle);
  longString.clear();
  // Entries are appended to the lists, so walking in reverse puts the newest at the top.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it != list.rbegin()) longString += '\n';
    longString += *it;
  }
  vorta::Gui::Label(longString, color);
  vorta::Gui::EndScrollView();
}

void OutLog::ShowLog() { ShowList(LogList, Position_Log, vorta::Color::White()); }
void OutLog::ShowError() { ShowList(ErrorList, Position_Error, kRed); }
void OutLog::ShowWarm() { ShowList(WarmList, Position_Warm, kYellow); }

void OutLog::ClearDebug() {
  // Only the list selected by showkind is emptied; the other two keep their entries.
  switch (showkind) {
    case DebugShowKind::Log: LogList.clear(); break;
    case DebugShowKind::Error: ErrorList.clear(); break;
    case DebugShowKind::Warm: WarmList.clear(); break;
  }
}

void OutLog::Append(std::vector<std::string>& list, const vorta::text::FormatArg& format) {
  const auto* text = std::get_if<std::string>(&format.value());
  if (!text) return;
  const std::string time =
      vorta::text::FormatDateTime(vorta::DateTime::Now(), "HH:mm:ss").value_or("");
  // The number is the list's size before the append, so entries count from 0 and start again at 0
  // after a clear. If the time cannot be formatted, the entry ends with an empty time.
  list.push_back(vorta::text::Format("{0}:{1} {2}", list.size(), *text, time));
}

void OutLog::log(const vorta::text::FormatArg& format, std::span<const vorta::text::FormatArg>) {
  Append(LogList, format);
}
void OutLog::warn(const vorta::text::FormatArg& format, std::span<const vorta::text::FormatArg>) {
  Append(WarmList, format);
}
void OutLog::error(const vorta::text::FormatArg& format, std::span<const vorta::text::FormatArg>) {
  Append(ErrorList, format);
}

void OutLog::CaculateMem() {
  mTimeCount -= static_cast<float>(vorta::Clock::FrameDelta());
  if (mTimeCount <= 0) {
    mMemory = ConvertSize(static_cast<double>(ReadTotalMem()));
    mTimeCount = 1;
  }
}

// Divides by 1024 up to three times, moving up a unit only when the result is above 1, so exactly
// 1024 still shows as "1024.00 Byte". For 1536 * 1024 * 1024, b becomes 1572864, c is 1536 and
// replaces b, and d is 1.5, giving "1.50 Gb". When c is not above 1, d equals c, so the "Gb" test
// cannot pass by mistake.
std::string OutLog::ConvertSize(double size) {
  const double a = size;
  double b = a / 1024 > 1 ? a / 1024 : a;
  const double c = b / 1024;
  if (c > 1) b = c;
  const double d = b / 1024;
  const double shown = d > 1 ? d : b;
  const char* unit = d > 1 ? "Gb" : c > 1 ? "Mb" : a / 1024 > 1 ? "Kb" : "Byte";
  return vorta::text::Format("{0} {1}", vorta::text::Format("{0:0.00}", shown), unit);
}

void OutLog::Open() { D::Log("Debug Start"); }
