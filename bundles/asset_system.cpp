/*
 * Passes releases on to the installed asset system and applies an action to files on disk. Release
 * logs an error when no system is installed, while ReleaseOrphan then quietly does nothing.
 */
#include "bundles/asset_system.h"

#include <filesystem>
#include <system_error>

#include "bundles/settings.h"
#include "engine/io/files.h"

namespace AssetSystem {

std::shared_ptr<IAssetBundleSystem> AssetContainer::RequireSystem() {
  std::shared_ptr<IAssetBundleSystem> system = AssetBundleSystemFactory::System();
  if (!system) Settings::LogError("AssetContainer: no asset system is installed");
  return system;
}

void AssetContainer::ReleaseOrphan(const std::string& path) {
  if (const std::shared_ptr<IAssetBundleSystem>& system = AssetBundleSystemFactory::System())
    system->Release(path);
}

vorta::Enumerator AssetContainer::Idle() { return Settings::NoAction(); }

void AssetContainer::Release() {
  if (const std::shared_ptr<IAssetBundleSystem> system = RequireSystem()) system->Release(mPath);
  // Cleared even when no system took the release, so the container doesn't keep pointing at the
  // asset.
  mRuntimeAsset = nullptr;
}

void AssetToolsRuntime::DoActionOnPathFilesOutOfVorta(const PathAction& action,
                                                      const std::string& path, bool topDirOnly) {
  // The error_code overloads don't throw on file system errors; a path that is neither directory
  // nor regular file is ignored.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::string error;
    const std::vector<std::string> files = vorta::io::ListFiles(path, "*.*", !topDirOnly, &error);
    if (!error.empty()) {
      Settings::LogError("DoActionOnPathFilesOutOfVorta: {0}", error);
      return;
    }
    for (const std::string& file : files) {
      // An action returning false ends the walk, leaving the remaining files unvisited.
      if (!action(file)) return;
    }
  } else if (std::filesystem::is_regular_file(path, ec)) {
    action(path);
  }
}

}  // namespace AssetSystem
