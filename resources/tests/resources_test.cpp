// The resource start-up surface: the version check and the configuration download from the
// data version's platform folder, the content-root layout and the start-up task.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "app/resource_startup.h"
#include "app/schedulers/coroutine_mgr.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/net/web_source.h"
#include "app/entry/scene_load_script.h"
#include "app/threads/thread_application.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_system.h"
#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "resources/kr_resource.h"
#include "resources/resource_startup_impl.h"
#include "resources/rms_global.h"
#include "testing/frame_stepper.h"
#include "testing/http_server.h"
#include "testing/http_wait.h"
#include "testing/log_capture.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using artifact::ResourceStartup;
using artifact::resources::InstallResourceStartup;

// Every test starts from reset statics with the real surface installed. The capture and the
// stepper are members, so log lines and frames belong to one test, while the surface, the loader,
// the monitor and the static values are process-wide and have to be put back by hand.
class ResourceStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    D::SetDebugMode(true);
    KRConfig::Instance().jsonData = KRConfig::JsonData();
    // RunStartup expects initialized() to be false right after Initialize, so a true left by an
    // earlier test has to be cleared here.
    KRResource::initialized = false;
    RMSGlobal::ResetStatics();
    InstallResourceStartup();
    stepper.Start();
    Kestrune::Utilities::ThreadApplication::SetPlatform(vorta::Platform::PlatformNumber());
  }

  // A content tree whose version map names data version "1" for this application.
  static void WriteVersionMap(testing_support::TempDir& content) {
    // The DataVer value ends up in RESOURCES_VERSION and as the first folder of the configuration
    // path, which is why tests that call this place config.txt under 1/ResourcesAndroid/.
    content.Write("ResourcePath_ANDROID.dat", R"([{"ExeVer":"1.0.6","DataVer":"1"}])");
  }
  // Takes down what outlives the fixture: the static values, the installed surface, the monitor,
  // the loader and the bundle system. The next test's OnStart then has to build its own front and
  // cannot pass on one left over.
  void TearDown() override {
    D::SetDebugMode(false);
    RMSGlobal::ResetStatics();
    KRConfig::Instance().jsonData = KRConfig::JsonData();
    ResourceStartup::Install(nullptr);
    AssetBundleMonitor::DestroyInst(true);
    AssetBundleLoader::DestroyInst();
    AssetSystem::AssetBundleSystemFactory::SetSystem(nullptr);
    artifact::bundles::RestoreHubDefaults();
  }

  // Runs the start-up task through the installed surface until it reports initialized.
  void RunStartup() {
    ResourceStartup* startup = ResourceStartup::Current();
    // A failed ASSERT returns from this helper only, and the calling test goes on with its own
    // checks.
    ASSERT_NE(startup, nullptr);
    startup->OnStart();
    startup->Initialize();
    // Initialize may only start the work. Completion has to come from the frames run below, so a
    // start-up that finished inside the call would fail here.
    EXPECT_FALSE(startup->initialized());
    ASSERT_TRUE(testing_support::RunFramesUntil(stepper, [&] { return startup->initialized(); }));
  }

  testing_support::LogCapture capture;
  testing_support::FrameStepper stepper;
};

