// The version check of RMSGlobal.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/config/project_setting.h"
#include "app/debug_log/d.h"
#include "engine/log/engine_log.h"
#include "resources/rms.h"
#include "resources/rms_global.h"
#include "resources/version_map.h"

namespace {

// Runs the version check as a coroutine: it downloads the version map, looks up this bundle's
// version and, on request, stores the data version found there. The download callback fills a
// shared TextResult, which the coroutine reads once it resumes after the yielded request. Each
// handled failure calls one of the RMS error handlers.
struct TextResult {
  bool ok = false;
  std::string text;
};

}  // namespace

vorta::Enumerator RMSGlobal::LoadResourcePath(bool setResourcesVersionPath) {
  RMS::versionState = EVersionState::Normal;
  std::string root;
  try {
    root = HTTP_PATH();
  } catch (const std::out_of_range&) {
    RMS::FTPCheckError();
    co_return;
  }
  D::Log(root);

  // The callback and the coroutine share ownership, so a callback that runs after the coroutine is
  // destroyed still writes to live memory.
  auto result = std::make_shared<TextResult>();
  TextCompleted completed = [result](bool ok, std::string text) {
    result->ok = ok;
    result->text = std::move(text);
  };
  vorta::Enumerator get =
      HttpGET(root + std::string(RESOURCES_PATH_FILENAME), std::move(completed), true, true);
  co_yield std::move(get);
  if (!result->ok || result->text.empty()) {
    RMS::FTPCheckError();
    co_return;
  }

  const std::optional<std::map<std::string, std::string>> map =
      artifact::resources::ParseVersionMap(result->text);
  if (!map) {
    vorta::EngineLog::Error("LoadResourcePath: the version map is not a list of versions");
    RMS::FTPCheckError();
    co_return;
  }
  auto entry = map->find(ProjectSetting::BundleVersion());
  if (entry == map->end()) {
    RMS::GameVersionError();
    co_return;
  }
  if (!setResourcesVersionPath) co_return;

  const std::string& dataVersion = entry->second;
  // For an entry of "12" the path becomes "12/". An empty RESOURCES_VERSION then takes "12", while
  // a held "11" is kept and reported as a mismatch.
  RESOURCES_VERSION_PATH = dataVersion + "/";
  if (RESOURCES_VERSION.empty()) {
    RESOURCES_VERSION = dataVersion;
  } else if (RESOURCES_VERSION != dataVersion) {
    RMS::ResourceVersionError();
  }
}
