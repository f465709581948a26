#pragma once
// The resource start-up surface the entry object and the Lua host call (app/resource_startup.h),
// carried out by RMS and KRResource.
#include <memory>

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
};

// Installs ResourceStartupImpl as the current resource start-up.
void InstallResourceStartup();

}  // namespace artifact::resources
