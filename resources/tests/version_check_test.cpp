// The start-up version check, the version dialog and the configuration download against the
// in-process HTTPS content server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/config/project_setting.h"
#include "app/schedulers/coroutine_mgr.h"
#include "app/threads/thread_application.h"
#include "bundles/settings.h"
#include "engine/core/main_thread.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/net/web_request.h"
#include "engine/ui/ui_widgets.h"
#include "resources/click_hub.h"
#include "resources/kr_resource.h"
#include "resources/lua_bindings.h"
#include "resources/rms.h"
#include "resources/rms_global.h"
#include "resources/tests/content_server_fixture.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using vorta::LogLevel;

// The confirm button of the test scene: records listeners and clicks them on request.
class TestClickHub : public vorta::Component, public artifact::resources::ClickHub {
 public:
  VORTA_OBJECT_TYPE("Tests.TestClickHub")
  void ClearListener() override {
    listeners.clear();
    ++clears;
  }
  void AddClickListener(std::function<void()> listener) override {
    listeners.push_back(std::move(listener));
  }
  // Runs the listeners in the order they were added, as one press of the button.
  void Click() {
    for (auto& listener : listeners) listener();
  }
  std::vector<std::function<void()>> listeners;
  // Counts the ClearListener calls. One clear together with one listener left over shows that the
  // dialog cleared the button before adding its own.
  int clears = 0;
};

// Opens with the UTF-8 byte order mark, which the reader has to skip. The checks run as version
// 1.0.6, so the 1.0.5 row is passed over and A, from the first of the two 1.0.6 rows, is expected.
const char* kTwoRows =
    "\xEF\xBB\xBF[{\"ExeVer\":\"1.0.5\",\"DataVer\":\"old\"},"
    "{\"ExeVer\":\"1.0.6\",\"DataVer\":\"A\"},{\"ExeVer\":\"1.0.6\",\"DataVer\":\"B\"}]";

// Drives the version check against the local server: ServeMap, ServeLinks and ServeConfig publish
// the files it reads, and RunUntil steps frames until the awaited state is reached.
class VersionCheckTest : public resources_test::ContentServerTest {
 protected:
  void SetUp() override {
    ContentServerTest::SetUp();
    stepper.Start();
    Kestrune::Utilities::ThreadApplication::SetPlatform(vorta::Platform::PlatformNumber());
    RMS::OnStart();
  }

  void ServeMap(std::string body) { Serve("/VQN/TW/ResourcePath_ANDROID.dat", std::move(body)); }
  void ServeLinks(std::string body) { Serve("/VQN/TW/DownloadUrl_ANDROID.txt", std::move(body)); }
  // The configuration lives under the data version's folder, so its address is not known until the
  // version map has been read.
  void ServeConfig(const std::string& dataVersion, std::string body) {
    Serve("/VQN/TW/" + dataVersion + "/ResourcesAndroid/config.txt", std::move(body));
  }

  bool RunUntil(const std::function<bool()>& done) {
    return ContentServerTest::RunUntil(stepper, done);
  }
  // One version check with a Lua-side callback; returns whether the callback ran.
  bool Check() {
    // called is captured by reference, which is why this method waits for the task to end before
    // returning it. The task can also end without running the callback, as after a resource
    // version error; the result is then false.
    bool called = false;
    CoroutineMgr::CoroutineEx task =
        CoroutineMgr::StartCoroutineEx(KRResource::CheckVersionTask([&] { called = true; }));
    EXPECT_TRUE(RunUntil([&] { return !task.IsRunning(); }));
    return called;
  }
  uint32_t States() const { return static_cast<uint32_t>(RMS::VersionStates); }