TEST_F(ResourceStartupTest, ConfigurationFromTheDataVersionFolder) {
  struct Case {
    const char* name;
    const char* body;  // null: no file (404)
    bool enable;
    int32_t bundles;
  };
  // The served values, false and 7, both differ from the defaults, true and 0, so that case cannot
  // pass on defaults. A 404 and an empty body must both leave the defaults in place.
  const Case cases[] = {
      {"served", R"({"EnableUpdateData": false, "AssetBundleNum": 7})", false, 7},
      {"missing", nullptr, true, 0},
      {"empty", "", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test and not per case, so the loop resets the state itself. Without this
    // the 7 read in the "served" case would still be there when "missing" expects 0.
    KRConfig::Instance().jsonData = KRConfig::JsonData();
    KRResource::initialized = false;
    // Cleared so that the "1" expected below must have been written by this round's version check.
    RMSGlobal::RESOURCES_VERSION.clear();
    capture.Clear();
    testing_support::TempDir content;
    WriteVersionMap(content);
    if (c.body != nullptr) content.Write("1/ResourcesAndroid/config.txt", c.body);
    // Declared after the content folder, so it is destroyed first and never serves a folder that
    // is already gone.
    testing_support::HttpServer server;
    server.ServeFolder(content.path());
    RMSGlobal::SetContentRoot(server.Url("/"));

    RunStartup();
    EXPECT_EQ(RMSGlobal::RESOURCES_VERSION, "1");
    EXPECT_EQ(ResourceStartup::Current()->EnableUpdateData(), c.enable);
    EXPECT_EQ(ResourceStartup::Current()->AssetBundleNum(), c.bundles);
    // A lower bound, so a repeated request does not fail the test; what counts is that the path
    // contains both the data version and the platform folder.
    EXPECT_GE(server.RequestCount("/1/ResourcesAndroid/config.txt"), 1);
    EXPECT_EQ(capture.Count(vorta::LogLevel::Log, "Start Donwload Config"), 1u);
    // For the served case this gives "EnableUpdateData:False AssetBundleNum:7" followed by two
    // spaces. The trailing spaces are part of the comparison.
    const std::string values = std::string("EnableUpdateData:") + (c.enable ? "True" : "False") +
                               " AssetBundleNum:" + std::to_string(c.bundles) + "  ";
    // The summary has to be the very last message, so anything logged after it would break this
    // check.
    EXPECT_EQ(capture.Messages().back(), values);
  }
}

TEST_F(ResourceStartupTest, PlainFolderRootAndUnreachableServer) {
  testing_support::TempDir content;
  WriteVersionMap(content);
  content.Write("1/ResourcesAndroid/config.txt", R"({"EnableUpdateData": false})");
  RMSGlobal::SetContentRoot(content.str());  // a folder, without its final '/'
  // The missing slash is added when the root is set, and the one root then answers for both the
  // normal and the original path.
  EXPECT_EQ(RMSGlobal::HTTP_PATH(), content.str() + "/");
  EXPECT_EQ(RMSGlobal::ORIGINAL_HTTP_PATH(), content.str() + "/");
  RunStartup();
  EXPECT_FALSE(KRResource::EnableUpdateData());

  // Nothing listens: the requests fail, the start-up still ends and the values stay.
  KRResource::initialized = false;
  int port = 0;
  {
    // Lives just long enough to be given a port. Its destruction at the closing brace leaves that
    // port without a listener.
    testing_support::HttpServer gone;
    port = gone.Port();
  }
  RMSGlobal::SetContentRoot("http://127.0.0.1:" + std::to_string(port) + "/VQN/TW/");
  RunStartup();
  // The configuration was not cleared between the two runs and its default is true, so false here
  // shows that the value read from the folder survived the failed download.
  EXPECT_FALSE(KRResource::EnableUpdateData());
  EXPECT_TRUE(capture.Contains("FTPCheckError"));
}

// No content root is set here, so the paths are built from the host table instead of from a given
// root.
TEST_F(ResourceStartupTest, ContentRootLayout) {
  ASSERT_FALSE(RMSGlobal::PROJECT_HTTP_ADDRESS().empty());
  const std::string host = RMSGlobal::PROJECT_HTTP_ADDRESS().front();
  EXPECT_EQ(RMSGlobal::HTTP_PATH(), "https://" + host + "/VQN/TW/");
  EXPECT_EQ(RMSGlobal::ORIGINAL_HTTP_PATH(),
            "https://" + RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS() + "/VQN/TW/");
  // Cached across a change of index.
  RMSGlobal::HTTP_PATH_INDEX = 99;
  EXPECT_EQ(RMSGlobal::HTTP_PATH(), "https://" + host + "/VQN/TW/");

  // The reset drops the cached path, which makes the next read build it again. It also puts the
  // index back to 0, so 99 has to be assigned after it.
  RMSGlobal::ResetStatics();
  RMSGlobal::HTTP_PATH_INDEX = 99;
  try {
    RMSGlobal::HTTP_PATH();
    FAIL() << "no error for an index outside the host list";
  } catch (const std::out_of_range& e) {
    // The exception carries just this short name; the readable reason is in the error line counted
    // below.
    EXPECT_STREQ(e.what(), "GetHttpPath");
  }
  EXPECT_EQ(capture.Count(vorta::LogLevel::Error,
                          "Length of PROJECT_HTTP_ADDRESS = 0 or index out of range"),
            1u);
  // Without a root the configuration step logs and ends; the start-up still completes.
  RunStartup();
  // Index 99 is still set, so this run had no usable root. True is the default that SetUp
  // restored, not a downloaded value.
  EXPECT_TRUE(KRResource::EnableUpdateData());
}

TEST_F(ResourceStartupTest, ScriptUpdateThroughTheSeamReportsAnUnreachableList) {
  int done = 0;
  std::string reason;
  CoroutineMgr::CoroutineEx task =
      CoroutineMgr::StartCoroutineEx(ResourceStartup::Current()->UpdateLuaScripts(
          [&] { ++done; }, [&](const std::string& r) { reason = r; }));
  // Waits on the task handle and not on a callback, so the test also ends if neither callback is
  // called.
  ASSERT_TRUE(testing_support::RunFramesUntil(stepper, [&] { return !task.IsRunning(); }));
  EXPECT_EQ(done, 0);
  // This also fails if the error callback never ran, because the reason would then still be empty.
  EXPECT_NE(reason.find("LuaScriptPathList.txt"), std::string::npos) << reason;
}

TEST_F(ResourceStartupTest, InstanceIsOneSceneObject) {
  KRResource& first = KRResource::instance();
  EXPECT_EQ(first.Name(), "KRResource");
  EXPECT_EQ(&KRResource::instance(), &first);
  // Destroys the object behind the first reference, so from here on only the second one may be
  // used.
  vorta::DestroyNow(&first.Owner());
  KRResource& again = KRResource::instance();
  EXPECT_FALSE(again.IsDestroyed());
  // One result means that the destroyed instance is no longer found and that asking again made a
  // single replacement.
  EXPECT_EQ(vorta::SceneObject::FindAllOfType<KRResource>(true).size(), 1u);
}

TEST_F(ResourceStartupTest, OnStartMakesTheFrontOnceAndBindsTheHubToRMSGlobal) {
  ResourceStartup* startup = ResourceStartup::Current();
  startup->OnStart();
  AssetBundleLoader* front = &AssetBundleLoader::Inst();
  AssetBundleMonitor* monitor = &AssetBundleMonitor::Inst();
  // A second start must keep both objects: a new loader or monitor would lose the state that the
  // first had gathered.
  startup->OnStart();
  EXPECT_EQ(&AssetBundleLoader::Inst(), front);
  EXPECT_EQ(&AssetBundleMonitor::Inst(), monitor);
  EXPECT_EQ(front->Monitor(), monitor);

  // Live reads and the write-back of the data version.
  using AssetSystem::Settings;
  RMSGlobal::GAMEFPS_SCENES = "Assets/Scenes/A.vorta";
  RMSGlobal::CAHCE_SERVER_IP = "10.1.2.3";
  // Two different values are used, one written through the settings and one written directly to
  // RMSGlobal. A copy held on either side would show the old one in the check that follows.
  Settings::SetRESOURCES_VERSION("2.0.0.1");
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION, "2.0.0.1");
  RMSGlobal::RESOURCES_VERSION = "2.0.0.2";
  EXPECT_EQ(Settings::RESOURCES_VERSION(), "2.0.0.2");
  EXPECT_EQ(Settings::BUILD_SCENES(), "Assets/Scenes/A.vorta");
  EXPECT_EQ(Settings::ResourceFacade.CacheServerAddress(), "10.1.2.3");
  EXPECT_EQ(Settings::ResourceFacade.SiteRoot(), RMSGlobal::HTTP_PATH());

  // An index outside the host list: the slot answers empty and logs, nothing is thrown.
  RMSGlobal::ResetStatics();
  // Set after the reset, which puts the index back to 0 and drops the cached path; with the path
  // still cached the bad index would go unnoticed.
  RMSGlobal::HTTP_PATH_INDEX = 99;
  // A starting value that is not empty, so the empty answer checked below must come from the call.
  std::string root = "unset";
  EXPECT_NO_THROW(root = Settings::ResourceFacade.SiteRoot());
  EXPECT_EQ(root, "");
  // The text in parentheses is that of the exception which HTTP_PATH raises for a bad index; the
  // slot turns it into a log line.
  EXPECT_TRUE(capture.Contains("SiteRoot: no content root (GetHttpPath)"));
}

