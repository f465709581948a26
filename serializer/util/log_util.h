#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace Kestrune::Utilities {

class LogUtil {
 public:
  // Appends `msg` to a text log of at most `maxLogLine` lines, read through `getter` and
  // stored through `setter`. Once the log is full, the first line is dropped for each new one.
  static void LogToConsole(const std::string& msg, int maxLogLine,
                           const std::function<std::string()>& getter,
                           const std::function<void(const std::string&)>& setter);

  // The library's error hook; this platform has no console for it, so it does nothing.
  static void CrossPlatformLogError(std::string_view error);
};

}  // namespace Kestrune::Utilities
