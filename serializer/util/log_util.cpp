/*
 * Keeps a text log within a line limit by reading the whole text, adding a message and storing the
 * result.
 */
#include "serializer/util/log_util.h"

#include <vector>

namespace Kestrune::Utilities {

void LogUtil::LogToConsole(const std::string& msg, int maxLogLine,
                           const std::function<std::string()>& getter,
                           const std::function<void(const std::string&)>& setter) {
  const std::string text = getter();
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  for (;;) {
    size_t lf = rest.find('\n');
    lines.push_back(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  // With a limit of 3, "a\nb" grows to three lines, while "a\nb\nc" is already full and becomes
  // "b\nc\nmsg". An empty text splits into one empty line.
  if (static_cast<long>(lines.size()) < maxLogLine) {
    setter(text.empty() ? msg : text + "\n" + msg);
    return;
  }
  std::string out;
  for (size_t i = 1; i < lines.size(); ++i) {
    out.append(lines[i]);
    out.push_back('\n');
  }
  out.append(msg);
  setter(out);
}

void LogUtil::CrossPlatformLogError(std::string_view) {}

}  // namespace Kestrune::Utilities