TEST_F(ResourceStartupTest, BundleDataBeforeAnyListCheckLogsAndEnds) {
  ResourceStartup::Current()->OnStart();
  // False as long as no list check has run; the test with a shipped list sees it turn true after
  // CheckManifest.
  EXPECT_FALSE(KRResource::FirstDownload());
  EXPECT_EQ(testing_support::RunRoutine(ResourceStartup::Current()->InitializeBundleData(false)),
            0);
  EXPECT_FALSE(AssetBundleLoader::Inst().IsInited());
  EXPECT_TRUE(capture.Contains("InitializeBundleData: the bundle list has not been checked"));
}

// The hub's persistent and shipped folders in temporary folders while it lives.
class TempFolders {
 public:
  // The old paths are read in the initializer list, before the body points the application at the
  // two temporary folders.
  TempFolders()
      : oldPersistent_(Kestrune::Utilities::ThreadApplication::persistentDataPath()),
        oldShipped_(Kestrune::Utilities::ThreadApplication::streamingAssetsPath()) {
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(persistent_.str());
    Kestrune::Utilities::ThreadApplication::SetStreamingAssetsPath(shipped_.str());
  }
  // The members are destroyed after this body, so the old paths are back in place before the
  // temporary folders go away.
  ~TempFolders() {
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(oldPersistent_);
    Kestrune::Utilities::ThreadApplication::SetStreamingAssetsPath(oldShipped_);
  }

