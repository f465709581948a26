/*
 * Wires the client together before its first frame and describes the outcome afterwards. Options
 * go to the platform, types, components and Lua bindings go into process-wide registries, and the
 * first scene is then filled with the objects that run the game. Services belong before the scene,
 * since the components created there expect them. The closing summary is taken from static state
 * of the entry object.
 */
#include "client/startup.h"

#include <filesystem>

#include "app/app_components.h"
#include "app/entry/artifact.h"
#include "app/lua_bindings.h"
#include "app/lua_host/lua.h"
#include "bundles/asset_bundle_system_register.h"
#include "bundles/bundle_record_view.h"
#include "bundles/bundles_types.h"
#include "client/options.h"
#include "client/quit_signals.h"
#include "engine/core/component_registry.h"
#include "engine/core/platform.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/device/android_display.h"
#include "engine/gui/log_viewer.h"
#include "engine/log/engine_log.h"
#include "engine/pathfinding/seeker.h"
#include "engine/types/engine_types.h"
#include "engine/types/lua_bind_types.h"
#include "engine/types/type_registry.h"
#include "engine/ui/ui_components.h"
#include "net/lua_bindings.h"
#include "resources/lua_bindings.h"
#include "resources/resource_startup_impl.h"
#include "resources/rms_global.h"

namespace client {

// Passes on each setting even when it is empty or false, so a later call replaces what an earlier
// one set: batch mode is switched off again by options without it.
void ApplyPlatformOptions(const Options& options) {
  vorta::Platform::SetPersistentDataFolder(options.persistent);
  vorta::Platform::SetShippedDataFolder(options.shipped);
  vorta::Platform::SetAppDataFolder(options.data);
  vorta::Platform::SetBatchMode(options.batch);
  vorta::EngineLog::SetConsoleEcho(options.debug);
}

void InstallServices(const std::string& contentRoot) {
  // Keeps a second call from registering everything twice. It is a plain flag without a lock, so
  // calls belong on one thread.
  static bool bound = false;
  if (!bound) {
    bound = true;
    // The engine's types first: the folders' own types may use them.
    vorta::RegisterEngineTypes(vorta::TypeRegistry::Global());
    RegisterBundlesTypes(vorta::TypeRegistry::Global());
    RegisterBundlesSerializerEvents(artifact::serializer::RegisterEventList::Global());
    RegisterAppBindings(Lua::Bindings());
    artifact::resources::RegisterResourcesBindings(Lua::Bindings());
    vorta::RegisterUiComponents(vorta::ComponentRegistry::Global());
    vorta::RegisterPathfindingComponents(vorta::ComponentRegistry::Global());
    RegisterAppComponents(vorta::ComponentRegistry::Global());
    RegisterBundlesComponents(vorta::ComponentRegistry::Global());
    RegisterNetBindings(Lua::Bindings());
    vorta::RegisterTypesLuaHook(vorta::TypeRegistry::Global());
  }
  // Outside the guard, so this runs on each call and a later call can still change the content
  // root.
  artifact::resources::InstallResourceStartup();
  RMSGlobal::SetContentRoot(contentRoot);
}

void BuildFirstScene(vorta::Scene& scene, bool logViewer) {
  if (logViewer) scene.CreateObject("LogViewer")->CreateComponent<vorta::LogViewer>();
  scene.CreateObject("Artifact")->CreateComponent<Artifact>();
  scene.CreateObject("Lua")->CreateComponent<Lua>();
  scene.CreateObject("QuitOnSignal")->CreateComponent<QuitOnSignal>();
  scene.CreateObject("UiThreadPump")->CreateComponent<vorta::android::UiThreadPump>();
}

// Reads only static members of Artifact, so no live entry object is needed.
std::string Summary(int64_t frames) {
  return "frames " + std::to_string(frames) + ", state " +
         std::string(Artifact::EStateName(Artifact::state)) + ", start-up error: " +
         (Artifact::startupError.empty() ? std::string("none") : Artifact::startupError);
}

std::string ContentRootFromOption(const std::string& option) {
  // An empty option must stay empty: made absolute, it would no longer select the built-in root.
  if (option.empty() || option.find("://") != std::string::npos) return option;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(option, ec);
  // Normalising works on the text alone, so the folder need not exist and links are kept:
  // "some/./folder" becomes the current folder plus "/some/folder". If no absolute path can be
  // formed, the option is returned unchanged.
  return ec ? option : absolute.lexically_normal().generic_string();
}

}  // namespace client
