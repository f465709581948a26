/*
 * Fills the two text sets and hands out the shared one. The base constructor sets all sixteen
 * texts, and the derived one runs after it and overwrites part of them. Inst calls
 * CreateStrInstanceByArea once and keeps the result, while a direct call to that factory gives the
 * caller a separate set.
 */
#include "app/config/const_string.h"

ConstString_Basic::ConstString_Basic()
    : ERRORTEXT_TITLE("錯誤"),
      ERRORTEXT_SYSTEM("系統"),
      ERRORTEXT_DOWNLOAD("遊戲版本不符，前往下載新版本？"),
      ERRORTEXT_CONTENT_FTP("FTP連接失敗，請確認網路狀況後，重新啟動遊戲！"),
      ERRORTEXT_CONTENT_BINARY("遊戲版本不符，請重新下載！"),
      ERRORTEXT_CONTENT_LUA("找不到對應資源檔，請洽客服人員！"),
      ERRORTEXT_BUTTON("確定"),
      ERRORTEXT_SYSTEM_EN("System"),
      ERRORTEXT_DOWNLOAD_EN("Game vision not matched, go to download new vision?"),
      ERRORTEXT_BUTTON_EN("Confirm"),
      CheckingVersion("確認遊戲版本..."),
      GameLoading("遊戲載入中... {0:P}"),
      LoadingTipTitle("檢查資源中"),
      LoadingTipContent("若您是首次開啟遊戲所需下載的檔案量較大，請您耐心等待"),
      LoadingProgressTip("檢查資源中..."),
      CameraUsageTip("您可以使用相機自行拍攝背景") {}

// The base constructor has already run, so the four texts not assigned here, the three _EN ones
// and CameraUsageTip, keep their base wording.
ConstString_China::ConstString_China() {
  ERRORTEXT_TITLE = "错误";
  ERRORTEXT_SYSTEM = "系統";
  ERRORTEXT_DOWNLOAD = "游戏版本不符，前往下载新版本？";
  ERRORTEXT_CONTENT_FTP = "FTP连接失败，请确认网络状况后，重新启动游戏！";
  ERRORTEXT_CONTENT_BINARY = "游戏版本不符，请重新下载！";
  ERRORTEXT_CONTENT_LUA = "找不到对应资源文件，请洽客服人员！";
  ERRORTEXT_BUTTON = "确认";
  CheckingVersion = "确认游戏版本...";
  GameLoading = "游戏载入中... {0:P}";
  LoadingTipTitle = "检查资源中";
  LoadingTipContent = "若您是首次开启游戏所需下载的档案量较大，请您耐心等待";
  LoadingProgressTip = "检查资源中...";
}

ConstString_Basic& ConstString::Inst() {
  static std::unique_ptr<ConstString_Basic> instance = CreateStrInstanceByArea();
  return *instance;
}

std::unique_ptr<ConstString_Basic> ConstString::CreateStrInstanceByArea() {
  return std::make_unique<ConstString_Basic>();
}
