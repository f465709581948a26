#pragma once
// The loader front over a small set of bundle files and their bundle list, for asset requests
// by name. Bundle "a" (a text, a template, a texture) depends on "b" (a text); "heavy" is too
// large for a synchronous open, so its load takes frames; "town" is a scene bundle. The list
// is written in save mode, the front given its Loader and name map as the start-up tasks do.
// Frames are stepped by the test; debug output is on and the engine log captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/config/kr_config.h"
#include "app/schedulers/coroutine_mgr.h"
#include "app/threads/thread_application.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_system.h"
#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/assets/asset.h"
#include "engine/assets/asset_operation.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/image.h"
#include "engine/assets/resources.h"
#include "engine/core/scene_object.h"
#include "resources/kr_resource.h"
#include "resources/rms.h"
#include "testing/frame_stepper.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace resources_test {

inline constexpr const char* kHello = "Assets/ResourcesBuild/A/Hello.txt";
inline constexpr const char* kHero = "Assets/ResourcesBuild/A/Hero.prefab";
inline constexpr const char* kIcon = "Assets/ResourcesBuild/A/Icon.png";
inline constexpr const char* kGhost = "Assets/ResourcesBuild/A/Ghost.txt";  // listed, not in file
inline constexpr const char* kShared = "Assets/ResourcesBuild/B/Shared.txt";
inline constexpr const char* kBig = "Assets/ResourcesBuild/Heavy/Big.txt";
inline constexpr const char* kTown = "Assets/ResourcesBuild/FirstBundle/Scenes/Town.vorta";
// Listed in the scene bundle, not in its file.
inline constexpr const char* kRuins = "Assets/ResourcesBuild/FirstBundle/Scenes/Ruins.vorta";

class LoadTest : public bundles_test::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    RMS::ResetStatics();
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir.str());
    folder = AssetSystem::Settings::Get(eVarFlag::AssetBundleFilesPath);
    std::filesystem::create_directories(folder);
    vorta::AssetOperation::SetFrames(1);
    stepper.Start();
  }
  void TearDown() override {
    AssetBundleMonitor::DestroyInst(true);
    AssetBundleLoader::DestroyInst();
    AssetSystem::AssetBundleSystemFactory::SetSystem(nullptr);
    vorta::Bundle::CloseAll(true);
    vorta::AssetStore::DestroyAll();
    vorta::BuiltinResources::Reset();
    RMS::ResetStatics();
    HubTest::TearDown();
  }

  static std::shared_ptr<AssetBundleSystem::AssetBundleInfo> Entry(const std::string& name,
                                                                   std::vector<std::string> files,
                                                                   std::vector<std::string> deps,
                                                                   int64_t length) {
    auto entry = std::make_shared<AssetBundleSystem::AssetBundleInfo>();
    entry->SetBundleName(name);
    entry->SetFileName(name + ".vorta3d");
    entry->SetMD5("m");
    entry->SetFiles(vorta::List<std::string>(files.begin(), files.end()));
    if (!deps.empty()) entry->SetDependencies(std::move(deps));
    entry->SetTotalLength(length);
    entry->SetFileLength(length);
    return entry;
  }

  void Write(const vorta::BundleWriter& writer, const std::string& bundle) {
    std::string error;
    ASSERT_TRUE(writer.WriteFile(folder + "/" + bundle + ".vorta3d", &error)) << error;
  }

  void WriteBundles() {
    {
      vorta::BundleWriter a;
      a.Add(kHello, vorta::AssetType::Text, "hello");
      a.Add(kHero, vorta::AssetType::Template, R"({"name":"Hero"})");
      vorta::payload::Image pixels;
      pixels.width = 2;
      pixels.height = 2;
      pixels.rgba = vorta::payload::PixelBuffer(16);
      const std::vector<uint8_t> png = vorta::payload::EncodePng(pixels);
      a.Add(kIcon, vorta::AssetType::Texture2D, std::string(png.begin(), png.end()));
      Write(a, "a");
    }
    {
      vorta::BundleWriter b;
      b.Add(kShared, vorta::AssetType::Text, "shared");
      Write(b, "b");
    }
    {
      vorta::BundleWriter heavy;
      heavy.Add(kBig, vorta::AssetType::Text, "big");
      Write(heavy, "heavy");
    }
    {
      vorta::BundleWriter town(true);
      town.Add(kTown, vorta::AssetType::Scene, R"({"roots":[{"name":"Square"}]})");
      Write(town, "town");
    }
  }

  // Writes the bundle files and their list; with loadList the front is given the list.
  void Install(bool loadList = true) {
    WriteBundles();
    AssetBundleSystem::AssetBundleList list;
    list.InitList(true);
    const std::shared_ptr<AssetBundleSystem::AssetBundleInfo> entries[] = {
        Entry("a", {kHello, kHero, kIcon, kGhost}, {"b"}, 100),
        Entry("b", {kShared}, {}, 100),
        Entry("heavy", {kBig}, {}, 10'000'000),
        Entry("town", {kTown, kRuins}, {}, 100),
    };
    for (const auto& entry : entries) list.Dictionary()[entry->Name()] = entry;
    for (const auto& entry : extraEntries) list.Dictionary()[entry->Name()] = entry;
    list.BuildBunldes();
    AssetSystem::GImpl::ToJsonFile<AssetBundleSystem::AssetBundleList>(
        folder + "/" + std::string(AssetSystem::Settings::MANIFEST_JSON), list);
    AssetBundleLoader& front = AssetBundleLoader::Inst();
    AssetBundleMonitor::Inst();
    front.PrepareLoader();
    if (!loadList) return;
    testing_support::RunRoutine(front.LoaderOrNull()->Initialize(nullptr, false));
    ASSERT_TRUE(front.LoaderOrNull()->ListLoaded());
    front.BuildNameMap();
  }

  static AssetBundleLoader& Front() { return AssetBundleLoader::Inst(); }
  static AssetBundleRecord& Record(const std::string& bundle) {
    return *Front().LoaderOrNull()->FindBundle(bundle)->Record;
  }
  static int32_t Refs(const std::string& bundle) { return Record(bundle).RefCount; }
  // The use count of an asset of bundle "a" (its slot's count).
  static int32_t Uses(const char* path) {
    const auto at = std::find(std::begin(kFilesOfA), std::end(kFilesOfA), std::string(path));
    return Record("a").DataRefCount.at(static_cast<size_t>(at - std::begin(kFilesOfA)));
  }

  // Runs a frame task on CoroutineMgr until it ends (at most maxFrames frames).
  bool RunTask(vorta::Enumerator task, int maxFrames = 50) {
    const CoroutineMgr::CoroutineEx ex = CoroutineMgr::StartCoroutineEx(std::move(task));
    return stepper.RunUntil([&] { return !ex.IsRunning(); }, maxFrames);
  }

  static inline const std::string kFilesOfA[] = {kHello, kHero, kIcon, kGhost};

  // Further bundles a test writes into `folder` itself, listed by Install.
  std::vector<std::shared_ptr<AssetBundleSystem::AssetBundleInfo>> extraEntries;

  testing_support::TempDir dir;
  std::string folder;
  testing_support::FrameStepper stepper;
};

}  // namespace resources_test
