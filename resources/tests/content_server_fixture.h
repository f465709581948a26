#pragma once
// A resource facade test over the in-process HTTPS content server: proxies cleared, the
// facade's statics reset, the content hosts pointing at the server, and the bundle loader,
// monitor and hub put back afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_system.h"
#include "bundles/settings.h"
#include "engine/core/main_thread.h"
#include "engine/net/web_request.h"
#include "resources/kr_resource.h"
#include "resources/rms.h"
#include "resources/rms_global.h"
#include "testing/frame_stepper.h"
#include "testing/http_certificates.h"
#include "testing/http_server.h"

namespace resources_test {

class ContentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    ResetFacade();
    D::SetDebugMode(true);
    vorta::WebRequest::SetExtraCaFile(certs.CaFile());
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    RMSGlobal::PROJECT_HTTP_ADDRESS() = {host};
    RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS() = host;
  }
  void TearDown() override {
    vorta::WebRequest::SetExtraCaFile("");
    D::SetDebugMode(false);
    ResetFacade();
    AssetBundleMonitor::DestroyInst(true);
    AssetBundleLoader::DestroyInst();
    AssetSystem::AssetBundleSystemFactory::SetSystem(nullptr);
    artifact::bundles::RestoreHubDefaults();
  }

  void Serve(const std::string& path, std::string body) {
    server.Route(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/plain");
    });
  }

  // Runs frames until `done` holds (60 s of real time at most). Frames stay short, so no
  // request times out on the manual clock while its answer is on the way.
  static bool RunUntil(testing_support::FrameStepper& stepper, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      stepper.Frame(1.0 / 30);
      if (done()) return true;
      if (vorta::PendingMainThreadPosts() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return false;
  }

  testing_support::TestCertificates certs;
  testing_support::HttpServer server{&certs};

 private:
  static void ResetFacade() {
    artifact::bundles::RestoreHubDefaults();
    RMSGlobal::ResetStatics();
    RMS::ResetVersionState();
    KRResource::ResetStatics();
    KRConfig::Instance().Deserilize("{}");
  }
};

}  // namespace resources_test
