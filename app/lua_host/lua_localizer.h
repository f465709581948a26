#pragma once
// LuaLocalizer: copies the shipped scripts into the persistent folder "Lua".
//
// The shipped list "LuaScriptPathList.txt" (top of the shipped data folder) is UTF-8 text, one
// entry per line; every '\r' is dropped before splitting at '\n'. An entry is a path relative
// to the shipped folder, optionally followed by '|' and the file's MD5 (unused here). Each
// named file is read through the engine's web request and written, still enciphered, to the
// same relative path under the persistent data folder. Files are copied in list order, one
// frame task at a time, on Coroutines; then the callback runs.
//
// The copy is all or nothing as the next start sees it: the scripts go into a temporary folder
// beside "Lua" (named by io::MakeTempName), which becomes "Lua" by one rename once every entry
// has been handled. A copy cut short (a kill, a crash, the end of the run) leaves no "Lua"
// folder, so the next start copies again; its leftover folder is removed then. A newer copy
// supersedes one still running, which then ends without calling back.
//
// Entries are checked as safe relative names (after '\\' becomes '/'): an unsafe one is skipped,
// so nothing is written outside the persistent folder. Unsafe entries and files that cannot be
// written are faults of the shipped data, logged at error level through the engine log; the
// rest of the logs go through D. Main thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/schedulers/coroutines.h"
#include "engine/core/component.h"
#include "engine/tasks/enumerator.h"

class LuaLocalizer : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("LuaLocalizer")

  static constexpr std::string_view PathListFileName = "LuaScriptPathList.txt";
  // Shipped list path and persistent script folder of the current copy.
  static inline std::string LuaFileListPath;
  static inline std::string LuaPersistentDataPath;
  // Entries of the list last read; empty until read, and after a failed read.
  static inline std::vector<std::string> LuaFilePathList;

  static std::string_view LuaSAFolderName() { return "Lua"; }
  static void SetLuaSAFolderName(std::string_view) {}

  // Clears the persistent folder "Lua", then starts CopyProcess(callback) on Coroutines.
  // Returns the copy task.
  static std::shared_ptr<Coroutines::CoroutineInfo> CopyLuaFilesToPersistent(
      std::function<void()> callback);

  // Frame task bodies.
  static vorta::Enumerator CopyProcess(std::function<void()> callback);
  static vorta::Enumerator GetFileListTXT(std::string path);
  // Writes the file below the persistent folder; with `luaFolder`, what lies below "Lua/" goes
  // below that folder instead.
  static vorta::Enumerator CopyLuaFile(std::string path, std::string luaFolder = "");
};
