/*
 * Finds names and parents by cutting path text at its last '/'. Both lookups share one split,
 * which turns backslashes into '/' first, so name and parent come from the same cut. Extension
 * removal works on the raw text by itself.
 */
#include "app/utils/path_util.h"

#include <algorithm>

namespace Kestrune::Utilities {

namespace {

// The normalised path and the index of the '/' that ends its parent, after dropping one
// trailing '/'; npos when there is none.
struct NameSplit {
  std::string path;
  std::size_t slash;
};

NameSplit SplitName(std::string_view path) {
  NameSplit split{PathUtil::GetShortFolder(path), std::string::npos};
  split.slash = split.path.rfind('/');
  // "a/b/" becomes "a/b" with slash 1. "a/" becomes "a" with npos, so both callers return empty
  // text.
  if (split.slash != std::string::npos && split.slash + 1 == split.path.size()) {
    split.path.pop_back();
    split.slash = split.path.rfind('/');
  }
  return split;
}

}  // namespace

std::string PathUtil::GetShortFolder(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string PathUtil::GetCurrentName(std::string_view path) {
  NameSplit split = SplitName(path);
  if (split.slash == std::string::npos) return {};
  return split.path.substr(split.slash + 1);
}

std::string PathUtil::GetParentFolder(std::string_view path) {
  NameSplit split = SplitName(path);
  if (split.slash == std::string::npos) return {};
  split.path.resize(split.slash);
  return split.path;
}

std::string PathUtil::RemoveFileExtension(std::string_view name) {
  // The search covers folder names too: "dir.d/file" gives "dir".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(0, dot));
}

}  // namespace Kestrune::Utilities
