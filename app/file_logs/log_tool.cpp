/*
 * Stamps a line with the current time and appends it to the title's text file. The title is
 * checked before a path is built from it, so a refused title never reaches the disk.
 */
#include "app/file_logs/log_tool.h"

#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "engine/io/safe_name.h"
#include "engine/log/engine_log.h"
#include "engine/text/date_time.h"
#include "engine/types/errors.h"

std::string LogTool::path() { return vorta::Platform::PersistentDataFolder() + "/{0}.txt"; }

void LogTool::Log(std::string_view info, std::string_view title) {
  if (!vorta::io::IsPlainFileName(title)) {
    throw vorta::ArgumentError("LogTool.Log: the title must be a plain file name");
  }
  const std::string file =
      vorta::Platform::PersistentDataFolder() + "/" + std::string(title) + ".txt";
  // If formatting yields nothing the line still goes out, starting with " : ".
  std::string line =
      vorta::text::FormatDateTime(vorta::DateTime::Now(), "yyyy/MM/dd HH:mm:ss").value_or("");
  line += " : ";
  line += info;
  line += '\n';
  std::string error;
  if (!vorta::io::AppendAllText(file, line, &error)) {
    vorta::EngineLog::Error("LogTool.Log: cannot write " + file + ": " + error);
  }
}