  // The version dialog: a KRResource with its widgets, as the scene supplies them.
  struct Dialog {
    KRResource* component = nullptr;
    vorta::SceneObject* root = nullptr;
    vorta::UiText* title = nullptr;
    vorta::UiText* content = nullptr;
    vorta::UiText* button = nullptr;
    TestClickHub* hub = nullptr;
    std::vector<vorta::SceneObject*> hidden;
  };
  // Builds the widgets under a root that starts inactive, so the root becoming active tells a test
  // that the dialog has been shown. The parts put in hidden are ones the dialog must leave
  // inactive.
  Dialog MakeDialog() {
    Dialog d;
    vorta::SceneObject* carrier = vorta::SceneObject::Create("KRResource");
    d.component = carrier->CreateComponent<KRResource>();
    d.root = vorta::SceneObject::Create("uiKRResource", carrier);
    d.root->SetActiveSelf(false);
    auto text = [&](const char* name) {
      return vorta::SceneObject::Create(name, d.root)->CreateComponent<vorta::UiText>();
    };
    d.title = text("Title");
    d.content = text("Content");
    d.button = text("Button");
    d.hub = vorta::SceneObject::Create("Check", d.root)->CreateComponent<TestClickHub>();
    d.component->uiKRResource = d.root;
    d.component->text_Title = d.title;
    d.component->text_Content = d.content;
    d.component->text_Button = d.button;
    d.component->event_Check = vorta::Ref<vorta::Component>(d.hub);
    vorta::Ref<vorta::SceneObject>* parts[] = {
        &d.component->text_ExtraCheck, &d.component->image_False, &d.component->image_Cancel};
    for (auto* part : parts) {
      vorta::SceneObject* object = vorta::SceneObject::Create("part", d.root);
      *part = object;
      d.hidden.push_back(object);
    }
    return d;
  }

  testing_support::LogCapture capture;
  testing_support::FrameStepper stepper;
};

TEST_F(VersionCheckTest, FirstRowWinsAndALaterDifferentVersionIsAResourceVersionError) {
  ServeMap(kTwoRows);
  EXPECT_TRUE(Check());
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION, "A");
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION_PATH, "A/");
  EXPECT_EQ(States(), 0u);
  EXPECT_EQ(AssetSystem::Settings::Get(eVarFlag::Version), "A");

  // The same version again: nothing raised, the callback runs.
  EXPECT_TRUE(Check());
  EXPECT_EQ(States(), 0u);
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION_PATH, "A/");

  int raised = 0;
  KRResource::onResourceVersionError = [&] { ++raised; };
  server.Route("/VQN/TW/ResourcePath_ANDROID.dat",
               [](const httplib::Request&, httplib::Response& res) {
                 res.set_content(R"([{"ExeVer":"1.0.6","DataVer":"B"}])", "text/plain");
               });
  // The path already follows the new map (B/) while RESOURCES_VERSION keeps A; the mismatch raises
  // the error, and the callback is held back.
  EXPECT_FALSE(Check());
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION, "A");
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION_PATH, "B/");
  EXPECT_EQ(States(), 16384u);
  EXPECT_EQ(raised, 1);
}

TEST_F(VersionCheckTest, AFailedOrUnreadableMapIsAnFtpCheckErrorAndKeepsTheVersion) {
  // A good map is read first, so there is a version and a path that the failures must leave alone.
  ServeMap(kTwoRows);
  EXPECT_TRUE(Check());
  // In the last body the first row alone would match 1.0.6, yet one element that is not an object
  // spoils the whole map. The others are empty, not JSON, not an array, or an array without
  // objects.
  const char* bad[] = {"", "not json", "{\"ExeVer\":\"1.0.6\"}", "[1,2]",
                       "[{\"ExeVer\":\"1.0.6\",\"DataVer\":\"A\"}, 3]"};
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    RMS::ResetVersionState();
    ServeMap(body);
    EXPECT_TRUE(Check());  // the callback still runs; the scripts test the flags
    EXPECT_EQ(States(), 8u | 4096u);
    EXPECT_EQ(static_cast<uint32_t>(RMS::versionState), 8u);
    EXPECT_EQ(RMSGlobal::RESOURCES_VERSION, "A");
    EXPECT_EQ(RMSGlobal::RESOURCES_VERSION_PATH, "A/");
  }
}

TEST_F(VersionCheckTest, RefusedDataVersionFoldersAreSkipped) {
  ServeMap(R"([{"ExeVer":"1.0.6","DataVer":"../x"},{"ExeVer":"1.0.6","DataVer":"a/b"},)"
           R"({"ExeVer":"1.0.6","DataVer":""},{"ExeVer":"1.0.6","DataVer":5},)"
           R"({"ExeVer":"1.0.6","DataVer":"C"}])");
  EXPECT_TRUE(Check());
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION_PATH, "C/");
  // Three strings are refused as folder names: ../x, a/b and the empty one. The number 5 is passed
  // over without this message, and the search goes on to C.
  EXPECT_EQ(capture.Count(LogLevel::Error, "refused data version folder"), 3u);

  // With no earlier version to fall back on, a map whose one matching row is refused counts as
  // having no version for this program: flag 2 and no callback.
  RMSGlobal::RESOURCES_VERSION.clear();
  RMSGlobal::RESOURCES_VERSION_PATH.clear();
  ServeMap(R"([{"ExeVer":"1.0.6","DataVer":"../x"}])");
  EXPECT_FALSE(Check());
  EXPECT_EQ(States(), 2u);
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION_PATH, "");
}

