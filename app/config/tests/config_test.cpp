/*
 * Checks the fixed settings, the two text sets and the reading of the configuration text. Expected
 * values are written out again here, so an accidental edit of a constant or a text fails a test.
 * The bundle version and the ConstString and KRConfig instances are shared by the whole process,
 * so a test that changes one has to put it back; the parsing tests use local KRConfig objects
 * instead. DebugSwitch decides whether a parse error reaches the log, which the last two tests
 * check from both sides.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/config/const_string.h"
#include "app/config/kr_config.h"
#include "app/config/project_setting.h"
#include "app/tests/support/test_support.h"
#include "engine/text/format.h"
#include "testing/log_capture.h"

namespace {

using app_test::DebugSwitch;

// True for an empty text, so callers check the length as well.
bool AllDigits(std::string_view text) {
  for (char c : text) {
    // isdigit is undefined for negative values other than EOF, and a plain char can be negative;
    // hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

TEST(ProjectSetting, FixedValuesAndSettingForms) {
  EXPECT_EQ(ProjectSetting::ProjectName, "VQN");
  EXPECT_EQ(ProjectSetting::CompanyName, "Velmora");
  EXPECT_EQ(ProjectSetting::ProductName(), "Ostrapane");
  EXPECT_EQ(ProjectSetting::BundleVersionCode, 15);
  EXPECT_EQ(ProjectSetting::Project_MainScene, "Assets/01.Scenes/Main.vorta");
  EXPECT_EQ(ProjectSetting::Project_EmptyScene, "Assets/01.Scenes/Empty.vorta");
  EXPECT_EQ(ProjectSetting::DOWNLOADURL_FILENAME, "DownloadUrl_ANDROID.txt");
  EXPECT_EQ(ProjectSetting::EVersionForUrlName(ProjectSetting::VersionForUrl), "TW");
  EXPECT_EQ(ProjectSetting::EVersionForUrlName(ProjectSetting::EVersionForUrl::MyCard_TW),
            "MyCard_TW");
  EXPECT_EQ(eAreaName(ProjectSetting::Area), "TW");
  EXPECT_EQ(static_cast<int>(eArea::MA), 6);

  // Whatever values the build passes, their forms are fixed.
  EXPECT_EQ(ProjectSetting::PROJECT_ENCRYPT_KEY.size(), 8u);
  EXPECT_TRUE(AllDigits(ProjectSetting::PROJECT_ENCRYPT_KEY));
  EXPECT_EQ(ProjectSetting::PROJECT_ENCRYPT_IV.size(), 8u);
  EXPECT_TRUE(AllDigits(ProjectSetting::PROJECT_ENCRYPT_IV));
  for (auto bytes : {ProjectSetting::Project_EnCrypt_Key(), ProjectSetting::Project_EnCrypt_IV()}) {
    // ASSERT ends the test on a wrong length, before the digits are looked at.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_TRUE(AllDigits({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  }
  // Client builds carry no upload password.
  EXPECT_EQ(ProjectSetting::Project_FTP_Password, "");
  // Needs a test process that is not in batch mode at the first call; in batch mode the choice
  // would be Velmora_FTP_Address.
  EXPECT_EQ(ProjectSetting::Project_FTP_Address(), ProjectSetting::Velmora_OutSide_FTP_Address);
}

TEST(ProjectSetting, BundleVersionIsWritable) {
  // Must be a copy: BundleVersion() returns a reference to the very string that the next call
  // overwrites.
  const std::string was = ProjectSetting::BundleVersion();
  EXPECT_EQ(was, "1.0.6");
  ProjectSetting::SetBundleVersion("2.0.0");
  EXPECT_EQ(ProjectSetting::BundleVersion(), "2.0.0");
  // Puts the process-wide version back for tests that run later, including a repeat of this one,
  // which expects "1.0.6" at its start.
  ProjectSetting::SetBundleVersion(was);
}

TEST(ProjectSetting, LayerTable) {
  // The entries include the neighbours of the unused numbers 3, 6 and 7 (2 and 4, 5 and 8), where
  // a renumbering that closes the gaps would show first.
  const std::vector<std::pair<int, int>> layers = {
      {ProjectSetting::VortaLayer_Default, 0},
      {ProjectSetting::VortaLayer_IgnoreRaycast, 2},
      {ProjectSetting::VortaLayer_Water, 4},
      {ProjectSetting::VortaLayer_UI, 5},
      {ProjectSetting::VortaLayer_AvoidCeiling, 8},
      {ProjectSetting::VortaLayer_HUD, 12},
      {ProjectSetting::VortaLayer_RTMmodel, 21},
      {ProjectSetting::VortaLayer_ObatacleStckerD, 27},
      {ProjectSetting::VortaLayer_FloorTrigger, 30},
      {ProjectSetting::VortaLayer_TreeMask, 31},
  };
  for (auto [layer, number] : layers) EXPECT_EQ(layer, number);
}

TEST(ConstString, InstIsOneBasicInstance) {
  ConstString_Basic& first = ConstString::Inst();
  EXPECT_EQ(&first, &ConstString::Inst());
  EXPECT_EQ(first.ERRORTEXT_TITLE, "錯誤");
  // A fresh instance ignores the area: always the basic set.
  auto made = ConstString::CreateStrInstanceByArea();
  EXPECT_NE(made.get(), &first);
  // The cast can test the type at run time because the base has a virtual destructor; null means
  // the object is not a ConstString_China.
  EXPECT_EQ(dynamic_cast<ConstString_China*>(made.get()), nullptr);
}

TEST(ConstString, TextsWordForWord) {
  const ConstString_Basic basic;
  const ConstString_China china;
  struct Row {
    // A pointer to member lets one row read the same field from both sets. It belongs to the base
    // class, so it applies to the derived object too.
    std::string ConstString_Basic::*field;
    const char* basic;
    const char* china;
  };
  const std::vector<Row> rows = {
      {&ConstString_Basic::ERRORTEXT_TITLE, "錯誤", "错误"},
      {&ConstString_Basic::ERRORTEXT_SYSTEM, "系統", "系統"},
      {&ConstString_Basic::ERRORTEXT_DOWNLOAD, "遊戲版本不符，前往下載新版本？",
       "游戏版本不符，前往下载新版本？"},
      {&ConstString_Basic::ERRORTEXT_CONTENT_FTP, "FTP連接失敗，請確認網路狀況後，重新啟動遊戲！",
       "FTP连接失败，请确认网络状况后，重新启动游戏！"},
      {&ConstString_Basic::ERRORTEXT_CONTENT_BINARY, "遊戲版本不符，請重新下載！",
       "游戏版本不符，请重新下载！"},
      {&ConstString_Basic::ERRORTEXT_CONTENT_LUA, "找不到對應資源檔，請洽客服人員！",
       "找不到对应资源文件，请洽客服人员！"},
      {&ConstString_Basic::ERRORTEXT_BUTTON, "確定", "确认"},
      {&ConstString_Basic::ERRORTEXT_SYSTEM_EN, "System", "System"},
      {&ConstString_Basic::ERRORTEXT_DOWNLOAD_EN,
       "Game vision not matched, go to download new vision?",
       "Game vision not matched, go to download new vision?"},
      {&ConstString_Basic::ERRORTEXT_BUTTON_EN, "Confirm", "Confirm"},
      {&ConstString_Basic::CheckingVersion, "確認遊戲版本...", "确认游戏版本..."},
      {&ConstString_Basic::GameLoading, "遊戲載入中... {0:P}", "游戏载入中... {0:P}"},
      {&ConstString_Basic::LoadingTipTitle, "檢查資源中", "检查资源中"},
      {&ConstString_Basic::LoadingTipContent,
       "若您是首次開啟遊戲所需下載的檔案量較大，請您耐心等待",
       "若您是首次开启游戏所需下载的档案量较大，请您耐心等待"},
      {&ConstString_Basic::LoadingProgressTip, "檢查資源中...", "检查资源中..."},
      {&ConstString_Basic::CameraUsageTip, "您可以使用相機自行拍攝背景",
       "您可以使用相機自行拍攝背景"},
  };
  // One row per text: twelve that ConstString_China assigns and four it inherits. A new field
  // needs a row and a higher count here, as nothing derives the number from the class.
  ASSERT_EQ(rows.size(), 16u);
  for (const Row& row : rows) {
    EXPECT_EQ(basic.*row.field, row.basic);
    EXPECT_EQ(china.*row.field, row.china);
  }
}

TEST(ConstString, GameLoadingShowsPercent) {
  // The P format multiplies by 100 and writes two decimals, so 0.5 becomes "50.00 %".
  EXPECT_EQ(vorta::text::Format(ConstString::Inst().GameLoading, 0.5), "遊戲載入中... 50.00 %");
}

TEST(KRConfig, InstanceIsOne) {
  KRConfig& config = KRConfig::Instance();
  EXPECT_EQ(&config, &KRConfig::Instance());
}

TEST(KRConfig, DeserilizeTable) {
  // Debug mode must be on for the failing rows, which expect one logged error each.
  DebugSwitch debug(true);
  struct Case {
    const char* text;
    bool enable;
    int32_t num;
    bool ok;  // OriginalJson keeps the text, nothing logged
  };
  // The rows with a bad AssetBundleNum also carry a readable EnableUpdateData of false, yet expect
  // true: nothing of a bad text may be applied. 2147483647 is the largest 32-bit signed value and
  // passes; 2147483648 is one above it and fails. The row that starts with a UTF-8 byte order mark
  // expects the mark to stay in OriginalJson, since the text is stored as given.
  const std::vector<Case> cases = {
      {R"({"EnableUpdateData": false})", false, 0, true},
      {R"({"EnableUpdateData": false, "AssetBundleNum": 12})", false, 12, true},
      {R"({"AssetBundleNum": -3})", true, -3, true},
      {R"({"enableupdatedata": false, "Extra": [1, 2]})", false, 0, true},
      {R"({"ASSETBUNDLENUM": 7, "AssetBundleNum": 5})", true, 5, true},  // exact name wins
      {"\xEF\xBB\xBF{\"AssetBundleNum\": 2147483647}", true, 2147483647, true},
      {"null", true, 0, true},
      {"{}", true, 0, true},
      {"not json", true, 0, false},
      {R"({"EnableUpdateData": false,})", true, 0, false},
      {R"({"EnableUpdateData": false, "AssetBundleNum": "4"})", true, 0, false},
      {R"({"EnableUpdateData": "false"})", true, 0, false},
      {R"({"EnableUpdateData": false, "AssetBundleNum": 3.5})", true, 0, false},
      {R"({"EnableUpdateData": false, "AssetBundleNum": 1e12})", true, 0, false},
      {R"({"EnableUpdateData": false, "AssetBundleNum": 2147483648})", true, 0, false},
      {R"([{"EnableUpdateData": false}])", true, 0, false},
      {R"({"EnableUpdateData": false} {})", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KRConfig config;
    config.jsonData.EnableUpdateData = !c.enable;  // a stale value must not survive
    // No row expects 99, so a number left over from before the call would show.
    config.jsonData.AssetBundleNum = 99;
    config.OriginalJson = "stale";
    testing_support::LogCapture log;
    config.Deserilize(c.text);
    EXPECT_EQ(config.EnableUpdateData(), c.enable);
    EXPECT_EQ(config.AssetBundleNum(), c.num);
    EXPECT_EQ(config.OriginalJson, c.ok ? std::string(c.text) : std::string());
    EXPECT_EQ(log.Count(vorta::LogLevel::Error), c.ok ? 0u : 1u);
  }
}

TEST(KRConfig, ParseErrorIsSilentOutsideDebugMode) {
  DebugSwitch debug(false);
  testing_support::LogCapture log;
  KRConfig config;
  // An unfinished object takes the same failing path as the bad rows above, but with debug mode
  // off no entry of any level may appear.
  config.Deserilize("{");
  EXPECT_TRUE(config.EnableUpdateData());
  EXPECT_EQ(log.Entries().size(), 0u);
}

}  // namespace
