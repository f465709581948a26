#pragma once
// The start-up configuration downloaded from the content server as "config.txt": one JSON
// object with the members
//   "EnableUpdateData"  boolean, default true: update scripts and bundle data at start-up;
//   "AssetBundleNum"    integer (32-bit signed), default 0: loose-download threshold.
// Member names match exactly first, otherwise ignoring letter case; other members are ignored.
// A wrong type (a string, a fraction, a number out of range) makes the whole text unreadable.
#include <cstdint>
#include <string>
#include <string_view>

class KRConfig {
 public:
  class JsonData {
   public:
    JsonData() = default;
    bool EnableUpdateData = true;
    int32_t AssetBundleNum = 0;
  };

  // The one instance, created on first use under a lock.
  static KRConfig& Instance();

  KRConfig() = default;

  // Reads a configuration text. On success the values are the text's (absent members and the
  // literal null keep the defaults) and OriginalJson is the text; otherwise the error is
  // logged, the values are the defaults and OriginalJson is "".
  void Deserilize(std::string_view text);

  bool EnableUpdateData() const { return jsonData.EnableUpdateData; }
  int32_t AssetBundleNum() const { return jsonData.AssetBundleNum; }

  // The last text read successfully.
  std::string OriginalJson;
  JsonData jsonData;
};
