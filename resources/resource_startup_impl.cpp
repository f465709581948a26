#include "resources/resource_startup_impl.h"

#include <utility>

#include "resources/kr_resource.h"
#include "resources/rms.h"

void KRResourceStartup::OnStart() { RMS::OnStart(); }
void KRResourceStartup::Initialize() { KRResource::Initialize(); }
bool KRResourceStartup::initialized() const { return KRResource::initialized; }
bool KRResourceStartup::EnableUpdateData() const { return KRResource::EnableUpdateData(); }
int32_t KRResourceStartup::AssetBundleNum() const { return KRResource::AssetBundleNum(); }

vorta::Enumerator KRResourceStartup::UpdateLuaScripts(DoneHandler onDone, FailedHandler onFailed) {
  return KRResource::UpdateLuaScripts(std::move(onDone), std::move(onFailed));
}

void InstallResourceStartup() { ResourceStartup::Install(std::make_unique<KRResourceStartup>()); }
