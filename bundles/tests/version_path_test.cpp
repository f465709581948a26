/*
 * Checks how the hub builds version paths, web folders and build output paths from a content type,
 * a version and a platform. Where a call passes no version or platform, the fixture's own values
 * are used. The two kinds of trouble are kept apart: a refused content type throws and logs
 * nothing, while a missing version or site root is logged and the call still returns.
 */
#include <gtest/gtest.h>

#include <string>

#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/types/errors.h"

namespace {

using AssetSystem::Settings;
using bundles_test::HubTest;
using bundles_test::kOriginalRoot;
using bundles_test::kRoot;

// Runs `call` and returns the argument error's message, or "no error".
template <class F>
std::string ArgumentErrorOf(F call) {
  // Only ArgumentError is caught, so any other exception fails the test. The refusals below carry
  // just the parameter's name, "type", as their message.
  try {
    call();
  } catch (const vorta::ArgumentError& error) {
    return error.what();
  }
  return "no error";
}

TEST_F(HubTest, WebFolders) {
  const std::string v = "1.0.0.5";
  struct Row {
    eContentType type;
    std::string tail;
  };
  // The Platform folder alone ends in "/", which is why joining a file name to it is checked
  // separately below.
  for (const Row& row : {Row{eContentType::AssetBundle, "/ResourcesAndroid/AssetBundle"},
                         Row{eContentType::BasePackage, "/ResourcesAndroid/BasePackage"},
                         Row{eContentType::PatchPackage, "/ResourcesAndroid/PatchPackage"},
                         Row{eContentType::Platform, "/ResourcesAndroid/"}}) {
    EXPECT_EQ(Settings::VersionPath(row.type), v + row.tail);
    EXPECT_EQ(Settings::GetWebFolder(row.type), kRoot + v + row.tail);
    // A version passed in replaces the current one for this call only.
    EXPECT_EQ(Settings::GetWebFolder(row.type, "7"), kRoot + std::string("7") + row.tail);
    EXPECT_EQ(Settings::GetOriginalWebFolder(row.type), kOriginalRoot + v + row.tail);
  }
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 0u);

  // A file in a folder gets one "/", also after the Platform folder's own.
  EXPECT_EQ(Settings::Combine(Settings::GetWebFolder(eContentType::AssetBundle), "a.vorta3d"),
            kRoot + v + "/ResourcesAndroid/AssetBundle/a.vorta3d");
  EXPECT_EQ(Settings::Combine(Settings::VersionPath(eContentType::Platform, v), "Package.json"),
            v + "/ResourcesAndroid/Package.json");
  EXPECT_EQ(Settings::VersionPathPlatform(eContentType::BasePackage, "IOS"),
            v + "/ResourcesIOS/BasePackage");
}

TEST_F(HubTest, WebFolderWithoutDataVersionKeepsTheSiteRoot) {
  // The hub sees this fixture member as its data version, so clearing it acts like a start before
  // the version is known.
  version.clear();
  // The rooted version path would replace the root in a join; it is appended as text.
  EXPECT_EQ(Settings::VersionPath(eContentType::AssetBundle), "/ResourcesAndroid/AssetBundle");
  // The folder is still returned, only without the version part, and each of the two calls logs
  // its own error once.
  EXPECT_EQ(Settings::GetWebFolder(eContentType::AssetBundle),
            std::string(kRoot) + "/ResourcesAndroid/AssetBundle");
  EXPECT_EQ(Settings::GetOriginalWebFolder(eContentType::Platform),
            std::string(kOriginalRoot) + "/ResourcesAndroid/");
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Settings.GetWebFolder: no data version yet"), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Settings.GetOriginalWebFolder: no data version"),
            1u);

  Settings::ResourceFacade.SiteRoot = nullptr;
  log.Clear();
  // A version is passed here, so the missing root is the only thing left to report. The log was
  // cleared to drop the errors from above.
  Settings::GetWebFolder(eContentType::AssetBundle, "1.0");
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "no content-server root"), 1u);
}

TEST_F(HubTest, TypeRefusals) {
  // Numbers on both sides of the accepted types, to check the upper and the lower bound.
  const auto four = static_cast<eContentType>(4);
  const auto negative = static_cast<eContentType>(-1);
  EXPECT_EQ(ArgumentErrorOf([&] { Settings::VersionPath(four); }), "type");
  EXPECT_EQ(ArgumentErrorOf([&] { Settings::VersionPath(negative, "1.0"); }), "type");
  EXPECT_EQ(ArgumentErrorOf([&] { Settings::GetWebFolder(four); }), "type");
  EXPECT_EQ(ArgumentErrorOf([&] { Settings::GetOriginalWebFolder(four); }), "type");
  // Platform is a proper type for VersionPath, but the calls that take a platform name and the
  // build output calls refuse it.
  EXPECT_EQ(ArgumentErrorOf(
                [&] { Settings::VersionPathPlatform(eContentType::Platform, "1.0", "Android"); }),
            "type");
  EXPECT_EQ(ArgumentErrorOf([&] { Settings::VersionPathPlatform(four, "Android"); }), "type");
  EXPECT_EQ(ArgumentErrorOf([&] { Settings::BuildPackageOutputPath(eContentType::Platform); }),
            "type");
  EXPECT_EQ(
      ArgumentErrorOf([&] { Settings::BuildPackageOutputPath(eContentType::Platform, "Android"); }),
      "type");
  // Refusals change nothing and log nothing.
  EXPECT_EQ(Settings::Get(eVarFlag::Version), "1.0.0.5");
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 0u);

  // BuildRoot is empty, so the build output is the version path itself.
  EXPECT_EQ(Settings::BuildPackageOutputPath(eContentType::PatchPackage),
            "1.0.0.5/ResourcesAndroid/PatchPackage");
  // The platform passed in takes the place of the current one, Android, in the folder name.
  EXPECT_EQ(Settings::BuildPackageOutputPath(eContentType::AssetBundle, "PC"),
            "1.0.0.5/ResourcesPC/AssetBundle");
}

}  // namespace
