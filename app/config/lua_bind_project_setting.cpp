/*
 * Publishes the build constants to Lua as static properties of a class named ProjectSetting.
 * RegisterProjectSettingBindings puts the binding function into a registry under that name; the
 * function, given a Lua state, declares the properties on it one after another. Each property
 * pairs a name with a captureless lambda that reads the C++ member, so no ProjectSetting object is
 * needed and no value is held here. Enumerations cross as integers and the cipher byte spans as
 * Lua strings, while the other values go to the binder in their own type.
 */
#include "app/config/lua_bind_project_setting.h"

#include <span>
#include <string>
#include <utility>

#include "app/config/project_setting.h"
#include "engine/lua/binder.h"

namespace {

// Key bytes cross as a Lua string of the same bytes.
vorta::lua::Value Bytes(std::span<const uint8_t> bytes) {
  // Built from the whole range, so the length comes from the span and a zero byte would not end
  // the string: a 16-byte span gives a 16-character string. The copy leaves the result independent
  // of the span's storage.
  return vorta::lua::Value::Bytes(std::string(bytes.begin(), bytes.end()));
}

// The quoted names are what scripts use, and nothing ties them to the C++ identifiers. When a
// member is renamed in the class, either the string stays as it is or the scripts that read it
// change too; this goes for spellings such as Defalut_ScreenWidth and VortaLayer_ObatacleStckerD.
// A member added to ProjectSetting stays invisible to scripts until it gets an entry here. The
// enumerations' name functions have no entry, so a script sees Area as the number 1, not as "TW".
void BindProjectSetting(vorta::lua::LuaState& state) {
  // A property given one lambda is read-only; BundleVersion passes a second one as its setter.
  // That setter moves the script's string into the storage behind ProjectSetting::BundleVersion(),
  // so C++ callers read the new version from then on. The getters of BundleVersion and
  // Project_FTP_Address deduce std::string and so return copies, although the methods return
  // references. VersionForUrl and Area are scoped enumerations, which do not convert to int by
  // themselves, hence the casts: they give 0 and 1.
  vorta::lua::ClassBinder<ProjectSetting>(state, "ProjectSetting")
      .StaticProperty("ProjectName", [] { return ProjectSetting::ProjectName; })
      .StaticProperty("CompanyName", [] { return ProjectSetting::CompanyName; })
      .StaticProperty("ProductName", [] { return ProjectSetting::ProductName(); })
      .StaticProperty(
          "BundleVersion", [] { return ProjectSetting::BundleVersion(); },
          [](std::string version) { ProjectSetting::SetBundleVersion(std::move(version)); })
      .StaticProperty("BundleVersionCode", [] { return ProjectSetting::BundleVersionCode; })
      .StaticProperty("Bundle_ID", [] { return ProjectSetting::Bundle_ID(); })
      .StaticProperty("Project_FTP_Account", [] { return ProjectSetting::Project_FTP_Account; })
      .StaticProperty("Velmora_FTP_Address", [] { return ProjectSetting::Velmora_FTP_Address; })
      .StaticProperty("Velmora_QA_FTP_Address",
                      [] { return ProjectSetting::Velmora_QA_FTP_Address; })
      .StaticProperty("Velmora_OutSide_FTP_Address",
                      [] { return ProjectSetting::Velmora_OutSide_FTP_Address; })
      .StaticProperty("Project_FTP_Address", [] { return ProjectSetting::Project_FTP_Address(); })
      .StaticProperty("Project_MainScene", [] { return ProjectSetting::Project_MainScene; })
      .StaticProperty("Project_Scene_Path", [] { return ProjectSetting::Project_Scene_Path; })
      .StaticProperty("Project_EmptyScene", [] { return ProjectSetting::Project_EmptyScene; })
      .StaticProperty("PROJECT_ENCRYPT_KEY", [] { return ProjectSetting::PROJECT_ENCRYPT_KEY; })
      .StaticProperty("PROJECT_ENCRYPT_IV", [] { return ProjectSetting::PROJECT_ENCRYPT_IV; })
      .StaticProperty("Project_EnCrypt_Key",
                      [] { return Bytes(ProjectSetting::Project_EnCrypt_Key()); })
      .StaticProperty("Project_EnCrypt_IV",
                      [] { return Bytes(ProjectSetting::Project_EnCrypt_IV()); })
      .StaticProperty("FrameRate", [] { return ProjectSetting::FrameRate; })
      .StaticProperty("Defalut_ScreenWidth", [] { return ProjectSetting::Defalut_ScreenWidth; })
      .StaticProperty("FacebookId", [] { return ProjectSetting::FacebookId(); })
      .StaticProperty("FacebookName", [] { return ProjectSetting::FacebookName; })
      .StaticProperty("FacebookRedirect", [] { return ProjectSetting::FacebookRedirect; })
      .StaticProperty("FacebookClientToken", [] { return ProjectSetting::FacebookClientToken; })
      .StaticProperty("VersionForUrl",
                      [] { return static_cast<int>(ProjectSetting::VersionForUrl); })
      .StaticProperty("DOWNLOADURL_FILENAME", [] { return ProjectSetting::DOWNLOADURL_FILENAME; })
      .StaticProperty("Area", [] { return static_cast<int>(ProjectSetting::Area); })
      .StaticProperty("VortaLayer_Default", [] { return ProjectSetting::VortaLayer_Default; })
      .StaticProperty("VortaLayer_TransparentFX",
                      [] { return ProjectSetting::VortaLayer_TransparentFX; })
      .StaticProperty("VortaLayer_IgnoreRaycast",
                      [] { return ProjectSetting::VortaLayer_IgnoreRaycast; })
      .StaticProperty("VortaLayer_Water", [] { return ProjectSetting::VortaLayer_Water; })
      .StaticProperty("VortaLayer_UI", [] { return ProjectSetting::VortaLayer_UI; })
      .StaticProperty("VortaLayer_AvoidCeiling",
                      [] { return ProjectSetting::VortaLayer_AvoidCeiling; })
      .StaticProperty("VortaLayer_AvoidObstacle",
                      [] { return ProjectSetting::VortaLayer_AvoidObstacle; })
      .StaticProperty("VortaLayer_Minimap", [] { return ProjectSetting::VortaLayer_Minimap; })
      .StaticProperty("VortaLayer_Unit", [] { return ProjectSetting::VortaLayer_Unit; })
      .StaticProperty("VortaLayer_HUD", [] { return ProjectSetting::VortaLayer_HUD; })
      .StaticProperty("VortaLayer_UIModel", [] { return ProjectSetting::VortaLayer_UIModel; })
      .StaticProperty("VortaLayer_UIModelLight",
                      [] { return ProjectSetting::VortaLayer_UIModelLight; })
      .StaticProperty("VortaLayer_DropItem", [] { return ProjectSetting::VortaLayer_DropItem; })
      .StaticProperty("VortaLayer_Boss", [] { return ProjectSetting::VortaLayer_Boss; })
      .StaticProperty("VortaLayer_FX", [] { return ProjectSetting::VortaLayer_FX; })
      .StaticProperty("VortaLayer_PlayerSelf", [] { return ProjectSetting::VortaLayer_PlayerSelf; })
      .StaticProperty("VortaLayer_Player", [] { return ProjectSetting::VortaLayer_Player; })
      .StaticProperty("VortaLayer_NPC", [] { return ProjectSetting::VortaLayer_NPC; })
      .StaticProperty("VortaLayer_RTMmodel", [] { return ProjectSetting::VortaLayer_RTMmodel; })
      .StaticProperty("VortaLayer_RTMInvisible",
                      [] { return ProjectSetting::VortaLayer_RTMInvisible; })
      .StaticProperty("VortaLayer_PostProcessing",
                      [] { return ProjectSetting::VortaLayer_PostProcessing; })
      .StaticProperty("VortaLayer_SceneGround",
                      [] { return ProjectSetting::VortaLayer_SceneGround; })
      .StaticProperty("VortaLayer_SceneObstacle",
                      [] { return ProjectSetting::VortaLayer_SceneObstacle; })
      .StaticProperty("VortaLayer_ObstacleSticker",
                      [] { return ProjectSetting::VortaLayer_ObstacleSticker; })
      .StaticProperty("VortaLayer_ObatacleStckerD",
                      [] { return ProjectSetting::VortaLayer_ObatacleStckerD; })
      .StaticProperty("VortaLayer_SceneReflection",
                      [] { return ProjectSetting::VortaLayer_SceneReflection; })
      .StaticProperty("VortaLayer_SceneSmallObjects",
                      [] { return ProjectSetting::VortaLayer_SceneSmallObjects; })
      .StaticProperty("VortaLayer_FloorTrigger",
                      [] { return ProjectSetting::VortaLayer_FloorTrigger; })
      .StaticProperty("VortaLayer_TreeMask", [] { return ProjectSetting::VortaLayer_TreeMask; });
}

}  // namespace

// BindProjectSetting has internal linkage, so other files reach it through this function.
void RegisterProjectSettingBindings(vorta::lua::BindingRegistry& registry) {
  // Passes the function's address and does not call it, so no Lua state is needed yet. The
  // function keeps no state of its own and can serve more than one Lua state.
  registry.Add("ProjectSetting", &BindProjectSetting);
}
