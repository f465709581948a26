// The version map and the store link list come from the content server: no input may crash
// their readers, and no data version folder they accept may leave its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/io/safe_name.h"
#include "engine/log/engine_log.h"
#include "resources/version_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    vorta::EngineLog::SetConsoleEcho(false);
    return true;
  }();
  (void)init;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto map = artifact::resources::ParseVersionMap(text)) {
    for (const auto& [exe, folder] : *map) {
      if (!vorta::io::IsPlainFileName(folder)) std::abort();
    }
  }
  if (auto link = artifact::resources::FindStoreLink(text, "TW")) {
    (void)artifact::resources::IsOpenableStoreLink(*link);
  }
  return 0;
}
