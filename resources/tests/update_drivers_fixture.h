#pragma once
// The bundle update through RMS and KRResource against the loopback HTTPS content server, with
// the real downloader facade and loader front. The content roots are RMSGlobal's (one host for
// both): the patch fixture's "site" and "original" trees are published into it. Bundles are
// real bundle files holding one text asset each:
//   local (1.0.2):  greet "hello v1", same "keep"
//   server (1.0.3): greet "hello v2" (in the base package), same, extra (catalog Stage, loose)
// KRConfig starts with updates on and AssetBundleNum 0, so the update takes the package path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "app/schedulers/coroutine_mgr.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_system.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/text_asset.h"
#include "patch/tests/update_fixture.h"
#include "resources/kr_resource.h"
#include "resources/rms.h"
#include "resources/rms_global.h"

namespace resources_test {

inline constexpr const char* kGreeting = "Assets/ResourcesBuild/Text/Greeting.txt";
inline constexpr const char* kKeep = "Assets/ResourcesBuild/Same/Keep.txt";
inline constexpr const char* kNote = "Assets/ResourcesBuild/Extra/Note.txt";
inline constexpr const char* kLocalVersion = "1.0.2";

// A bundle file and its list entry.
struct BuiltBundle {
  patch_test::Info info;
  std::string bytes;
};

class UpdateDriversTest : public patch_test::UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    ResetFacade();
    KRConfig::Instance().Deserilize(R"({"EnableUpdateData":true,"AssetBundleNum":0})");
    const std::string host = "127.0.0.1:" + std::to_string(secure.Port());
    RMSGlobal::PROJECT_HTTP_ADDRESS() = {host};
    RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS() = host;
    RMSGlobal::RESOURCES_VERSION = patch_test::kVersion;
    D::SetDebugMode(true);
    greet1 = TextBundle("greet", kGreeting, "hello v1", patch_test::kGameData);
    greet2 = TextBundle("greet", kGreeting, "hello v2", patch_test::kGameData);
    same = TextBundle("same", kKeep, "keep", patch_test::kGameData);
    extra = TextBundle("extra", kNote, "note", patch_test::kStage);
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const std::string& message : quiet.Messages()) std::cerr << "log: " << message << "\n";
      for (const auto& line : lines) std::cerr << "hub: " << line.text << "\n";
    }
    AssetBundleMonitor::DestroyInst(true);
    AssetBundleLoader::DestroyInst();
    AssetSystem::AssetBundleSystemFactory::SetSystem(nullptr);
    vorta::Bundle::CloseAll(true);
    ResetFacade();
    UpdateTest::TearDown();
  }

  static void ResetFacade() {
    RMS::ResetStatics();
    RMS::ResetVersionState();
    KRResource::ResetStatics();
    RMSGlobal::ResetStatics();
    KRConfig::Instance().Deserilize("{}");
  }

  static BuiltBundle TextBundle(const std::string& name, const std::string& asset,
                                const std::string& text, uint16_t catalog) {
    vorta::BundleWriter writer;
    writer.Add(asset, vorta::AssetType::Text, text);
    std::string error;
    const std::vector<uint8_t> bytes = writer.Build(&error);
    EXPECT_TRUE(error.empty()) << error;
    std::string content(bytes.begin(), bytes.end());
    return Entry(name, std::move(content), asset, catalog);
  }
  // The entry of a bundle file; its MD5 is the file's (the patch fixture's digests text).
  static BuiltBundle Entry(const std::string& name, std::string bytes, const std::string& asset,
                           uint16_t catalog) {
    patch_test::Info info = patch_test::Bundle(name, bytes, catalog);
    static testing_support::TempDir scratch;
    info->SetMD5(AssetSystem::Settings::GetFileMD5(scratch.Write(name, bytes).string()));
    info->SetFiles(vorta::List<std::string>{asset});
    return {info, std::move(bytes)};
  }

  AssetBundleSystem::AssetBundleList LocalV1() const {
    return patch_test::ListOf(kLocalVersion, {greet1.info, same.info});
  }
  AssetBundleSystem::AssetBundleList ServerV2() const {
    return patch_test::ListOf(patch_test::kVersion, {greet2.info, same.info, extra.info});
  }
  void WriteLocalV1() { WriteLocal(LocalV1(), {{"greet", greet1.bytes}, {"same", same.bytes}}); }
  // The server's tree: its list and digest, greet in the base package, every bundle also loose.
  void ServeV2() {
    ServeList(ServerV2());
    ServePackage(patch_test::kVersion, {{greet2.info, greet2.bytes}});
    for (const BuiltBundle* b : {&greet2, &same, &extra}) ServeLoose(b->info, b->bytes);
    Publish();
  }
  // Copies the trees written under "site" and "original" to RMSGlobal's root.
  void Publish() {
    const std::filesystem::path root = content.path() / "VQN" / "TW";
    std::filesystem::create_directories(root);
    for (const char* tree : {"site", "original"}) {
      if (!std::filesystem::exists(content.path() / tree)) continue;
      std::filesystem::copy(content.path() / tree, root,
                            std::filesystem::copy_options::recursive |
                                std::filesystem::copy_options::overwrite_existing);
    }
  }
  // A path of the patch fixture ("/site/…" or "/original/…") as RMSGlobal's root serves it.
  static std::string Served(const std::string& path) {
    const size_t tree = path.find('/', 1);
    return "/VQN/TW" + path.substr(tree);
  }
  std::string ServerListPath() const {
    return Served("/" + KindPath("site", patch_test::kVersion, "AssetBundle") + "Manifest.bytes");
  }
  std::string DigestPath() const {
    return Served("/" + KindPath("original", patch_test::kVersion, "AssetBundle") +
                  "ManifestCache.json");
  }

  // Runs the task on CoroutineMgr to its end, confirming each download the moment it is
  // announced, as a script would.
  bool RunConfirming(vorta::Enumerator task) {
    const CoroutineMgr::CoroutineEx ex = CoroutineMgr::StartCoroutineEx(std::move(task));
    return Drive([&] {
      if (KRResource::check_start_download) {
        KRResource::check_start_download = false;
        ++confirmations;
      }
      return !ex.IsRunning();
    });
  }
  // The starters' order: the list check, then the download and reload.
  bool Road(uint16_t catalog = 65535) {
    KRResource& kr = KRResource::instance();
    return RunConfirming(kr.CheckManifestTask()) &&
           RunConfirming(kr.DownloadAndLoadAssetsTask(catalog));
  }
  // The text of a loaded asset of the reloaded list, or "<none>".
  std::string LoadText(const std::string& name) {
    auto holder = std::make_shared<RMSVortaObject>();
    if (!RunConfirming(RMS::LoadEx<vorta::TextAsset>(name, holder))) return "<stuck>";
    const auto* text = dynamic_cast<vorta::TextAsset*>(holder->data.GetOrNull());
    return text ? std::string(text->Text()) : "<none>";
  }
  // Lists the loader has started to read.
  size_t ListReads() const {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
      return line.text.starts_with("Loader: Initialize Begin");
    }));
  }
  void CountSaveDataErrors() {
    KRResource::onSaveDataError = [this] { ++saveDataErrors; };
  }

  BuiltBundle greet1, greet2, same, extra;
  int confirmations = 0;
  int saveDataErrors = 0;
};

}  // namespace resources_test