TEST_F(VersionCheckTest, AMissingVersionShowsTheDialogInTheDeviceLanguage) {
  struct Case {
    vorta::SystemLanguage language;
    const char* title;
    const char* content;
    const char* button;
  };
  const Case cases[] = {
      {vorta::SystemLanguage::ChineseTraditional, "系統", "遊戲版本不符，前往下載新版本？", "確定"},
      {vorta::SystemLanguage::English, "System",
       "Game vision not matched, go to download new vision?", "Confirm"},
  };
  ServeMap(R"([{"ExeVer":"1.0.5","DataVer":"old"}])");
  // Of the two TW rows the last one wins, the opposite of the version map, where the first
  // matching row does; the MyCard_TW row is not used.
  ServeLinks(R"([{"Version":"TW","Url":"https://store.example/first"},)"
             R"({"Version":"MyCard_TW","Url":"https://store.example/mycard"},)"
             R"({"Version":"TW","Url":"https://store.example/last"}])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    vorta::Platform::SetLanguage(c.language);
    Dialog dialog = MakeDialog();
    vorta::Platform::Reset();
    // Set a second time so the check runs in this row's language whatever Reset did to it.
    vorta::Platform::SetLanguage(c.language);
    RMS::ResetVersionState();
    EXPECT_FALSE(Check());
    EXPECT_EQ(States(), 2u);
    // Check has returned by now, but the dialog can appear later, so frames are stepped until its
    // root is active.
    ASSERT_TRUE(RunUntil([&] { return dialog.root->IsActiveSelf(); }));
    EXPECT_EQ(dialog.title->text, c.title);
    EXPECT_EQ(dialog.content->text, c.content);
    EXPECT_EQ(dialog.button->text, c.button);
    for (vorta::SceneObject* part : dialog.hidden) EXPECT_FALSE(part->IsActiveSelf());
    EXPECT_EQ(dialog.hub->clears, 1);
    ASSERT_EQ(dialog.hub->listeners.size(), 1u);
    EXPECT_TRUE(
        capture.Contains("DOWNLOADURL: " + RMSGlobal::HTTP_PATH() + "DownloadUrl_ANDROID.txt"));
    EXPECT_EQ(capture.Count("DownloadUrl_ANDROID.txt?"), 0u);
    dialog.hub->Click();
    EXPECT_EQ(vorta::Platform::OpenedUrls(),
              std::vector<std::string>{"https://store.example/last"});
    // Destroys the KRResource component made for this row, so that the next row's dialog is the
    // one the error finds.
    vorta::DestroyNow(&dialog.component->Owner());
  }
}

TEST_F(VersionCheckTest, OnlyHttpsStoreLinksAreOpened) {
  ServeMap(R"([{"ExeVer":"1.0.5","DataVer":"old"}])");
  // An http link, a link for another Version, and a body that is no list. In all three cases the
  // dialog still appears with its button wired; the click then opens nothing and logs one error.
  const char* lists[] = {R"([{"Version":"TW","Url":"http://store.example/x"}])",
                         R"([{"Version":"MyCard_TW","Url":"https://store.example/x"}])",
                         "not a list"};
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    ServeLinks(list);
    Dialog dialog = MakeDialog();
    RMS::ResetVersionState();
    vorta::Platform::Reset();
    capture.Clear();
    Check();
    ASSERT_TRUE(RunUntil([&] { return dialog.root->IsActiveSelf(); }));
    ASSERT_EQ(dialog.hub->listeners.size(), 1u);
    dialog.hub->Click();
    EXPECT_TRUE(vorta::Platform::OpenedUrls().empty());
    EXPECT_EQ(capture.Count(LogLevel::Error, "no https store link"), 1u);
    vorta::DestroyNow(&dialog.component->Owner());
  }
}

