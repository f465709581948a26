// Package version blocks from outside, under fixed test keys: the bytes as a stored block, and
// (so the prefix parser sees arbitrary plain bytes too) as a plain block enciphered first. Any
// text read back is valid UTF-8 and, when it fits, writes and reads back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/crypto/cipher.h"
#include "bundles/version_block.h"
#include "engine/log/engine_log.h"
#include "engine/text/utf.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const std::vector<uint8_t> kKey = {0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce};
const std::vector<uint8_t> kIv = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

void CheckText(const artifact::bundles::VersionBlock& block,
               const std::optional<std::string>& text) {
  if (!text) return;
  Check(vorta::text::IsValidUtf8(*text));
  if (text->size() < artifact::bundles::VersionBlock::kTextArea) {
    Check(block.Decode(block.Encode(*text)) == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    vorta::EngineLog::SetConsoleEcho(false);
    return true;
  }();
  (void)quiet;
  static const artifact::bundles::VersionBlock block(kKey, kIv);
  const std::span<const uint8_t> bytes(data, size);

  vorta::MemoryStream stream(bytes);
  const std::optional<std::string> read = block.Read(stream);
  Check(size >= artifact::bundles::VersionBlock::kSize || !read);
  CheckText(block, read);

  std::vector<uint8_t> plain(artifact::bundles::VersionBlock::kSize, 0);
  std::copy(bytes.begin(), bytes.begin() + std::min(size, plain.size()), plain.begin());
  const auto stored = artifact::crypto::CbcEncrypt(artifact::crypto::BlockCipher::Des, kKey, kIv,
                                                   plain, artifact::crypto::Padding::None);
  CheckText(block, block.Decode(stored));
  return 0;
}
