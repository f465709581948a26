// Bundle files from outside: parse them, then load every asset and sub-object, which decodes
// every payload (images, JSON, audio, templates through the component registry, timelines
// through the timeline kind registry with the app's kinds, animator controllers).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_components.h"
#include "engine/assets/asset.h"
#include "engine/assets/bundle.h"
#include "engine/assets/object_template.h"
#include "engine/assets/scene_loading.h"
#include "engine/assets/timeline_asset.h"
#include "engine/log/engine_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorta;
  static const bool quiet = [] {
    EngineLog::SetConsoleEcho(false);
    RegisterAppTimelineKinds(TimelineKindRegistry::Global());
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
