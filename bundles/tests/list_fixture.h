#pragma once
// Small bundle lists for the tests, and a time zone pinned for the life of an object.
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"

namespace bundles_test {

inline std::shared_ptr<AssetBundleSystem::AssetBundleInfo> MakeEntry(
    std::optional<std::string> name, std::optional<std::string> md5 = "m",
    std::optional<std::string> variant = std::nullopt) {
  auto info = std::make_shared<AssetBundleSystem::AssetBundleInfo>();
  info->SetFileName(name ? *name + ".vorta3d" : "unnamed.vorta3d");
  info->SetBundleName(std::move(name));
  info->SetMD5(std::move(md5));
  info->SetVariantName(std::move(variant));
  return info;
}

inline AssetBundleSystem::AssetBundleList MakeList(
    std::initializer_list<std::shared_ptr<AssetBundleSystem::AssetBundleInfo>> entries) {
  AssetBundleSystem::AssetBundleList list;
  list.InitList(false);
  for (const auto& e : entries) list.Bundles()->push_back(e);
  return list;
}

// Sets TZ (the C library reads it again at once) and puts the old value back afterwards.
class PinnedTimeZone {
 public:
  explicit PinnedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~PinnedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  PinnedTimeZone(const PinnedTimeZone&) = delete;
  PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace bundles_test
