/*
 * Reads, writes and deletes files under the persistent data folder, and fetches single texts from
 * the server. A file name goes through PersistentFile, which checks its form and then where the
 * resulting path really leads; directory deletion takes a full path and uses only the second test.
 * WriteText puts a byte order mark in front of the text and ReadText takes one off, while a
 * downloaded text loses each mark it contains. Refusals and errors from the file helpers go to the
 * engine log, and the caller sees an empty result or no effect.
 */
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "app/debug_log/d.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "engine/io/safe_name.h"
#include "engine/log/engine_log.h"
#include "engine/net/web_request.h"
#include "resources/kr_resource.h"
#include "resources/rms_global.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = RMSGlobal::UTF8_BOM_HEADER;

std::string Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kSpace);
  // Blank text has no first character to keep, so it returns before the length is worked out from
  // two npos values.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// Whether `path` resolves (links followed) to the persistent folder or a path inside it.
bool InsidePersistentFolder(const std::string& path) {
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts don't exist yet, so a file about to be
  // created can be tested as well.
  const fs::path root = fs::weakly_canonical(vorta::Platform::PersistentDataFolder(), ec);
  // An empty root has no components, and the loop below would then accept every path.
  if (ec || vorta::Platform::PersistentDataFolder().empty()) return false;
  const fs::path target = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto r = root.begin();
  auto t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    // Comparing whole components keeps a sibling out: for the root /data/save, the path
    // /data/save2 differs at "save2", though it matches as a string prefix. The root itself counts
    // as inside.
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

// The path of a persistent file named from outside, or none after the refusal line. The name
// must stay inside the data folder once links on the way are followed, too.
std::optional<std::string> PersistentFile(std::string_view operation, const std::string& fileName) {
  const std::string name = Trim(fileName);
  if (!vorta::io::IsSafeRelativeName(name)) {
    vorta::EngineLog::Error("KRResource." + std::string(operation) + ": refused the name \"" +
                            fileName + "\" (not a relative name inside the data folder)");
    return std::nullopt;
  }
  std::string path = RMSGlobal::GetSaveDataPath(name);
  if (!InsidePersistentFolder(path)) {
    vorta::EngineLog::Error("KRResource." + std::string(operation) + ": refused the name \"" +
                            fileName + "\" (it leads out of the data folder)");
    return std::nullopt;
  }
  return path;
}

std::string WithoutBoms(std::string text) {
  // The search restarts at the beginning after each erase, so a mark formed by joining the bytes
  // around an erased one goes too.
  for (std::size_t at; (at = text.find(kBom)) != std::string::npos;) text.erase(at, kBom.size());
  return text;
}

}  // namespace

std::string KRResource::ReadText(const std::string& fileName) {
  const std::optional<std::string> path = PersistentFile("ReadText", fileName);
  // A missing file gives an empty string without a log line; the caller can't tell it from an
  // empty file.
  if (!path || !vorta::io::FileExists(*path)) return {};
  std::string error;
  std::optional<std::string> text = vorta::io::ReadAllText(*path, &error);
  if (!text) {
    vorta::EngineLog::Error("KRResource.ReadText: " + error);
    return {};
  }
  if (text->starts_with(kBom)) text->erase(0, kBom.size());
  return *text;
}

void KRResource::WriteText(const std::string& fileName, const std::optional<std::string>& text) {
  // Empty text leaves an existing file as it was; RemoveFile is the way to get rid of its content.
  if (!text || text->empty()) return;
  const std::optional<std::string> path = PersistentFile("WriteText", fileName);
  if (!path) return;
  std::string error;
  // The mark is added even if the text already starts with one. ReadText removes just one, so the
  // text comes back as it was passed.
  if (!vorta::io::WriteAllText(*path, std::string(kBom) + *text, &error)) {
    vorta::EngineLog::Error("KRResource.WriteText: " + error);
  }
}

void KRResource::RemoveFile(const std::string& fileName) {
  const std::optional<std::string> path = PersistentFile("RemoveFile", fileName);
  if (!path || !vorta::io::FileExists(*path)) return;
  std::string error;
  if (!vorta::io::DeleteFile(*path, &error)) {
    vorta::EngineLog::Error("KRResource.RemoveFile: " + error);
  }
}

void KRResource::DelDirectoryAll(const std::string& path) {
  // The data folder itself passes this test, so naming it empties it.
  if (!InsidePersistentFolder(path)) {
    vorta::EngineLog::Error("KRResource.DelDirectoryAll: refused the path \"" + path +
                            "\" (not inside the data folder)");
    return;
  }
  if (!vorta::io::DirectoryExists(path)) return;
  std::error_code ec;
  // Entries are collected before the first delete, because changing a folder during iteration
  // leaves it unspecified what the iterator still reports. The folder itself stays; its contents
  // go.
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
    // A link is removed as a link, never followed.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      folders.push_back(entry.path());
    } else {
      files.push_back(entry.path());
    }
  }
  if (ec) {
    vorta::EngineLog::Error("KRResource.DelDirectoryAll: " + path + ": " + ec.message());
    return;
  }
  std::string error;
  for (const fs::path& file : files) {
    // A failed delete is logged and the remaining entries are still tried.
    if (!vorta::io::DeleteFile(file.generic_string(), &error)) {
      vorta::EngineLog::Error("KRResource.DelDirectoryAll: " + error);
    }
  }
  for (const fs::path& folder : folders) {
    if (!vorta::io::DeleteRecursive(folder.generic_string(), &error)) {
      vorta::EngineLog::Error("KRResource.DelDirectoryAll: " + error);
    }
  }
}

void KRResource::DelDirectorySAll(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) DelDirectoryAll(path);
}

std::optional<std::string> KRResource::DownloadText(const std::string& fileName, bool bPlotFormPath,
                                                    const std::string& subdir) {
  // No separator is added: "cfg/" and "a.txt" give "cfg/a.txt", but "cfg" would give "cfga.txt".
  std::string name = subdir.empty() ? fileName : subdir + fileName;
  if (bPlotFormPath) name = std::string(RMSGlobal::RESOURCES_PLATFORM_PATH) + name;
  D::LogWarning("DownloadText Path : " + RMSGlobal::GetBaseServerUrl(name));
  const std::string url = RMSGlobal::GetBaseServerUrl(name);
  std::shared_ptr<vorta::WebRequest> request = vorta::WebRequest::Get(url);
  request->Send();
  // Blocks the calling thread until the request ends or the timeout passes.
  const bool finished = request->WaitBlocking(DownloadTextTimeout);
  if (!finished || !request->IsOk()) {
    D::LogError(finished ? request->Error() : std::string("Request timeout"));
    D::LogError("Error www Path : " + url);
    request->Dispose();
    return std::nullopt;
  }
  // The text is taken out before Dispose, which both exits call.
  std::string text = request->Text();
  request->Dispose();
  return WithoutBoms(std::move(text));
}
