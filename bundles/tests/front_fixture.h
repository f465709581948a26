#pragma once
// The bundle front over stand-in bundles: a temporary persistent folder, bundle files written
// with the bundle writer, the bundle list written as "Manifest.bytes", and the front given its
// Loader and name map as the start-up tasks do. Frames are stepped by the test; the hub's
// default StartCoroutine runs tasks on the bundle monitor. Each text asset carries one
// sub-asset "part", so a sub-asset load gives two objects: the asset, then the part.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/threads/thread_application.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_system.h"
#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "bundles/tests/list_fixture.h"
#include "engine/assets/asset.h"
#include "engine/assets/asset_operation.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/text_asset.h"
#include "testing/frame_stepper.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace bundles_test {

class FrontTest : public HubTest {
 protected:
  using Bundles = std::vector<std::pair<std::string, std::vector<std::string>>>;

  void SetUp() override {
    HubTest::SetUp();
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
    HubTest::TearDown();
  }

  // Writes the bundles and their list, then prepares the front's Loader, registers the list
  // from the file and builds the name map.
  void Install(const Bundles& bundles) {
    AssetBundleSystem::AssetBundleList list;
    list.InitList(false);
    for (const auto& [name, files] : bundles) {
      auto entry = MakeEntry(name);
      entry->SetFiles(vorta::List<std::string>(files.begin(), files.end()));
      entry->SetTotalLength(100);
      entry->SetFileLength(100);
      vorta::BundleWriter writer;
      for (const std::string& file : files) {
        const uint32_t index = writer.Add(file, vorta::AssetType::Text, "text of " + file);
        writer.AddSubObject(index, "part", vorta::AssetType::Text, "part of " + file);
      }
      std::string error;
      ASSERT_TRUE(writer.WriteFile(folder + "/" + *entry->FileName(), &error)) << error;
      list.Bundles()->push_back(entry);
    }
    AssetSystem::GImpl::ToJsonFile<AssetBundleSystem::AssetBundleList>(
        folder + "/" + std::string(AssetSystem::Settings::MANIFEST_JSON), list);
    AssetBundleLoader& front = AssetBundleLoader::Inst();
    front.PrepareLoader();
    testing_support::RunRoutine(front.LoaderOrNull()->Initialize(nullptr, false));
    ASSERT_TRUE(front.LoaderOrNull()->ListLoaded());
    front.BuildNameMap();
  }

  int32_t Refs(const std::string& bundle) {
    return AssetBundleLoader::Inst().LoaderOrNull()->FindBundle(bundle)->Record->RefCount;
  }

  testing_support::TempDir dir;
  std::string folder;
  testing_support::FrameStepper stepper;
};

}  // namespace bundles_test
