// The bundle update as the scripts drive it, through the real bindings, the downloader and the
// loader over the HTTPS content server; and the status properties and forwarders they read.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bundles/asset_bundle_loader.h"
#include "engine/assets/text_asset.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "resources/kr_resource.h"
#include "resources/lua_bindings.h"
#include "resources/rms.h"
#include "resources/tests/update_drivers_fixture.h"

namespace resources_test {
namespace {

using vorta::lua::LuaError;
using vorta::lua::Value;

// Puts a Lua state with the resources bindings on top of the update fixture, so a chunk reaches
// the same static RMS and KRResource state that the C++ checks read.
class UpdateDriversLua : public UpdateDriversTest {
 protected:
  void SetUp() override {
    UpdateDriversTest::SetUp();
    vorta::lua::BindingRegistry registry;
    artifact::resources::RegisterResourcesBindings(registry);
    state.Bind(registry);
  }
  // Turns a script error into a test failure and lets the test go on; Get has no such catch, so an
  // error there leaves the test body as a LuaError.
  void Run(std::string_view chunk) {
    try {
      state.DoString(chunk, "test");
    } catch (const LuaError& e) {
      ADD_FAILURE() << e.message();
    }
  }
  Value Get(std::string_view expression) {
    return state.DoString(std::string("return ") + std::string(expression), "get").at(0);
  }
  // The expression is evaluated again on each poll, side effects included, which is what lets
  // pump() below confirm downloads while it waits.
  bool Until(std::string_view expression) {
    return Drive([&] { return Get(expression).AsBool(); });
  }

  vorta::lua::LuaState state;
};

TEST_F(UpdateDriversLua, TheScriptsRoadUpdatesTheBundlesAndLoadsTheNewContent) {
  WriteLocalV1();
  ServeV2();
  RMS::OnStart();
  Run(R"lua(
    kr = KRResource.instance
    KRResource.CheckManifest()
  )lua");
  ASSERT_TRUE(Until("kr.CheckManifestCompleted"));
  Run("KRResource.CheckDownloadSize(2, 65535)");
  ASSERT_TRUE(Until("kr.CheckDownloadSizeCompleted"));
  // The first mask, 2, takes in greet alone; the second, 65535, adds the Stage bundle extra. The
  // bundle same has an identical entry in both lists, so neither size counts it.
  EXPECT_EQ(Get("KRResource.need_small_download_size").AsInteger(), greet2.info->FileLength());
  EXPECT_EQ(Get("KRResource.need_big_download_size").AsInteger(),
            greet2.info->FileLength() + extra.info->FileLength());

  // pump does in Lua what RunConfirming does in C++: it clears the announcement flag and counts
  // it, then returns the completion flag for Until to test.
  Run(R"lua(
    cleared = 0
    KRResource.DownloadAndLoadAssets()
    function pump()
      if KRResource.check_start_download then
        KRResource.check_start_download = false
        cleared = cleared + 1
      end
      return kr.DownloadAndReloadCompleted
    end
  )lua");
  ASSERT_TRUE(Until("pump()"));
  EXPECT_GE(Get("cleared").AsInteger(), 1);
  EXPECT_FALSE(Get("KRResource.IsDownloadError(false)").AsBool());
  EXPECT_FALSE(Get("KRResource.IsUnknownError()").AsBool());
  EXPECT_EQ(
      secure.RequestCount(Served("/" + PackageFolder(patch_test::kVersion) + "package_000.pkg")),
      1);
  // No argument: every catalog, so the Stage bundle came too, loose.
  EXPECT_EQ(secure.RequestCount(Served(LoosePath(extra.info))), 1);
  EXPECT_EQ(ReadBundle("extra"), extra.bytes);
  EXPECT_EQ(Get("RMS.GetRemoteListMD5()").AsText(), ServerV2().MD5());

  // The load reports through a callback, so the result is kept in a global that the test can poll;
  // it is set to nil first.
  Run(R"lua(
    loaded = nil
    KRResource.Load("Greeting", "", function(name, asset) loaded = asset end)
  )lua");
  ASSERT_TRUE(Until("loaded ~= nil"));
  const auto* text = dynamic_cast<vorta::TextAsset*>(Get("loaded").AsObject().GetOrNull());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(), "hello v2");
}

TEST_F(UpdateDriversLua, StatusPropertiesAreReadOnlyButTwoAndTheForwardersAnswer) {
  RMS::OnStart();
  Run("kr = KRResource.instance");
  for (const char* name :
       {"FirstLoad", "CheckManifestCompleted", "CheckDownloadSizeCompleted",
        "DownloadAndReloadCompleted", "DownloadCompleted", "DownloadProcessRunning",
        "DownloadCheckFinished", "NeedDownload", "DownloadError"}) {
    SCOPED_TRACE(name);
    const std::string read = std::string("kr.") + name;
    const bool before = Get(read).AsBool();
    // The failed assignment makes pcall return false and the message, and select(2, ...) picks the
    // message. Had the write gone through, pcall would return just true and Get would have no
    // value to read.
    const Value error = Get("select(2, pcall(function() " + read + " = not " + read + " end))");
    EXPECT_NE(error.AsText().find("is read-only"), std::string::npos) << error.AsText();
    EXPECT_EQ(Get(read).AsBool(), before);
  }
  EXPECT_TRUE(Get("kr.FirstLoad").AsBool());
  EXPECT_TRUE(Get("kr.DownloadCompleted").AsBool());
  KRResource::instance().CheckManifestCompleted = true;
  EXPECT_TRUE(Get("kr.CheckManifestCompleted").AsBool()) << "the live value";

  // FirstDownload is kept on the AssetBundleLoader instance, so it is checked in both directions:
  // a Lua write seen from C++, then a C++ write seen from Lua.
  Run("kr.FirstDownload = true");
  EXPECT_TRUE(AssetBundleLoader::Inst().FirstDownload);
  AssetBundleLoader::Inst().FirstDownload = false;
  EXPECT_FALSE(Get("kr.FirstDownload").AsBool());
  Run("kr.DownloadCoroutine = nil");
  EXPECT_TRUE(Get("kr.DownloadCoroutine == nil").AsBool());

  // Before any list check or update.
  Run(R"lua(
    now, max = RMS.GetVerifyFilesCount()
    RMS.OnDisplayDownloadInfo(function() error("never called") end)
  )lua");
  // The two out parameters of the C++ GetVerifyFilesCount come back to Lua as two return values.
  EXPECT_EQ(Get("now").AsInteger(), 0);
  EXPECT_EQ(Get("max").AsInteger(), 0);
  EXPECT_TRUE(Get("RMS.GetLocalListMD5() == nil").AsBool());
  EXPECT_TRUE(Get("RMS.GetRemoteListMD5() == nil").AsBool());
  EXPECT_TRUE(Get("RMS.AutoSaveManifest").AsBool());
  Run("RMS.AutoSaveManifest = false");
  EXPECT_FALSE(RMS::AutoSaveManifest());
  EXPECT_FALSE(Get("RMS.CancelDownload").AsBool());
  EXPECT_FALSE(Get("RMS.LoadLocalData").AsBool());
  // The assignment raises no error, since Run would report one, yet the value reads back false.
  Run("RMS.LoadLocalData = true");
  EXPECT_FALSE(Get("RMS.LoadLocalData").AsBool()) << "the empty switch";
  EXPECT_EQ(Get("RMS.InfoType.Title").AsInteger(), 1);
}

}  // namespace
}  // namespace resources_test
