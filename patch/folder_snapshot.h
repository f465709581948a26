#pragma once
// FolderSnapshot: answers vorta::io::FileExists for many paths in a few folders with one listing
// per folder instead of one file-system lookup per path. Meant for one pass over a bundle list;
// files added or removed after a folder was first asked about are not seen.
//
// A folder is listed the first time a path in it is asked about (the folder is the path up to
// its last '/', resolved by the system as the lookup would resolve it). A listed regular file
// (links followed) exists. A name the listing lacks is missing only where a byte comparison is
// the file system's own: the folder can be searched, every listed file name is ASCII, the name
// asked about is ASCII and the folder proved case-sensitive (or holds no file name with a
// letter). Everything else (a folder that cannot be listed, a name that may match another
// spelling, a path without a folder) is answered by FileExists itself.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace artifact::patch {

class FolderSnapshot {
 public:
  // The full paths of the regular files directly in a folder (links followed); none when the
  // folder exists and cannot be listed whole. A missing folder lists as empty.
  using Lister = std::function<std::optional<std::vector<std::string>>(const std::string&)>;

  FolderSnapshot();
  explicit FolderSnapshot(Lister lister);

  // What vorta::io::FileExists(path) answers.
  bool FileExists(const std::string& path);

  // Folders listed so far, and lookups answered by FileExists itself.
  size_t ListedFolders() const { return listed_; }
  size_t Fallbacks() const { return fallbacks_; }

 private:
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using NameSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
  struct Folder {
    bool listed = false;       // `files` is the folder's whole content
    bool exactMisses = false;  // a name not in `files` is missing
    NameSet files;
  };

  const Folder& Get(std::string_view folder);
  Folder List(const std::string& folder);
  bool Fallback(const std::string& path);

  Lister lister_;
  std::unordered_map<std::string, Folder, StringHash, std::equal_to<>> folders_;
  std::string last_key_;
  const Folder* last_ = nullptr;
  size_t listed_ = 0;
  size_t fallbacks_ = 0;
};

}  // namespace artifact::patch
