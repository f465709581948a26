/*
 * Copies the shipped scripts file by file into a temporary folder and renames that folder into
 * place at the end. CopyLuaFilesToPersistent clears old data and starts CopyProcess, which waits
 * for GetFileListTXT and then for one CopyLuaFile task per usable entry. The tasks hand over the
 * list through the static LuaFilePathList, and copy_generation tells a running copy that a newer
 * one has begun.
 */
#include "app/lua_host/lua_localizer.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "app/debug_log/d.h"
#include "app/schedulers/coroutines.h"
#include "app/utils/path_util.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "engine/io/safe_name.h"
#include "engine/log/engine_log.h"
#include "engine/net/web_request.h"

namespace {

using Kestrune::Utilities::PathUtil;

// folder + "/" + name (no second '/' when folder already ends in one).
std::string Combine(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out = folder;
  if (out.back() != '/') out += '/';
  out.append(name);
  return out;
}

// Which copy is the current one; a superseded copy stops at its next step.
int copy_generation = 0;

// Removes the temporary folders of copies that were cut short ("Lua" + the temp-name suffix).
void RemoveUnfinishedCopies(const std::string& luaFolder) {
  const std::string parent = PathUtil::GetParentFolder(luaFolder);
  const std::string stem = PathUtil::GetCurrentName(luaFolder);
  // A sample name gives the full length to expect, so a temporary folder of a longer name that
  // merely starts with "Lua" is left alone.
  const std::size_t tempLength = vorta::io::MakeTempName(stem).size();
  std::error_code ec;
  // With the error code, a parent folder that cannot be opened gives an empty loop, not an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == tempLength && name.starts_with(stem) && vorta::io::IsTempName(name)) {
      vorta::io::DeleteRecursive(entry.path().string());
    }
  }
}

// Puts a finished copy in place of `luaFolder` by one rename; a failure is logged and the copy
// removed, so the next start copies again.
void PutInPlace(const std::string& staging, const std::string& luaFolder) {
  std::string error;
  if (!vorta::io::DirectoryExists(staging)) return;  // nothing was copied
  // The rename is tried only once the old folder is gone; a failure of either step ends in the
  // same clean-up.
  if (!vorta::io::DeleteRecursive(luaFolder, &error) ||
      !vorta::io::MoveReplace(staging, luaFolder, &error)) {
    vorta::EngineLog::Error("LuaLocalizer: the copied scripts could not be put in place: " + error);
    vorta::io::DeleteRecursive(staging);
  }
}

// Starts a GET of a local or shipped file.
std::shared_ptr<vorta::WebRequest> Request(const std::string& url) {
  std::shared_ptr<vorta::WebRequest> request = vorta::WebRequest::Get(url);
  request->Send();
  return request;
}

}  // namespace

std::shared_ptr<Coroutines::CoroutineInfo> LuaLocalizer::CopyLuaFilesToPersistent(
    std::function<void()> callback) {
  LuaFileListPath = Combine(vorta::Platform::ShippedDataFolder(), PathListFileName);
  LuaPersistentDataPath = Combine(vorta::Platform::PersistentDataFolder(), LuaSAFolderName());
  if (vorta::io::DirectoryExists(LuaPersistentDataPath)) {
    D::LogWarning("※ PersistentDataPath 已存在 Lua Script，清除中...");
    vorta::io::DeleteRecursive(LuaPersistentDataPath);
  }
  // This must come before CopyProcess creates its own temporary folder, whose name would match
  // too.
  RemoveUnfinishedCopies(LuaPersistentDataPath);
  return Coroutines::Start(CopyProcess(std::move(callback)));
}

