/*
 * Joins path parts as plain text and passes file checksums and DES wrapping on to the helpers that
 * do the work. CombineWithHashFolder builds a result itself only when it inserts a sub-folder, and
 * leaves the ordinary join to CombineNoChecks. Both cipher calls take the same key and IV, so what
 * one writes the other can read back.
 */
#include "bundles/impl.h"

#include <utility>

#include "app/config/project_setting.h"
#include "app/crypto/cipher.h"
#include "bundles/file_digests.h"
#include "engine/text/utf.h"

namespace AssetSystem {
namespace {

constexpr char kSeparator = '/';

bool EndsWithSeparator(std::string_view path) { return !path.empty() && path.back() == kSeparator; }

namespace crypto = artifact::crypto;

// A span owns nothing, so the setting's text must outlive each cipher call that reads it.
std::span<const uint8_t> KeyBytes() { return crypto::AsBytes(ProjectSetting::PROJECT_ENCRYPT_KEY); }
std::span<const uint8_t> IvBytes() { return crypto::AsBytes(ProjectSetting::PROJECT_ENCRYPT_IV); }

}  // namespace

bool Impl::IsPathRooted(std::string_view path) {
  return !path.empty() && path.front() == kSeparator;
}

std::string Impl::CombineNoChecks(std::string_view path1, std::string_view path2) {
  if (path2.empty()) return std::string(path1);
  if (path1.empty() || IsPathRooted(path2)) return std::string(path2);
  std::string joined;
  joined.reserve(path1.size() + 1 + path2.size());
  joined.append(path1);
  if (!EndsWithSeparator(path1)) joined.push_back(kSeparator);
  joined.append(path2);
  return joined;
}

std::string Impl::CombineWithHashFolder(std::string_view path1, std::string_view path2,
                                        int32_t count, std::string& sb) {
  if (path2.empty()) return std::string(path1);
  if (IsPathRooted(path2) || (count <= 0 && path1.empty())) return std::string(path2);
  // The test for count > 0 comes first, because a negative count cast to size_t would become huge.
  // A name of exactly count characters gets no folder: "ab" with 2 gives root/ab.
  if (count > 0 && static_cast<size_t>(count) < vorta::text::Utf16Length(path2)) {
    // Counted in characters (UTF-16 units), so a multi-byte name is never cut inside one.
    std::optional<std::string> prefix =
        vorta::text::Utf16Substring(path2, 0, static_cast<size_t>(count));
    // A folder name must be a single path part: "a/bcd" with 2 has the prefix "a/", so it is
    // joined plainly as root/a/bcd.
    if (prefix && prefix->find(kSeparator) == std::string::npos) {
      // The caller may reuse the scratch text, so what an earlier call left is dropped first.
      sb.clear();
      if (!path1.empty()) {
        sb.append(path1);
        if (!EndsWithSeparator(path1)) sb.push_back(kSeparator);
      }
      sb.append(*prefix);
      sb.push_back(kSeparator);
      sb.append(path2);
      return sb;
    }
  }
  return CombineNoChecks(path1, path2);
}

int64_t Impl::GetFileCRCLite(const std::string& filePath) {
  return artifact::bundles::FileCrcLite(filePath);
}

vorta::Enumerator Impl::GetFileCRCAsync(const std::string& filePath, std::span<uint8_t> buffer,
                                        std::function<void(int64_t, int64_t)> callback) {
  return artifact::bundles::FileCrcTask(filePath, buffer, std::move(callback));
}

std::vector<uint8_t> Impl::DEScrypt(std::span<const uint8_t> data) {
  // Padding is added even to whole blocks: 13 bytes become 16, and 16 become 24.
  return crypto::CbcEncrypt(crypto::BlockCipher::Des, KeyBytes(), IvBytes(), data);
}

std::vector<uint8_t> Impl::DESdecrypt(std::span<const uint8_t> encrypt) {
  return crypto::CbcDecrypt(crypto::BlockCipher::Des, KeyBytes(), IvBytes(), encrypt);
}

}  // namespace AssetSystem
