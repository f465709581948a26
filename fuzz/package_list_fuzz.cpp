// Package lists ("Package.json") from outside: parsed or refused; a parsed list's maps and
// digest work, its packages have safe names, and it writes back to a list of the same
// packages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/io/json.h"
#include "engine/io/safe_name.h"
#include "engine/log/engine_log.h"
#include "patch/package_list.h"
#include "patch/tools/package_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    vorta::EngineLog::SetConsoleEcho(false);
    return true;
  }();
  (void)quiet;
  using AssetSystem::PackageList;
  std::optional<PackageList> list =
      PackageList::FromJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!list) return 0;
  for (const auto& package : list->Packages) {
    if (!package || !vorta::io::IsSafeRelativeName(package->FileName)) std::abort();
  }
  if (list->Dictionary().size() > list->Packages.size()) std::abort();
  (void)list->BuildBundleNameDictionary();
  (void)list->IsBasePackage();
  const std::optional<std::string> digest = list->GetMD5();
  if (digest && digest->size() != 24) std::abort();

  vorta::io::OrderedJson json;
  artifact::patch_tools::to_json(json, *list);
  std::optional<PackageList> back = PackageList::FromJson(json.dump());
  if (!back || back->Packages.size() != list->Packages.size()) std::abort();
  if (back->IsBasePackage() != list->IsBasePackage() || back->GetMD5() != digest) std::abort();
  return 0;
}
