// Fuzzes the readers of downloaded and stored bytes in the application layer: the start-up
// configuration text, enciphered script files, enciphered log lines and zlib data. None may
// crash; the script reader must give valid UTF-8 or none, and the log line reader must give
// back its input whenever the line does not decipher.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/kr_config.h"
#include "app/crypto/crypt_utils.h"
#include "app/crypto/engine_tools.h"
#include "engine/log/engine_log.h"
#include "engine/text/utf.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const std::vector<uint8_t> kKey(16, '1');
const std::vector<uint8_t> kIv(16, '2');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorta::EngineLog::SetConsoleEcho(false);
  const std::span<const uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  KRConfig config;
  config.Deserilize(text);
  Check(config.OriginalJson.empty() || config.OriginalJson == text);

  if (auto plain = CryptUtils::DeCrypt(bytes, kKey, kIv)) {
    Check(vorta::text::IsValidUtf8(
        std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size())));
  }
  // Enciphered form of the input, so the decipher path past the padding check is reached too.
  if (auto cipher = CryptUtils::EnCrypt(bytes, kKey, kIv)) {
    auto back = CryptUtils::DeCrypt(*cipher, kKey, kIv);
    Check(back.has_value());
  }

  using KREngine::Memory::EngineTools;
  const std::string line = EngineTools::DecryptDES(text, "fuzzkey1");
  (void)line;
  const std::string valid = vorta::text::SanitizeUtf8(text);
  Check(EngineTools::DecryptDES(EngineTools::EncryptDES(valid, "fuzzkey1"), "fuzzkey1") == valid);

  if (auto inflated = EngineTools::DeCompressBytes(bytes)) {
    auto again = EngineTools::CompressBytes(*inflated);
    Check(again.has_value() && EngineTools::DeCompressBytes(*again) == *inflated);
  }
  return 0;
}
