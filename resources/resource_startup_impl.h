#pragma once
// The resource start-up surface the entry object and the Lua host call (app/resource_startup.h),
// carried out by RMS and KRResource.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/resource_startup.h"

namespace artifact::resources {

class ResourceStartupImpl : public ResourceStartup {
 public:
  void OnStart() override;
  void Initialize() override;
  bool initialized() const override;
  bool EnableUpdateData() const override;
  int32_t AssetBundleNum() const override;
  // RMSGlobal.LoadResourcePath.
  vorta::Enumerator LoadResourcePath(bool setResourcesVersionPath) override;
  // The front's InitializeData, waited on until Done; logs and ends before any list check.
  vorta::Enumerator InitializeBundleData(bool gameDataOnly) override;
  vorta::Enumerator UpdateLuaScripts(DoneHandler onDone, FailedHandler onFailed) override;
  // RMS.LoadScene; mode 1 is additive, anything else single.
  vorta::Enumerator LoadScene(std::string name, bool autoLoadScene, int32_t recordListID,
                              int32_t mode, std::function<void(bool)> endCallback) override;
};

// Installs ResourceStartupImpl as the current resource start-up.
void InstallResourceStartup();

}  // namespace artifact::resources
