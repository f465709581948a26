#pragma once
// AssetSystem::Impl: the default implementations the hub binds into its slots. None keeps
// shared state, so any thread may call them.
//
// Paths use "/" only (the platform has no other separator and no volume letter): a part is
// rooted exactly when it begins with "/", and a rooted part replaces what comes before it.
// Names from outside are checked with vorta::io::IsSafeRelativeName where they are parsed, so
// none reaches a join rooted.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tasks/enumerator.h"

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

  // Bytes of the CRC-lite area: the 504 hashed bytes and the 8 length bytes.
  static constexpr int32_t LITE_CRC_HEAD_SIZE = 512;
  // CRC-lite of a file (bundles/file_digests.h), 0 to 4294967295. A file that cannot be opened
  // raises vorta::IoError.
  static int64_t GetFileCRCLite(const std::string& filePath);
  // CRC-32 and length of a whole file across frames, read with the caller's buffer, which must
  // outlive the task; callback(crc, length) at the end. Open and read errors raise from the
  // step that meets them.
  static vorta::Enumerator GetFileCRCAsync(const std::string& filePath, std::span<uint8_t> buffer,
                                           std::function<void(int64_t, int64_t)> callback);

  // The wrapping cipher: DES-CBC with PKCS#7 padding under ProjectSetting's PROJECT_ENCRYPT_KEY
  // and PROJECT_ENCRYPT_IV (8 ASCII digits each). It keeps the format of existing wrapped
  // files; it protects nothing. A length that is not a whole number of blocks or bad padding
  // raises artifact::crypto::CryptographicError.
  static std::vector<uint8_t> DEScrypt(std::span<const uint8_t> data);
  static std::vector<uint8_t> DESdecrypt(std::span<const uint8_t> encrypt);
};

}  // namespace AssetSystem
