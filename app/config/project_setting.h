#pragma once
// Build constants of the client: versions, scene paths, the engine layer table, cipher
// settings of scripts and lists, upload and social-login settings, the store-link and area
// selectors. The members that are build settings come from app/config/settings.cmake.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// Market area of the build.
enum class eArea : int {
  None = 0,
  TW = 1,
  HK = 2,
  TH = 3,
  CN = 4,
  VN = 5,
  MA = 6,
};
// The member's name ("TW"); "" for a value outside the enumeration.
std::string_view eAreaName(eArea area);

class ProjectSetting {
 public:
  // Variant of the store-link list; its name selects the row.
  enum class EVersionForUrl : int {
    TW = 0,
    MyCard_TW = 1,
  };
  static std::string_view EVersionForUrlName(EVersionForUrl version);

  // One row of the store-link list.
  class DownloadUrlData {
   public:
    DownloadUrlData() = default;
    DownloadUrlData(std::string version, std::string url)
        : Version(std::move(version)), Url(std::move(url)) {}
    std::string Version;
    std::string Url;
  };

  static constexpr std::string_view ProjectName = "VQN";
  static constexpr std::string_view CompanyName = "Velmora";
  static std::string_view ProductName() { return "Ostrapane"; }

  // The application version, "1.0.6" at start; the key of the data version lookup.
  static const std::string& BundleVersion();
  static void SetBundleVersion(std::string version);
  static constexpr int BundleVersionCode = 15;
  static std::string_view Bundle_ID();

  static constexpr std::string_view Project_FTP_Account = "VQN";
  // Empty in client builds; never log it.
  static const std::string_view Project_FTP_Password;
  static const std::string_view Velmora_FTP_Address;
  static const std::string_view Velmora_QA_FTP_Address;
  static const std::string_view Velmora_OutSide_FTP_Address;
  // The studio address when the process runs in batch mode, else the public one; chosen once,
  // on first use.
  static const std::string& Project_FTP_Address();

  static constexpr std::string_view Project_MainScene = "Assets/01.Scenes/Main.vorta";
  static constexpr std::string_view Project_Scene_Path = "Assets/01.Scenes/";
  static constexpr std::string_view Project_EmptyScene = "Assets/01.Scenes/Empty.vorta";

  // Key and IV of the list and text cipher: 8 ASCII digits each.
  static const std::string_view PROJECT_ENCRYPT_KEY;
  static const std::string_view PROJECT_ENCRYPT_IV;
  // Key and IV of the script cipher: the bytes of a 16-digit text each.
  static std::span<const uint8_t> Project_EnCrypt_Key();
  static std::span<const uint8_t> Project_EnCrypt_IV();

  static constexpr int FrameRate = 30;
  static constexpr int Defalut_ScreenWidth = 1024;

  static std::string_view FacebookId();
  static const std::string_view FacebookName;
  // The social-login secret: empty in client builds; never log it.
  static const std::string_view FacebookKey;
  static constexpr std::string_view FacebookRedirect = "";
  static const std::string_view FacebookClientToken;

  static constexpr EVersionForUrl VersionForUrl = EVersionForUrl::TW;
  static constexpr std::string_view DOWNLOADURL_FILENAME = "DownloadUrl_ANDROID.txt";
  static constexpr eArea Area = eArea::TW;

  // Engine layers; 3, 6 and 7 have none.
  static constexpr int VortaLayer_Default = 0;
  static constexpr int VortaLayer_TransparentFX = 1;
  static constexpr int VortaLayer_IgnoreRaycast = 2;
  static constexpr int VortaLayer_Water = 4;
  static constexpr int VortaLayer_UI = 5;
  static constexpr int VortaLayer_AvoidCeiling = 8;
  static constexpr int VortaLayer_AvoidObstacle = 9;
  static constexpr int VortaLayer_Minimap = 10;
  static constexpr int VortaLayer_Unit = 11;
  static constexpr int VortaLayer_HUD = 12;
  static constexpr int VortaLayer_UIModel = 13;
  static constexpr int VortaLayer_UIModelLight = 14;
  static constexpr int VortaLayer_DropItem = 15;
  static constexpr int VortaLayer_Boss = 16;
  static constexpr int VortaLayer_FX = 17;
  static constexpr int VortaLayer_PlayerSelf = 18;
  static constexpr int VortaLayer_Player = 19;
  static constexpr int VortaLayer_NPC = 20;
  static constexpr int VortaLayer_RTMmodel = 21;
  static constexpr int VortaLayer_RTMInvisible = 22;
  static constexpr int VortaLayer_PostProcessing = 23;
  static constexpr int VortaLayer_SceneGround = 24;
  static constexpr int VortaLayer_SceneObstacle = 25;
  static constexpr int VortaLayer_ObstacleSticker = 26;
  static constexpr int VortaLayer_ObatacleStckerD = 27;
  static constexpr int VortaLayer_SceneReflection = 28;
  static constexpr int VortaLayer_SceneSmallObjects = 29;
  static constexpr int VortaLayer_FloorTrigger = 30;
  static constexpr int VortaLayer_TreeMask = 31;
};
