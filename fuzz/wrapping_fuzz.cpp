// Wrapped files from outside through the hub's unwrapping, under fixed test keys and a 1 MiB
// bound on decompressed output: the bytes as a wrapped binary and as a wrapped text (as they
// are and Base64-encoded), in all four switch combinations. Text that is not Base64 and data
// that does not decipher raise their documented errors; anything else must come back, no
// larger than the bound or the input, and what the hub wraps must unwrap to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/crypto/cipher.h"
#include "bundles/decompress_limit.h"
#include "bundles/settings.h"
#include "engine/log/engine_log.h"
#include "engine/text/utf.h"
#include "engine/types/errors.h"

namespace {

using AssetSystem::Settings;
namespace crypto = artifact::crypto;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const std::vector<uint8_t> kKey = {0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce};
const std::vector<uint8_t> kIv = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr int64_t kLimit = int64_t{1} << 20;

void Setup() {
  vorta::EngineLog::SetConsoleEcho(false);
  Settings::EncryptFunction = [](std::span<const uint8_t> in) {
    return crypto::CbcEncrypt(crypto::BlockCipher::Des, kKey, kIv, in);
  };
  Settings::DecryptFunction = [](std::span<const uint8_t> in) {
    return crypto::CbcDecrypt(crypto::BlockCipher::Des, kKey, kIv, in);
  };
  artifact::bundles::SetDecompressedSizeLimit(kLimit);
}

void UnwrapText(std::string_view text, bool encrypted, bool compressed) {
  try {
    const std::string out = Settings::FileToText(text, encrypted, compressed);
    Check(out.size() <= std::max<size_t>(3 * kLimit, 3 * text.size()));
  } catch (const vorta::ArgumentError&) {
  } catch (const crypto::CryptographicError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  const std::span<const uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string base64 = crypto::Base64Encode(bytes);

  for (const bool encrypted : {true, false}) {
    for (const bool compressed : {true, false}) {
      try {
        const std::vector<uint8_t> out = Settings::FileToBinary(bytes, encrypted, compressed);
        Check(out.size() <= std::max<size_t>(kLimit, size));
      } catch (const crypto::CryptographicError&) {
      }
      UnwrapText(text, encrypted, compressed);
      UnwrapText(base64, encrypted, compressed);

      if (size <= static_cast<size_t>(kLimit)) {
        const std::vector<uint8_t> wrapped = Settings::BinaryToFile(bytes, encrypted, compressed);
        const std::vector<uint8_t> back = Settings::FileToBinary(wrapped, encrypted, compressed);
        Check(std::equal(back.begin(), back.end(), bytes.begin(), bytes.end()));
        const std::string plain = vorta::text::SanitizeUtf8(text);
        const std::string stored = Settings::TextToFile(plain, encrypted, compressed);
        Check(Settings::FileToText(stored, encrypted, compressed) == plain);
      }
    }
  }
  return 0;
}
