/*
 * Lets Lua scripts start the bundle update steps, follow them and reach the RMS functions behind
 * them. The starters on KRResource only launch tasks, so a script polls the completion flags on
 * the component to learn when a step has ended. The RMS members give finer control, such as list
 * digests, unpacking and cancelling.
 */
#include "resources/lua_bind_kr_resource_update.h"

#include <cstdint>
#include <optional>
#include <string>

#include "engine/lua/binder.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/value.h"
#include "resources/kr_resource.h"
#include "resources/rms.h"

namespace artifact::resources {
namespace {

using vorta::lua::Access;
using vorta::lua::LuaFunction;
using vorta::lua::Value;

// Keeps an absent value apart from an empty one: no value becomes nil, while an empty string stays
// a string.
Value TextOrNil(const std::optional<std::string>& text) {
  if (!text) return Value();
  return Value(*text);
}

// The progress flags are read-only, since the tasks own them and a script's write could fake the
// end of a step. DownloadAndReloadCompleted stays false after a failed update, so a script that
// waits for it alone would wait on; it should watch the error state as well. DownloadAndLoadAssets
// needs two lambdas because a function pointer does not carry the default argument. FirstDownload
// is read through an instance but ignores it, as the value is static.
void BindKRResourceUpdate(vorta::lua::LuaState& state) {
  using K = KRResource;
  vorta::lua::ClassBinder<KRResource>(state, "KRResource")
      .Static("CheckManifest", [] { K::CheckManifest(); })
      .Static("CheckDownloadSize",
              [](uint16_t small, uint16_t big) { K::CheckDownloadSize(small, big); })
      .Static(
          "DownloadAndLoadAssets", [] { K::DownloadAndLoadAssets(); },
          [](uint16_t catalog) { K::DownloadAndLoadAssets(catalog); })
      .Property(
          "FirstDownload", [](K&) { return K::FirstDownload(); },
          [](K&, bool value) { K::SetFirstDownload(value); })
      .Field("FirstLoad", &K::FirstLoad, Access::ReadOnly)
      .Field("CheckManifestCompleted", &K::CheckManifestCompleted, Access::ReadOnly)
      .Field("CheckDownloadSizeCompleted", &K::CheckDownloadSizeCompleted, Access::ReadOnly)
      .Field("DownloadAndReloadCompleted", &K::DownloadAndReloadCompleted, Access::ReadOnly)
      .Field("DownloadCompleted", &K::DownloadCompleted, Access::ReadOnly)
      .Field("DownloadProcessRunning", &K::DownloadProcessRunning, Access::ReadOnly)
      .Field("DownloadCheckFinished", &K::DownloadCheckFinished, Access::ReadOnly)
      .Field("NeedDownload", &K::NeedDownload, Access::ReadOnly)
      .Field("DownloadError", &K::DownloadError, Access::ReadOnly)
      .Field("DownloadCoroutine", &K::DownloadCoroutine);
}

// The digest and version getters go through TextOrNil because their host results are optional.
// Properties bound with one function, such as IsReloading and CancelDownload, can only be read;
// those with two also accept writes. OnDisplayDownloadInfo takes a Lua function for the call's
// shape and passes an empty handler to the host.
void BindRMSUpdate(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<RMS>(state, "RMS")
      .Static("MovePatchFile", &RMS::MovePatchFile)
      .Static("GetLocalDataVersion", [] { return TextOrNil(RMS::GetLocalDataVersion()); })
      .Static("GetLocalListMD5", [] { return TextOrNil(RMS::GetLocalListMD5()); })
      .Static("GetRemoteListMD5", [] { return TextOrNil(RMS::GetRemoteListMD5()); })
      .Static("SetNormalUnpackSpeed", &RMS::SetNormalUnpackSpeed)
      .Static("StartUnpack", &RMS::StartUnpack)
      .StaticProperty("ServerVersionError", &RMS::ServerVersionError)
      .Static("CloseUnpackTool", &RMS::CloseUnpackTool)
      .StaticProperty("IsReloading", &RMS::IsReloading)
      .Static("ResetLoaded", &RMS::ResetLoaded)
      .Static("DeleteManifest", &RMS::DeleteManifest)
      .StaticProperty("ListOnDownloading", &RMS::ListOnDownloading)
      .StaticProperty("CancelDownloadChecked", &RMS::CancelDownloadChecked,
                      &RMS::SetCancelDownloadChecked)
      .StaticProperty("CancelDownload", &RMS::CancelDownload)
      .StaticProperty("AutoSaveManifest", &RMS::AutoSaveManifest, &RMS::SetAutoSaveManifest)
      .StaticProperty("LoadLocalData", &RMS::LoadLocalData, &RMS::SetLoadLocalData)
      .Static("GetAssetBundleCatalogs", &RMS::GetAssetBundleCatalogs)
      .Static("GetVerifyFilesCount", &RMS::GetVerifyFilesCount)
      .Static("OnDisplayDownloadInfo", [](LuaFunction) { RMS::OnDisplayDownloadInfo({}); })
      .StaticProperty("NeedRestartGame", [] { return RMS::NeedRestartGame; });
  vorta::lua::BindEnum(state, "RMS.InfoType", {{"Message", 0}, {"Title", 1}});
}

}  // namespace

// The entry names differ from those of the other KRResource and RMS bindings, although the classes
// they fill are the same.
void RegisterKRResourceUpdateBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("KRResource bundle update", &BindKRResourceUpdate);
  registry.Add("RMS bundle update", &BindRMSUpdate);
}

}  // namespace artifact::resources
