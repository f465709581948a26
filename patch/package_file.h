#pragma once
// The package file: many bundle files back to back behind one header.
//
// Layout, all integers little-endian:
//   0   64 bytes  the version block (bundles/version_block.h), text "PACKAGE_VERSION:1.0"
//   64  int64     D: absolute offset of the first entry's bytes
//   72  int32     N: the entry count, the number of names in the package's Bundles
//   76  N headers, in entry order: the entry name (the bundle's FileName without ".vorta3d")
//       as a 7-bit length-prefixed UTF-8 text, then its size as an int64
//   D   the entries' bytes, back to back, in header order
// Entry i starts at D + the sizes of entries 0 to i - 1. Bytes between the last header and D
// are ignored.
//
// Reading refuses, with an error line naming the package, what would make it read outside
// the file or allocate without bound: D below 76 or beyond the file, headers running past D,
// N below 0 or above MAX_PACKAGE_FILE_COUNT, a name longer than 1,024 bytes or than what is
// left, a negative size, entries running past the end of the file, an entry name that is not
// a safe relative name, and a version block that is not the package version. The caller
// reports a refused package as UnpackFailed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/stream.h"
#include "patch/download_util.h"

namespace artifact::patch {

inline constexpr int64_t kPackageHeaderStart = 76;
inline constexpr int32_t kMaxPackageEntryName = 1024;

class PackageEntry {
 public:
  PackageEntry(std::string name, int64_t offset, int64_t size)
      : name(std::move(name)), offset(offset), size(size) {}
  std::string name;  // the bundle's file name, ".vorta3d" appended
  int64_t offset;    // absolute, in the package file
  int64_t size;
};

class PackageHeader {
 public:
  PackageHeader() = default;
  std::string version;
  int64_t dataOffset = 0;
  std::vector<PackageEntry> entries;
};

// How a read ended: the header, or a refusal (message UnpackFailed, the reason in `problem`).
class PackageRead {
 public:
  PackageRead() = default;
  std::optional<PackageHeader> header;
  eDownloadMessage message = eDownloadMessage::Unknown;
  std::string problem;
};

// Reads the header of the package at the start of `stream` (seekable). `expectedCount` >= 0
// also refuses an entry count other than it. Stream errors are refusals too.
PackageRead ReadPackageHeader(vorta::Stream& stream, std::string_view packageName,
                              int32_t expectedCount = -1);
// The same from a file; one that cannot be opened is refused.
PackageRead ReadPackageHeaderFile(const std::string& path, std::string_view packageName,
                                  int32_t expectedCount = -1);

}  // namespace artifact::patch
