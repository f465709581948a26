#include "resources/resource_startup_impl.h"

#include <utility>

#include "resources/kr_resource.h"
#include "resources/rms.h"

namespace artifact::resources {

void ResourceStartupImpl::OnStart() { RMS::OnStart(); }
void ResourceStartupImpl::Initialize() { KRResource::Initialize(); }
bool ResourceStartupImpl::initialized() const { return KRResource::initialized; }
bool ResourceStartupImpl::EnableUpdateData() const { return KRResource::EnableUpdateData(); }
int32_t ResourceStartupImpl::AssetBundleNum() const { return KRResource::AssetBundleNum(); }

vorta::Enumerator ResourceStartupImpl::UpdateLuaScripts(DoneHandler onDone,
                                                        FailedHandler onFailed) {
  return KRResource::UpdateLuaScripts(std::move(onDone), std::move(onFailed));
}

void InstallResourceStartup() { ResourceStartup::Install(std::make_unique<ResourceStartupImpl>()); }

}  // namespace artifact::resources