 private:
  std::string oldPersistent_;
  std::string oldShipped_;
  testing_support::TempDir persistent_;
  testing_support::TempDir shipped_;
};

// Yields the inner task, which the scheduler runs to its end before resuming here, and only then
// sets the flag. The flag is held by pointer, so it must outlive the coroutine.
vorta::Enumerator Track(vorta::Enumerator task, bool* ended) {
  co_yield std::move(task);
  *ended = true;
}

TEST_F(ResourceStartupTest, BundleDataAfterAListCheckMapsTheShippedNames) {
  using AssetSystem::Settings;
  // Must come before the settings are asked for the shipped path and before OnStart, so that both
  // see the temporary folders.
  const TempFolders folders;
  const std::string shipped = Settings::Get(eVarFlag::StreamingAssetsPath);
  std::filesystem::create_directories(shipped);
  AssetBundleSystem::AssetBundleList list;
  list.InitList(false);
  auto entry = std::make_shared<AssetBundleSystem::AssetBundleInfo>();
  entry->SetBundleName("ui");
  entry->SetFileName("ui.vorta3d");
  entry->SetMD5("m");
  // The only file in the list. Its full path is what the short name "UI/Login" has to resolve to
  // at the end of the test.
  entry->SetFiles(vorta::List<std::string>{"Assets/ResourcesBuild/FirstBundle/UI/Login.txt"});
  list.Bundles()->push_back(entry);
  AssetSystem::GImpl::ToJsonFile<AssetBundleSystem::AssetBundleList>(shipped + "/Manifest.bytes",
                                                                     list);

  ResourceStartup::Current()->OnStart();
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  bool checked = false;
  // The list check has to end before InitializeBundleData starts; without a checked list that step
  // logs and ends without initializing.
  Settings::StartCoroutine(Track(front.CheckManifest(false), &checked));
  EXPECT_TRUE(testing_support::RunFramesUntil(stepper, [&] { return checked; }));
  EXPECT_TRUE(KRResource::FirstDownload());
  bool initialized = false;
  Settings::StartCoroutine(
      Track(ResourceStartup::Current()->InitializeBundleData(false), &initialized));
  EXPECT_TRUE(testing_support::RunFramesUntil(stepper, [&] { return initialized; }));
  EXPECT_TRUE(front.Done);
  // The lookup name is the listed path without the leading "Assets/ResourcesBuild/FirstBundle/"
  // and without the extension.
  EXPECT_EQ(front.Map("UI/Login"), "Assets/ResourcesBuild/FirstBundle/UI/Login.txt");
}

// Stands in for the version check: ends after a few frames and records that it ran.
class VersionCheckStartup : public artifact::resources::ResourceStartupImpl {
 public:
  vorta::Enumerator LoadResourcePath(bool /*setResourcesVersionPath*/) override {
    return Check(&checked);
  }
  // Static and given only the flag's address, so the coroutine does not use the object itself. The
  // flag is a member of that object, which therefore has to live until the routine ends.
  static vorta::Enumerator Check(bool* flag) {
    // The three yields put frames between the start and the end of the check. If it ended at once,
    // a script that did not wait for it would go unnoticed.
    for (int i = 0; i < 3; ++i) co_yield nullptr;
    *flag = true;
  }
  bool checked = false;
};

TEST_F(ResourceStartupTest, SceneLoadScriptWaitsForTheVersionCheckThenTheBundleData) {
  const TempFolders folders;
  auto owned = std::make_unique<VersionCheckStartup>();
  // Taken before ownership moves to Install. It stays usable because the surface remains installed
  // until TearDown.
  VersionCheckStartup* startup = owned.get();
  ResourceStartup::Install(std::move(owned));
  startup->OnStart();
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  bool checked = false;
  AssetSystem::Settings::StartCoroutine(Track(front.CheckManifest(true), &checked));
  ASSERT_TRUE(testing_support::RunFramesUntil(stepper, [&] { return checked; }));
  // Cleared after the list check, so the true awaited below must be set after the script has been
  // created.
  front.Done = false;

  vorta::SceneObject* object = vorta::SceneObject::Create("SceneLoadScript");
  object->CreateComponent<SceneLoadScript>();
  bool doneBeforeCheck = false;
  ASSERT_TRUE(testing_support::RunFramesUntil(stepper, [&] {
    // Looked at in every round, because the final state alone has both flags set and cannot tell
    // which came first.
    if (front.Done && !startup->checked) doneBeforeCheck = true;
    return front.Done;
  }));
  EXPECT_TRUE(startup->checked);
  EXPECT_FALSE(doneBeforeCheck);
  EXPECT_TRUE(object->IsPersistent());
}

}  // namespace
