/*
 * Exposes KRResource's initialization, version checks, configuration values and version dialog
 * widgets to Lua scripts. Static members are called on the class, whereas the widget fields belong
 * to an instance, so a script needs the component to reach them.
 */
#include "resources/lua_bind_kr_resource_startup.h"

#include <utility>

#include "app/schedulers/coroutine_mgr.h"
#include "engine/core/scene_object.h"
#include "engine/lua/binder.h"
#include "engine/ui/ui_widgets.h"
#include "resources/kr_resource.h"
#include "resources/lua_callback.h"

namespace artifact::resources {
namespace {

using vorta::lua::Access;
using vorta::lua::LuaFunction;

// CheckVersion without a function passes an empty callback. DownloadConfigTxt returns a task in
// the host, so the binding starts it on CoroutineMgr at once and the script gets nothing to wait
// on. The initialized property has no setter, so scripts can only read it.
void BindKRResourceStartup(vorta::lua::LuaState& state) {
  using K = KRResource;
  vorta::lua::ClassBinder<KRResource>(state, "KRResource")
      .Static("Initialize", &K::Initialize)
      .StaticProperty("initialized", [] { return K::initialized; })
      .Static(
          "CheckVersion", [] { K::CheckVersion({}); },
          [](LuaFunction callback) {
            K::CheckVersion(LuaCallback(std::move(callback), "KRResource.CheckVersion"));
          })
      .Static("DownloadConfigTxt", [] { CoroutineMgr::StartCoroutineEx(K::DownloadConfigTxt()); })
      .Static("IsGameVersionError", &K::IsGameVersionError)
      .Static("IsResourceVersionError", &K::IsResourceVersionError)
      .StaticProperty("EnableUpdateData", &K::EnableUpdateData)
      .StaticProperty("AssetBundleNum", &K::AssetBundleNum)
      .StaticField("loadFileCount", &K::loadFileCount)
      .StaticField("loadFiles", &K::loadFiles)
      .Field("uiKRResource", &K::uiKRResource)
      .Field("text_Title", &K::text_Title)
      .Field("text_Content", &K::text_Content)
      .Field("event_Check", &K::event_Check)
      .Field("text_Button", &K::text_Button)
      .Field("text_ExtraCheck", &K::text_ExtraCheck)
      .Field("image_False", &K::image_False)
      .Field("image_Cancel", &K::image_Cancel);
}

}  // namespace

// Registers the binding function for later use with a Lua state; nothing of KRResource is started
// here.
void RegisterKRResourceStartupBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("KRResource start-up", &BindKRResourceStartup);
}

}  // namespace artifact::resources
