#include "resources/rms_global.h"

#include <optional>
#include <stdexcept>

#include "app/config/project_setting.h"
#include "app/debug_log/d.h"
#include "resources/content_hosts.h"

namespace {

std::optional<std::string>& CachedHttpPath() {
  static std::optional<std::string> cached;
  return cached;
}

std::string& ContentRootSetting() {
  static std::string root;
  return root;
}

}  // namespace

std::vector<std::string>& RMSGlobal::PROJECT_HTTP_ADDRESS() {
  static std::vector<std::string> hosts = [] {
    std::vector<std::string> list;
    std::string_view rest = artifact::build_settings::kContentHosts;
    while (!rest.empty()) {
      std::size_t sep = rest.find(';');
      std::string_view host = rest.substr(0, sep);
      if (!host.empty()) list.emplace_back(host);
      rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
    }
    return list;
  }();
  return hosts;
}

std::string& RMSGlobal::ORIGINAL_HTTP_ADDRESS() {
  static std::string host(artifact::build_settings::kOriginalContentHost);
  return host;
}

std::string RMSGlobal::RootFor(const std::string& host) {
  return "https://" + host + "/" + std::string(ProjectSetting::ProjectName) + "/" +
         std::string(eAreaName(ProjectSetting::Area)) + "/";
}

const std::string& RMSGlobal::HTTP_PATH() {
  if (!ContentRootSetting().empty()) return ContentRootSetting();
  std::optional<std::string>& cached = CachedHttpPath();
  if (!cached) {
    const auto& hosts = PROJECT_HTTP_ADDRESS();
    if (HTTP_PATH_INDEX < 0 || static_cast<std::size_t>(HTTP_PATH_INDEX) >= hosts.size()) {
      D::LogError("Length of PROJECT_HTTP_ADDRESS = 0 or index out of range");
      throw std::out_of_range("GetHttpPath");
    }
    cached = RootFor(hosts[static_cast<std::size_t>(HTTP_PATH_INDEX)]);
  }
  return *cached;
}

std::string RMSGlobal::ORIGINAL_HTTP_PATH() {
  if (!ContentRootSetting().empty()) return ContentRootSetting();
  return RootFor(ORIGINAL_HTTP_ADDRESS());
}

void RMSGlobal::SetContentRoot(std::string root) {
  if (!root.empty() && root.back() != '/') root.push_back('/');
  ContentRootSetting() = std::move(root);
}

const std::string& RMSGlobal::ContentRoot() { return ContentRootSetting(); }

void RMSGlobal::ResetHttpPath() { CachedHttpPath().reset(); }
