#pragma once
// Building the packages of a data version from its bundle folder: the bundles of the new
// bundle list that the old list lacks or holds in another version (FileLength or MD5), in
// list order, cut into package files of at most MAX_PACKAGE_SIZE bytes (a larger bundle gets
// a package of its own) and MAX_PACKAGE_FILE_COUNT entries, named "package_000.pkg",
// "package_001.pkg", ..., and the package list "Package.json" naming them: Version and
// BuildTime of the new list, OldVersion the old list's Version (absent without an old list:
// a base package list), MD5 the new list's list digest. Entries are stored uncompressed.
//
// Nothing is written until both lists have been read and every chosen bundle's name and file
// checked; the package files are written first, the list last, each through a temporary name.
#include <string>
#include <vector>

namespace artifact::patch_tools {

class PackagesResult {
 public:
  PackagesResult() = default;
  bool ok = false;
  std::string error;                  // why building stopped
  std::vector<std::string> packages;  // file names written, in list order
};

// `oldList` empty: no old list, every bundle of the new list is packed.
PackagesResult BuildPackages(const std::string& bundleFolder, const std::string& oldList,
                             const std::string& newList, const std::string& outputFolder);

}  // namespace artifact::patch_tools
