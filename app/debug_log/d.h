#pragma once
// D: the static logger. Log, LogWarning and LogError write to the engine log only while debug
// mode is on; Assert reports a failed condition whatever the debug switch says.
//
// A text message is a composite pattern ("{0}", "{0:P}", ...) filled from the arguments; a
// pattern that is invalid for them (a stray brace, an index without argument) is written
// unformatted. Any other message (a number, a bool) is written as its text form and the
// arguments are ignored. Callable from any thread.
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/log/engine_log.h"
#include "engine/text/format.h"

class D {
 public:
  // The debug switch: gates every Log, LogWarning and LogError. The entry object's
  // IsDebugMode reads and writes this same flag.
  static bool IsDebugMode() noexcept;
  static void SetDebugMode(bool on) noexcept;

  template <class M, class... Args>
  static void Log(const M& message, const Args&... args) {
    Write(vorta::LogLevel::Log, message, args...);
  }
  template <class M, class... Args>
  static void LogWarning(const M& message, const Args&... args) {
    Write(vorta::LogLevel::Warning, message, args...);
  }
  template <class M, class... Args>
  static void LogError(const M& message, const Args&... args) {
    Write(vorta::LogLevel::Error, message, args...);
  }

  // When `condition` is false: writes "assert failed! " + text at error level, then, with
  // pauseOnFail, asks an attached debugger to pause. The one-argument form pauses; the
  // two-argument form does not. (Named Assert: `assert` is the standard library's macro.)
  static void Assert(bool condition);
  static void Assert(bool condition, std::string_view text);
  static void Assert(bool condition, std::string_view text, bool pauseOnFail);

  // The text a message and its arguments make (the formatting rules above).
  template <class M, class... Args>
  static std::string Render(const M& message, const Args&... args) {
    if constexpr (std::is_convertible_v<const M&, std::string_view>) {
      if constexpr (std::is_pointer_v<M>) {
        if (message == nullptr) return {};
      }
      return vorta::text::Format(std::string_view(message), args...);
    } else {
      return vorta::text::ToText(vorta::text::FormatArg(message));
    }
  }

 private:
  template <class M, class... Args>
  static void Write(vorta::LogLevel level, const M& message, const Args&... args) {
    if (!IsDebugMode()) return;
    vorta::EngineLog::Write(level, Render(message, args...));
  }
};
