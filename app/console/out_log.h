#pragma once
// OutLog: the on-screen developer console, drawn with the immediate-mode GUI over the game: a
// row of buttons (at first only "Menu"), and, while the menu is open, the panels opened from
// it stacked below the row in the order opened: "ShowInfo" (build flags, frame rate, screen
// size, memory) and "ShowLog" (list-kind buttons over an inner area).
//
// The console listens to the engine log through an additive subscription, never through the
// single-handler registration, which belongs to the file log.
#include <any>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/console/fps.h"
#include "app/singletons/mono_singleton.h"
#include "engine/core/math/color.h"
#include "engine/core/math/rect.h"
#include "engine/core/math/vector.h"
#include "engine/gui/gui.h"
#include "engine/log/engine_log.h"
#include "engine/text/format.h"

enum class DebugShowKind : int { Log = 0, Error = 1, Warm = 2 };

// A console action: buttons call it with no value, panels with their rectangle.
using TDebugEvent = std::function<void(const std::any&)>;

class TDebugPanel {
 public:
  TDebugPanel(std::string name, TDebugEvent debugEvent, vorta::Rect panel)
      : Name(std::move(name)), DebugEvent(std::move(debugEvent)), Panel(panel) {}
  std::string Name;
  TDebugEvent DebugEvent;
  vorta::Rect Panel;
};

class OutLog : public MonoSingleton<OutLog> {
 public:
  VORTA_OBJECT_TYPE("OutLog")

  static constexpr float Button_W = 80;
  static constexpr float Button_H = 40;
  static constexpr float Panel_W = 300;
  static constexpr float Panel_H = 300;

  ~OutLog() override;

  void Init() override;
  void OnUpdate() override;
  void OnGui() override;
  void OnDestroyed() override;

  void DoMenu(const std::any& value);
  void DoInfo(const std::any& value);
  void DoLog(const std::any& value);
  void ShowInfo(const vorta::Rect& rect);
  void ShowDebugMsg(const vorta::Rect& rect);
  void ShowLog();
  void ShowError();
  void ShowWarm();
  void ClearDebug();

  // A text format appends "{count}:{format} {HH:mm:ss}" to the list; anything else, and the
  // parameters, are ignored.
  void log(const vorta::text::FormatArg& format,
           std::span<const vorta::text::FormatArg> params = {});
  void warn(const vorta::text::FormatArg& format,
            std::span<const vorta::text::FormatArg> params = {});
  void error(const vorta::text::FormatArg& format,
             std::span<const vorta::text::FormatArg> params = {});

  void CaculateMem();
  static int64_t ReadTotalMem() { return 0; }
  // "0.00" and a unit: Gb, Mb, Kb or Byte.
  static std::string ConvertSize(double size);
  static std::string getDef() { return "TW, Release, "; }
  static void Open();

  // The engine log's entries; the console keeps nothing of them.
  void HandleLog(const std::string& message, const std::string& stackTrace, vorta::LogLevel type);

  bool Flag_Menu = false;
  bool Flag_Info = false;
  bool Flag_Log = false;
  std::vector<std::string> LogList;
  std::vector<std::string> ErrorList;
  std::vector<std::string> WarmList;
  std::vector<std::string> InfoList;
  vorta::Vector2 Position_Log;
  vorta::Vector2 Position_Error;
  vorta::Vector2 Position_Warm;
  vorta::Vector2 Position_Info;
  vorta::Rect Panel_In{0, 0, 100, 100};
  std::string longString;
  vorta::GuiStyle LogStyle{"LogStyle"};
  DebugShowKind showkind = DebugShowKind::Log;
  FPS mFps;
  std::string mMemory;
  float mTimeCount = 1;
  // The button row: label and action, in insertion order.
  std::vector<std::pair<std::string, TDebugEvent>> Dic;
  std::vector<TDebugPanel> PanelList;

 private:
  void AddButton(std::string label, void (OutLog::*action)(const std::any&));
  void RemovePanels(std::string_view name);
  // Removes the panels of that name when the flag was set, else appends one; flips the flag.
  void TogglePanel(bool& flag, const char* name, void (OutLog::*show)(const vorta::Rect&),
                   vorta::Rect panel);
  void ShowList(const std::vector<std::string>& list, vorta::Vector2& position, vorta::Color color);
  static void Append(std::vector<std::string>& list, const vorta::text::FormatArg& format);

  int log_token_ = 0;
};
