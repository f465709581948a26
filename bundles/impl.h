#pragma once
// AssetSystem::Impl: the default implementations the hub binds into its slots. The path joins
// are pure text and keep no state, so any thread may call them.
//
// Paths use "/" only (the platform has no other separator and no volume letter): a part is
// rooted exactly when it begins with "/", and a rooted part replaces what comes before it.
// Names from outside are checked with vorta::io::IsSafeRelativeName where they are parsed, so
// none reaches a join rooted.
#include <cstdint>
#include <string>
#include <string_view>

namespace AssetSystem {

class Impl {
 public:
  // path2 empty: path1. path1 empty or path2 rooted: path2. Otherwise path1 + "/" + path2,
  // without a second "/" when path1 already ends with one.
  static std::string CombineNoChecks(std::string_view path1, std::string_view path2);
  // False for the empty path; true when it begins with "/".
  static bool IsPathRooted(std::string_view path);
  // Puts the first `count` characters of path2 between the two as a sub-folder
  // (root, abcdef, 2 → root/ab/abcdef) when count > 0, path2 is longer than count characters
  // and holds no "/" among them; otherwise as CombineNoChecks (path2 when count <= 0 and path1
  // is empty). `sb` is the caller's scratch text and holds the result afterwards.
  static std::string CombineWithHashFolder(std::string_view path1, std::string_view path2,
                                           int32_t count, std::string& sb);
};

}  // namespace AssetSystem