TEST_F(VersionCheckTest, WithoutDialogWidgetsTheGameVersionErrorIsLogged) {
  // No dialog is made here. The error must still be reported as true when there are no widgets to
  // fill; the log line takes the dialog's place.
  RMS::GameVersionError();
  EXPECT_TRUE(KRResource::IsGameVersionError());
  EXPECT_EQ(capture.Count(LogLevel::Error, "IsGameVersionError: no version dialog"), 1u);
}

TEST_F(VersionCheckTest, StartupChecksThenDownloadsTheConfiguration) {
  ServeMap(kTwoRows);
  ServeConfig("A", R"({"EnableUpdateData":false,"AssetBundleNum":3})");
  KRResource::Initialize();
  // Initialize just starts the work; the flag turns true after frames have been stepped through
  // the version check and the configuration download.
  EXPECT_FALSE(KRResource::initialized);
  ASSERT_TRUE(RunUntil([] { return KRResource::initialized; }));
  EXPECT_FALSE(KRResource::EnableUpdateData());
  EXPECT_EQ(KRResource::AssetBundleNum(), 3);
  EXPECT_EQ(capture.Count("Start Donwload Config"), 1u);
  EXPECT_EQ(capture.Count("EnableUpdateData:False AssetBundleNum:3  "), 1u);
}

TEST_F(VersionCheckTest, AMissingVersionStillEndsTheStartupAndAFailedConfigKeepsDefaults) {
  ServeMap(R"([{"ExeVer":"1.0.5","DataVer":"old"}])");
  KRResource::Initialize();
  ASSERT_TRUE(RunUntil([] { return KRResource::initialized; }));
  EXPECT_EQ(States() & 2u, 2u);
  // No configuration was read, so the default values stand: updates on and AssetBundleNum 0.
  EXPECT_TRUE(KRResource::EnableUpdateData());
  EXPECT_EQ(capture.Count("EnableUpdateData:True AssetBundleNum:0  "), 1u);
}

TEST_F(VersionCheckTest, ARestartStopsTheEarlierStartupTask) {
  ServeMap(kTwoRows);
  server.Stall("/VQN/TW/A/ResourcesAndroid/config.txt");
  KRResource::Initialize();
  // Frames have to be stepped inside the wait, as the request is sent from the startup task; the
  // wait ends once the server holds it open.
  ASSERT_TRUE(testing_support::HttpServer::WaitFor([&] {
    stepper.Frame(1.0 / 30);
    return server.Stalled() == 1;
  }));
  KRResource::Initialize();  // the earlier round is stopped mid-download
  EXPECT_FALSE(KRResource::initialized);
  // Published before frames are stepped again, so the new round's download finds it while the
  // first round's request is still held.
  ServeConfig("A", R"({"EnableUpdateData":false})");
  server.ReleaseStalls();
  ASSERT_TRUE(RunUntil([] { return KRResource::initialized; }));
  // Both rounds got as far as the download, so this text appears twice; the summary line tells
  // them apart, since it comes at the end of a round.
  EXPECT_EQ(capture.Count("Start Donwload Config"), 2u);
  // Only the new round finished.
  EXPECT_EQ(capture.Count("EnableUpdateData:"), 1u);
  EXPECT_EQ(capture.Count("EnableUpdateData:False AssetBundleNum:0  "), 1u);
}

TEST_F(VersionCheckTest, ScriptsStartTheCheckAndReadTheConfiguration) {
  vorta::lua::LuaState state;
  vorta::lua::BindingRegistry registry;
  artifact::resources::RegisterResourcesBindings(registry);
  state.Bind(registry);
  ServeMap(kTwoRows);
  state.DoString("checked = 0; KRResource.CheckVersion(function() checked = checked + 1 end)");
  ASSERT_TRUE(RunUntil([&] { return state.DoString("return checked").front().AsInteger() == 1; }));
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION, "A");

  EXPECT_TRUE(state.DoString("return KRResource.EnableUpdateData").front().AsBool());
  EXPECT_THROW(state.DoString("KRResource.EnableUpdateData = false"), vorta::lua::LuaError);
  EXPECT_TRUE(KRResource::EnableUpdateData());
  // No configuration is served in this test, so the values read here are the starting ones.
  EXPECT_EQ(state.DoString("return KRResource.AssetBundleNum").front().AsInteger(), 0);
}

}  // namespace
