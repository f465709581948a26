#pragma once
// ResourceStartup: what the entry object and the Lua host use of resource management, which
// lives in a higher layer. resources/ implements it; the client installs that implementation
// once at start (tests install fakes). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/tasks/enumerator.h"

namespace artifact {

class ResourceStartup {
 public:
  using DoneHandler = std::function<void()>;
  using FailedHandler = std::function<void(const std::string& reason)>;

  virtual ~ResourceStartup() = default;

  // The installed implementation, or null.
  static ResourceStartup* Current() { return InstalledSlot().get(); }
  // Replaces the installed implementation; null uninstalls it.
  static void Install(std::unique_ptr<ResourceStartup> startup) {
    InstalledSlot() = std::move(startup);
  }

  // Creates the bundle loader, monitor and downloader and starts the download listener.
  virtual void OnStart() = 0;
  // Starts the version check and the configuration download; returns at once.
  virtual void Initialize() = 0;
  // True once the task Initialize started has ended, whatever its outcome.
  virtual bool initialized() const = 0;
  // The start-up configuration's values.
  virtual bool EnableUpdateData() const = 0;
  virtual int32_t AssetBundleNum() const = 0;
  // The script update as a frame task body: brings the persistent scripts up to the server's
  // list, then calls onDone once. When it gives up it calls onFailed with the reason instead.
  virtual vorta::Enumerator UpdateLuaScripts(DoneHandler onDone, FailedHandler onFailed) = 0;

  // The steps of the bundle start-up component (SceneLoadScript), as frame task bodies. An
  // implementation without bundles leaves them as they are here: each ends at once.
  // The version check: picks the data version for the application version.
  virtual vorta::Enumerator LoadResourcePath(bool setResourcesVersionPath);
  // Loads the bundle list and prepares the bundle loader.
  virtual vorta::Enumerator InitializeBundleData(bool gameDataOnly);
  // Loads the named scene entry from its bundle in the given mode (1: additive), then calls
  // endCallback(true when nothing was loaded) when given.
  virtual vorta::Enumerator LoadScene(std::string name, bool autoLoadScene, int32_t recordListID,
                                      int32_t mode, std::function<void(bool)> endCallback);

 private:
  static vorta::Enumerator EndsAtOnce() { co_return; }
  static std::unique_ptr<ResourceStartup>& InstalledSlot() {
    static std::unique_ptr<ResourceStartup> installed;
    return installed;
  }
};

inline vorta::Enumerator ResourceStartup::LoadResourcePath(bool) { return EndsAtOnce(); }
inline vorta::Enumerator ResourceStartup::InitializeBundleData(bool) { return EndsAtOnce(); }
inline vorta::Enumerator ResourceStartup::LoadScene(std::string, bool, int32_t, int32_t,
                                                    std::function<void(bool)>) {
  return EndsAtOnce();
}

}  // namespace artifact
