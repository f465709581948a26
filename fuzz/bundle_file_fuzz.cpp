// Bundle files from outside: parse them, then load every asset and sub-object, which decodes
// every payload (images, JSON, audio, templates through the component registry).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/bundle.h"
#include "engine/assets/object_template.h"
#include "engine/assets/scene_loading.h"
#include "engine/log/engine_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorta;
  static const bool quiet = [] {
    EngineLog::SetConsoleEcho(false);
    return true;
  }();
  (void)quiet;
  std::string error;
  Bundle* bundle = Bundle::OpenMemory(std::vector<uint8_t>(data, data + size), &error);
  if (bundle) {
    for (const std::string& path : bundle->AssetPaths()) {
      bundle->LoadWithSubObjects(path, LoadType::Of<Object>());
    }
    SceneLoading::Resolve("town");
    bundle->Close(true);
  }
  DestroyTemplates();
  AssetStore::DestroyAll();
  return 0;
}
