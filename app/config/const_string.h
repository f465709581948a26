#pragma once
// Fixed texts of the loading screen and of the start-up error dialogs, shown before any script
// runs. ConstString_Basic holds the traditional-Chinese and English texts; ConstString_China
// replaces twelve of them with simplified-Chinese ones. GameLoading is a composite pattern whose
// "{0:P}" takes a progress between 0 and 1.
#include <memory>
#include <string>

class ConstString_Basic {
 public:
  ConstString_Basic();
  virtual ~ConstString_Basic() = default;

  std::string ERRORTEXT_TITLE;
  std::string ERRORTEXT_SYSTEM;
  std::string ERRORTEXT_DOWNLOAD;
  std::string ERRORTEXT_CONTENT_FTP;
  std::string ERRORTEXT_CONTENT_BINARY;
  std::string ERRORTEXT_CONTENT_LUA;
  std::string ERRORTEXT_BUTTON;
  std::string ERRORTEXT_SYSTEM_EN;
  std::string ERRORTEXT_DOWNLOAD_EN;
  std::string ERRORTEXT_BUTTON_EN;
  std::string CheckingVersion;
  std::string GameLoading;
  std::string LoadingTipTitle;
  std::string LoadingTipContent;
  std::string LoadingProgressTip;
  std::string CameraUsageTip;
};

class ConstString_China : public ConstString_Basic {
 public:
  ConstString_China();
};

class ConstString {
 public:
  // The one instance, created on first use (main thread).
  static ConstString_Basic& Inst();
  // A new instance. The area is not consulted: it is always the basic set.
  static std::unique_ptr<ConstString_Basic> CreateStrInstanceByArea();
};
