#pragma once
// LogTool: one text file per title in the persistent data folder, one time-stamped line per
// call. Titles come from scripts, so only plain file names are accepted.
#include <string>
#include <string_view>

// One text file per title, one time-stamped line per call.
class LogTool {
 public:
  // The file pattern: persistent data folder + "/{0}.txt".
  static std::string path();
  // Appends "yyyy/MM/dd HH:mm:ss : " + info + LF to the title's file (UTF-8, no byte-order
  // mark), creating it when missing. Raises vorta::ArgumentError when the title is not a plain
  // file name; a failed write is logged as an error.
  static void Log(std::string_view info, std::string_view title);
};
