/*
 * Checks the table behind Settings::Get, which turns an eVarFlag into a path, name or version
 * string. Expected values come from what the hub fixture sets up: the data folder, the site roots
 * and the facade that holds the live version. Later tests change those sources between reads, or
 * replace the facade with an unbound one, to show that each read follows the current state.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/threads/thread_application.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"

namespace {

using AssetSystem::Settings;
using bundles_test::HubTest;

TEST_F(HubTest, PathTable) {
  // Flags in the closing rows have no value of their own and read as empty text, not as an error.
  // The FTP row expects two slashes between the address and "TW".
  const std::vector<std::pair<eVarFlag, std::string>> rows = {
      {eVarFlag::Version, "1.0.0.5"},
      {eVarFlag::AssetBundleFilesPath, "/data/files/AssetBundles"},
      {eVarFlag::UnpackTempPath, "/data/files/TempPackages"},
      {eVarFlag::DefferedUnpackTempPath, "/data/files/TempPackagesDeffered"},
      {eVarFlag::WebSitePath, bundles_test::kRoot},
      {eVarFlag::OriginalWebSitePath, bundles_test::kOriginalRoot},
      {eVarFlag::AssetBundleFolderName, "AssetBundle"},
      {eVarFlag::BasePackageFolderName, "BasePackage"},
      {eVarFlag::PatchPackageFolderName, "PatchPackage"},
      {eVarFlag::StreamingAssetsPath, "/app/shipped/FirstLoad/Android"},
      {eVarFlag::StreamingAssetsPlatformRoot, "/app/shipped/FirstLoad"},
      {eVarFlag::StreamingAssetsBackupPath, "Assets/StreamingAssetsBackup"},
      {eVarFlag::BuildAssetBundleOutput, "Output/Android"},
      {eVarFlag::BuildScenes, "Assets/01.Scenes/Main.vorta"},
      {eVarFlag::ProjectName, "VQN"},
      {eVarFlag::FTPPath, "ftp://" + ProjectSetting::Project_FTP_Address() + "//TW/"},
      {eVarFlag::FTPUsername, "VQN"},
      {eVarFlag::FTPPassword, std::string(ProjectSetting::Project_FTP_Password)},
      {eVarFlag::CacheServerIP, "10.0.0.9"},
      {eVarFlag::CacheServerPort, "8126"},
      {eVarFlag::Unknown, ""},
      {eVarFlag::BuildRoot, ""},
      {eVarFlag::OriginalLanguage, ""},
      {eVarFlag::Language, ""},
      {eVarFlag::BuildRootTail, ""},
      {eVarFlag::ProjectRoot, ""},
  };
  for (const auto& [flag, value] : rows) {
    EXPECT_EQ(Settings::Get(flag), value) << static_cast<int>(flag);
  }
  // Casting a number to the enum must be harmless: these values, -1 included, fall through to
  // empty text.
  for (int flag : {26, 27, 1000, -1}) {
    EXPECT_EQ(Settings::Get(static_cast<eVarFlag>(flag)), "") << flag;
  }
  EXPECT_EQ(Settings::GetAssetBundleFileFolder(), "/data/files/AssetBundles");
  EXPECT_EQ(Settings::BUILD_SCENES(), "Assets/01.Scenes/Main.vorta");
}

TEST_F(HubTest, PathTableIsBuiltFromCurrentValues) {
  // Nothing is cached: the folders, the editor rows and the version mode are read per call.
  Kestrune::Utilities::ThreadApplication::SetPersistentDataPath("/other/");
  // The folder was set with a trailing slash, and the join adds no second one: "/other/" gives
  // "/other/AssetBundles".
  EXPECT_EQ(Settings::Get(eVarFlag::AssetBundleFilesPath), "/other/AssetBundles");
  // In the editor both unpack folders are relative and end in "/", and no longer depend on the
  // persistent folder.
  Settings::SetIsEditor(true);
  EXPECT_EQ(Settings::Get(eVarFlag::UnpackTempPath), "AssetBundleUnpack/");
  EXPECT_EQ(Settings::Get(eVarFlag::DefferedUnpackTempPath), "AssetBundleUnpackDeffered/");
  Settings::SetIsEditor(false);

  // The version has three sources. Build mode reads BUILD_DATA_VERSION, and temp mode started on
  // top of it takes over with TEMP_DATA_VERSION. Ending temp mode goes back to the live facade
  // version, not to the build one, so "9.9" does not return.
  Settings::BUILD_DATA_VERSION = "9.9";
  Settings::TEMP_DATA_VERSION = "temp";
  Settings::BeginBuild();
  EXPECT_EQ(Settings::Get(eVarFlag::Version), "9.9");
  Settings::BeginTempMode();
  EXPECT_EQ(Settings::Get(eVarFlag::Version), "temp");
  Settings::EndTempMode();
  EXPECT_EQ(Settings::Get(eVarFlag::Version), "1.0.0.5");

  // The data version is read and written live through the facade's slots.
  Settings::SetRESOURCES_VERSION("2.0");
  // The fixture's own variable backs the slot, so a write through Settings shows up in it
  // directly.
  EXPECT_EQ(version, "2.0");
  EXPECT_EQ(Settings::Get(eVarFlag::Version), "2.0");
}

TEST_F(HubTest, UnboundFacadeReadsEmptyAndDropsWrites) {
  // A default-constructed facade has no slots bound. Reads then give empty text quietly, whereas a
  // write is lost and logs one error that names the dropped value.
  Settings::ResourceFacade = artifact::bundles::FacadeValues();
  EXPECT_EQ(Settings::Get(eVarFlag::Version), "");
  EXPECT_EQ(Settings::Get(eVarFlag::WebSitePath), "");
  EXPECT_EQ(Settings::Get(eVarFlag::CacheServerIP), "");
  Settings::SetRESOURCES_VERSION("3.0");
  EXPECT_EQ(Settings::RESOURCES_VERSION(), "");
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "not bound; 3.0 dropped"), 1u);
}

TEST_F(HubTest, PlatformWords) {
  // The platform word appears as the last folder in paths such as "Output/Android".
  EXPECT_EQ(Settings::PlatformString(), "Android");
  EXPECT_EQ(Settings::RuntimePlatformToPlatformString(static_cast<int>(vorta::PlatformId::Desktop)),
            "PC");
  // A platform number without a word of its own maps to "Unknown" instead of failing.
  EXPECT_EQ(Settings::RuntimePlatformToPlatformString(0), "Unknown");
  EXPECT_EQ(Settings::BuildOutputRoot(), "");
}

}  // namespace
