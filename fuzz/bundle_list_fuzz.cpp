// Bundle lists ("Manifest.bytes") and list digest files ("ManifestCache.json") from outside,
// through the readers the client uses (GImpl::FromJson). Whatever is read must hold only entries
// with safe file names, write back to a text that reads to the same text again, and give the
// same digest in one piece and in chunks of 4096 and of 3 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "bundles/asset_bundle_list.h"
#include "bundles/file_cache_info.h"
#include "bundles/gimpl.h"
#include "engine/io/safe_name.h"
#include "engine/log/engine_log.h"

namespace {

using AssetBundleSystem::AssetBundleList;
using AssetBundleSystem::FileCacheInfo;
using AssetSystem::GImpl;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Setup() {
  vorta::EngineLog::SetConsoleEcho(false);
  // Local dates write with the machine's offset; one zone keeps the rewrite stable.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

template <class T>
void RoundTrips(const T& value) {
  const std::optional<std::string> text = GImpl::ToJson(value, {}, true);
  Check(text.has_value());
  const std::optional<T> again = GImpl::FromJson<T>(*text);
  Check(again.has_value());
  Check(GImpl::ToJson(*again, {}, true) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<AssetBundleList> list = GImpl::FromJson<AssetBundleList>(text)) {
    if (list->Bundles()) {
      for (const auto& entry : *list->Bundles()) {
        Check(entry != nullptr);
        Check(entry->FileName() && vorta::io::IsSafeRelativeName(*entry->FileName()));
      }
    }
    RoundTrips(*list);
    const std::string digest = FileCacheInfo::GetMD5(*list);
    Check(digest.size() == 24);
    Check(FileCacheInfo::GetMD5LowMemory(*list, 4096) == digest);
    Check(FileCacheInfo::GetMD5LowMemory(*list, 3) == digest);
  }
  if (const std::optional<FileCacheInfo> info = GImpl::FromJson<FileCacheInfo>(text)) {
    RoundTrips(*info);
  }
  return 0;
}