vorta::Enumerator LuaLocalizer::CopyProcess(std::function<void()> callback) {
  // The latest number wins: once copy 5 has begun, copy 4 finds 5 in copy_generation and stops.
  const int generation = ++copy_generation;
  // Taken into a local because a newer start can assign the static while this task is suspended.
  const std::string luaFolder = LuaPersistentDataPath;
  const std::string staging = vorta::io::MakeTempName(luaFolder);
  // A newer copy has started: this one removes what it wrote and ends without calling back.
  auto superseded = [generation, staging] {
    if (generation == copy_generation) return false;
    vorta::io::DeleteRecursive(staging);
    return true;
  };
  vorta::Enumerator readList = GetFileListTXT(LuaFileListPath);
  co_yield std::move(readList);
  if (superseded()) co_return;

  // Iterates over its own copy: another GetFileListTXT may clear and refill the static list
  // between two steps, which would invalidate the loop's iterators.
  const std::vector<std::string> entries = LuaFilePathList;
  const std::string shipped = vorta::Platform::ShippedDataFolder();
  int counter = 0;
  for (const std::string& entry : entries) {
    // Without a '|', find returns npos and substr keeps the whole entry; "Lua/C.lua|ab12" gives
    // "Lua/C.lua".
    std::string path = entry.substr(0, entry.find('|'));
    if (path.empty()) {
      // The number logged is the count of file tasks finished so far, not the line in the list.
      D::LogWarning("※ FilePath[{0}] is Empty.", counter);
      continue;
    }
    // Separators are unified before the check, so that "Lua\..\x.lua" is judged in the same form
    // in which it would be used.
    path = PathUtil::GetShortFolder(path);
    if (!vorta::io::IsSafeRelativeName(path)) {
      vorta::EngineLog::Error("※ Unsafe LuaFilePath skipped : " + path);
      continue;
    }
    std::shared_ptr<Coroutines::CoroutineInfo> copy =
        Coroutines::Start(CopyLuaFile(Combine(shipped, path), staging));
    // The lambda holds a share of the task info, so the flag it polls stays alive for as long as
    // the wait does.
    vorta::WaitWhile copying([copy] { return !copy->ended; });
    co_yield std::move(copying);
    if (superseded()) co_return;
    // A file that could not be read or written counts as well, since its task has ended.
    ++counter;
  }
  // Reached after a failed list read too: the list is then empty, no temporary folder exists, and
  // the callback still runs.
  PutInPlace(staging, luaFolder);
  D::LogWarning("※ Copy .lua Files Over.");
  if (callback) callback();
}

vorta::Enumerator LuaLocalizer::GetFileListTXT(std::string path) {
  D::LogWarning("※ ListPath : {0}", path);
  // Cleared before the request, so a failed read cannot leave the entries of an earlier list
  // behind.
  LuaFilePathList.clear();
  std::shared_ptr<vorta::WebRequest> request = Request(path);
  std::shared_ptr<vorta::Operation> op = request;
  co_yield op;
  if (!request->IsOk()) {
    D::LogError("※ 取 LuaScriptPathList.txt 錯誤, www.Error : {0}", request->Error());
    co_return;
  }
  std::string text = request->Text();
  std::erase(text, '\r');
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // On the last line end is npos, and substr clips the huge count to the end of the text. "a\n"
    // gives "a" and "", and an empty text gives one empty entry.
    LuaFilePathList.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  D::LogWarning("※ LuaFileCount : {0}", static_cast<int>(LuaFilePathList.size()));
}

vorta::Enumerator LuaLocalizer::CopyLuaFile(std::string path, std::string luaFolder) {
  path = PathUtil::GetShortFolder(path);
  D::LogWarning("※ LuaFilePath : {0}", path);
  std::shared_ptr<vorta::WebRequest> request = Request(path);
  std::shared_ptr<vorta::Operation> op = request;
  co_yield op;
  if (!request->IsOk()) {
    D::LogError("※ 取 LuaFile 錯誤, www.Error : {0}", request->Error());
    co_return;
  }
  // The destination is the path below the shipped folder, placed below the persistent one.
  const std::string prefix = Combine(vorta::Platform::ShippedDataFolder(), "");
  // Stays empty when the path is not below the shipped folder, and goes through the name check in
  // that state.
  std::string relative;
  if (path.starts_with(prefix)) relative = path.substr(prefix.size());
  if (!vorta::io::IsSafeRelativeName(relative)) {
    vorta::EngineLog::Error("※ Unsafe LuaFilePath skipped : " + path);
    co_return;
  }
  const std::string below = std::string(LuaSAFolderName()) + "/";
  // With a temporary folder given, "Lua/Logic/A.lua" lands in it as "Logic/A.lua". "Extra/x.lua"
  // is not below "Lua/", so it goes straight to the persistent folder and takes no part in the
  // final rename.
  const std::string destination =
      !luaFolder.empty() && relative.starts_with(below)
          ? Combine(luaFolder, std::string_view(relative).substr(below.size()))
          : Combine(vorta::Platform::PersistentDataFolder(), relative);
  std::string error;
  const std::string folder = PathUtil::GetParentFolder(destination);
  // The raw bytes are written because the content is still enciphered. A failure is logged and
  // ends this file's task alone; the caller goes on with the next entry.
  if (!vorta::io::CreateDirectories(folder, &error) ||
      !vorta::io::WriteAllText(destination, request->Bytes(), &error)) {
    vorta::EngineLog::Error("※ Write LuaFile failed : " + destination + " : " + error);
  }
}
