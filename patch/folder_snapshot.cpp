/*
 * Answers existence questions from remembered folder contents and goes to the file system only
 * when those cannot settle the matter. FileExists splits a path at its last slash and asks Get for
 * the folder's record, which List builds on first request and folders_ keeps for the life of the
 * object. A name found in the record is a yes, a miss is a no only under exactMisses, and the rest
 * goes through Fallback, which counts it.
 */
#include "patch/folder_snapshot.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "engine/io/files.h"

namespace artifact::patch {
namespace {

#ifdef PATH_MAX
// PATH_MAX counts the terminating null, so the longest usable path is one character shorter.
constexpr size_t kLongestPath = PATH_MAX - 1;
#else
constexpr size_t kLongestPath = 259;
#endif

bool IsAscii(std::string_view text) {
  // Where char is signed, a byte such as 0xC3 is negative and would pass as below 0x80 without the
  // cast.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string SwapCase(std::string text) {
  for (char& c : text) {
    // The two cases of an ASCII letter differ only in bit 0x20: 'a' is 0x61 and 'A' is 0x41.
    if (IsLetter(c)) c = static_cast<char>(c ^ 0x20);
  }
  return text;
}

std::optional<std::vector<std::string>> ListFolder(const std::string& folder) {
  std::string error;
  std::vector<std::string> files = vorta::io::ListFiles(folder, "*", false, &error);
  if (!error.empty()) return std::nullopt;
  return files;
}

}  // namespace

FolderSnapshot::FolderSnapshot() : FolderSnapshot(ListFolder) {}

FolderSnapshot::FolderSnapshot(Lister lister) : lister_(std::move(lister)) {}

bool FolderSnapshot::FileExists(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.size() > kLongestPath) return Fallback(path);
  const std::string_view name = std::string_view(path).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Fallback(path);
  // For "/a" the slash is at 0 and the folder must stay "/", not become empty; "data/a" gives
  // "data".
  const Folder& folder = Get(std::string_view(path).substr(0, slash == 0 ? 1 : slash));
  if (!folder.listed) return Fallback(path);
  if (folder.files.find(name) != folder.files.end()) return true;
  if (folder.exactMisses && IsAscii(name)) return false;
  return Fallback(path);
}

const FolderSnapshot::Folder& FolderSnapshot::Get(std::string_view folder) {
  if (last_ && folder == last_key_) return *last_;
  auto found = folders_.find(folder);
  if (found == folders_.end()) {
    std::string key(folder);
    Folder listing = List(key);
    found = folders_.emplace(std::move(key), std::move(listing)).first;
  }
  // Elements of an unordered_map keep their address when it rehashes, and nothing erases from
  // folders_, so last_ stays valid as more folders are added.
  last_key_ = found->first;
  last_ = &found->second;
  return *last_;
}

FolderSnapshot::Folder FolderSnapshot::List(const std::string& folder) {
  Folder out;
  std::optional<std::vector<std::string>> paths = lister_(folder);
  if (!paths) return out;
  // A listed folder whose entries cannot be looked up (read but not search permission) shows
  // names that FileExists does not find.
  if (!paths->empty() && !vorta::io::DirectoryExists(folder + "/.")) return out;
  ++listed_;
  out.listed = true;
  if (paths->empty()) {
    // A missing, empty or unsearchable folder: no lookup in it can find a file.
    out.exactMisses = true;
    return out;
  }
  bool ascii = true;
  const std::string* lettered = nullptr;
  out.files.reserve(paths->size());
  for (std::string& path : *paths) {
    std::string name = path.substr(path.rfind('/') + 1);
    ascii = ascii && IsAscii(name);
    auto [it, added] = out.files.insert(std::move(name));
    // The pointer into the set survives later inserts, which may rehash but do not move the
    // strings.
    if (!lettered && std::any_of(it->begin(), it->end(), IsLetter)) lettered = &*it;
  }
  if (!ascii) return out;
  if (!lettered) {
    out.exactMisses = true;
    return out;
  }
  // Case-sensitive when the other spelling of a listed file is a file of its own or nothing.
  const std::string swapped = SwapCase(*lettered);
  // With "a1.bin" listed, "A1.BIN" is tried: if the lookup finds it though the listing lacks it,
  // spellings are interchangeable and misses must go to Fallback.
  out.exactMisses = out.files.contains(swapped) || !vorta::io::FileExists(folder + "/" + swapped);
  return out;
}

bool FolderSnapshot::Fallback(const std::string& path) {
  ++fallbacks_;
  return vorta::io::FileExists(path);
}

}  // namespace artifact::patch
