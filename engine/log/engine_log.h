#pragma once
// The engine log. Any thread may write. Each entry goes, in order, to:
//   - the console (stderr) while console echo is on (default on);
//   - the any-thread subscribers, on the writing thread;
//   - for entries written on the main thread only: the single registered handler, then the
//     main-thread subscribers.
// A handler that throws is ignored (reported on stderr). Entries written from inside a handler
// reach the console only. While the log is disabled nothing is written anywhere.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace vorta {

enum class LogLevel : int {
  Error = 0,
  Assert = 1,
  Warning = 2,
  Log = 3,
  Exception = 4,
};
std::string_view LogLevelName(LogLevel level);

// (message, stack trace, level)
using LogHandler = std::function<void(const std::string&, const std::string&, LogLevel)>;

class EngineLog {
 public:
  static void Write(LogLevel level, std::string_view message);
  static void Write(LogLevel level, std::string_view message, std::string_view stack_trace);
  static void Info(std::string_view message) { Write(LogLevel::Log, message); }
  static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
  static void Error(std::string_view message) { Write(LogLevel::Error, message); }
  static void Assert(std::string_view message) { Write(LogLevel::Assert, message); }
  // Exception level; the message is the exception's what().
  static void Exception(const std::exception& error);
  static void Exception(std::exception_ptr error);

  // The single handler: registering replaces the earlier one; null removes it.
  static void SetHandler(LogHandler handler);
  // Additive subscriptions, main-thread entries only.
  static int Subscribe(LogHandler handler);
  static void Unsubscribe(int token);
  // Additive subscriptions, entries from any thread, called on the writing thread.
  static int SubscribeAnyThread(LogHandler handler);
  static void UnsubscribeAnyThread(int token);

  static void SetEnabled(bool on);
  static bool IsEnabled();
  static void SetConsoleEcho(bool on);
  static bool ConsoleEcho();

  // Text of the calling thread's current stack, one frame a line. Error, Assert and Exception
  // entries written without a stack trace get this one.
  static std::string StackTrace();

  // Drops every handler and subscription and turns the log on (tests).
  static void Reset();
};

}  // namespace vorta
