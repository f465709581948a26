/*
 * Loads assets by path and checks what comes back, how many references the bundle holds and how
 * many load states lie in the pool. The fixture tests go either straight to the loader that the
 * factory hands out or through an AssetContainer, which owns one load. Loads advance only as the
 * stepper runs frames, so a test starts a load, steps until the callback has run and then calls
 * Release to bring the bundle count back to 0. The remaining tests need no fixture: they walk real
 * files in a temporary folder and read back a type attribute.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/debug_log/d.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_container_loader.h"
#include "bundles/asset_system.h"
#include "bundles/tests/front_fixture.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/io/files.h"
#include "engine/types/type_registry.h"
#include "testing/log_capture.h"

namespace {

using AssetSystem::AssetBundleSystemFactory;
using AssetSystem::AssetContainer;
using AssetSystem::Settings;
using vorta::LogLevel;
using TextRef = vorta::Ref<vorta::TextAsset>;

// The loads below name this asset by its short key "ui/login": the part after FirstBundle/, in
// lower case and without the extension.
constexpr const char* kLogin = "Assets/ResourcesBuild/FirstBundle/UI/Login.txt";
constexpr const char* kBig = "Assets/ResourcesBuild/FirstBundle/UI/Big.txt";

class ContainersTest : public bundles_test::FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    Install({{"ui", {kLogin}}});
    // The cast gives null if the factory holds another kind of system. The assertion after it then
    // fails in SetUp, so the test body never runs with a null pointer.
    system = dynamic_cast<AssetBundleSystem::AssetContainerLoader*>(
        AssetBundleSystemFactory::System().get());
    ASSERT_NE(system, nullptr);
  }

  // Starts a load on the system and runs frames until its callback ran.
  template <class T>
  std::vector<vorta::Ref<T>> LoadOne(const std::string& path) {
    // A list tells the outcomes apart: empty means the callback never ran, one empty reference
    // means a load that failed and reported it.
    std::vector<vorta::Ref<T>> got;
    bool called = false;
    std::function<void(vorta::Ref<T>)> done = [&](vorta::Ref<T> asset) {
      called = true;
      got.push_back(asset);
    };
    system->StartCoroutine(system->LoadAsset<T>(path, done));
    // An ASSERT cannot stand in a function that returns a value. On a timeout the list stays
    // empty, and the size check in the calling test stops that test.
    EXPECT_TRUE(stepper.RunUntil([&] { return called; }, 50)) << path;
    return got;
  }

  AssetBundleSystem::AssetContainerLoader* system = nullptr;
};

TEST_F(ContainersTest, LoadAndReleaseThroughTheFactory) {
  const std::vector<TextRef> got = LoadOne<vorta::TextAsset>("ui/login");
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0]->Text(), std::string("text of ") + kLogin);
  // A finished load keeps one reference on its bundle, which Release with the same path gives
  // back. The pool count of 1 is the state object the load has finished with.
  EXPECT_EQ(Refs("ui"), 1);
  EXPECT_EQ(system->PoolCount(), 1u);
  system->Release("ui/login");
  EXPECT_EQ(Refs("ui"), 0);
}

// A path that maps to no bundle still calls back once, with an empty reference. No bundle was
// taken, so there is nothing to release.
TEST_F(ContainersTest, UnmappedPathIsNotFoundAndTheStateGoesBack) {
  const std::vector<TextRef> got = LoadOne<vorta::TextAsset>("missing/thing");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0]);
  EXPECT_EQ(log.Count(LogLevel::Error,
                      "AssetContainerLoader.LoadAsset(missing/thing) Error : Resource Not Found"),
            1u);
  EXPECT_EQ(system->PoolCount(), 1u);
  EXPECT_EQ(Refs("ui"), 0);
}

// The bundle is already referenced when the type turns out wrong. The caller gets an empty asset
// but must still call Release, unlike after a path that is not found.
TEST_F(ContainersTest, TypeMismatchNamesTheTypeAndKeepsTheReferenceUntilRelease) {
  const std::vector<vorta::Ref<vorta::Texture2D>> got = LoadOne<vorta::Texture2D>("ui/login");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0]);
  EXPECT_EQ(log.Count(LogLevel::Error,
                      "AssetContainerLoader.LoadAsset(ui/login) Error : Resource "
                      "Type Not Matched With Texture2D"),
            1u);
  EXPECT_EQ(Refs("ui"), 1);
  system->Release("ui/login");
  EXPECT_EQ(Refs("ui"), 0);
}

TEST_F(ContainersTest, TwoLoadsInFlightLeaveTwoStatesInThePool) {
  Install({{"ui", {kLogin}}, {"big", {kBig}}});
  AssetBundleLoader::Inst().LoaderOrNull()->FindBundle("big")->SetTotalLength(5'000'000);
  vorta::AssetOperation::SetFrames(3);
  int done = 0;
  // One sum covers count and success: two good loads give 2, while a single empty result adds 100,
  // which ends the wait and fails the check for exactly 2.
  std::function<void(TextRef)> count = [&](TextRef asset) { done += asset ? 1 : 100; };
  system->StartCoroutine(system->LoadAsset<vorta::TextAsset>("ui/big", count));
  system->StartCoroutine(system->LoadAsset<vorta::TextAsset>("ui/big", count));
  EXPECT_EQ(done, 0);
  // Both states are in use, so the pool is empty. The second load could not borrow the first one's
  // state, which is why two come back at the end.
  EXPECT_EQ(system->PoolCount(), 0u);
  ASSERT_TRUE(stepper.RunUntil([&] { return done >= 2; }, 50));
  EXPECT_EQ(done, 2);
  EXPECT_EQ(system->PoolCount(), 2u);
  // References count per load, not per path, so two loads of one path need two releases.
  system->Release("ui/big");
  system->Release("ui/big");
}

TEST_F(ContainersTest, ContainerLoadsTheAssetOrOneSubAssetAndReleases) {
  class Case {
   public:
    // 0 and below load the asset itself; above 0 picks that position among the objects of a
    // sub-asset load.
    int32_t index;
    std::string text;  // of the asset the container holds; empty: none
  };
  // The sub-asset load gives two objects (the asset and its part): index 2 is out of range.
  const std::vector<Case> cases = {{0, std::string("text of ") + kLogin},
                                   {-3, std::string("text of ") + kLogin},
                                   {1, std::string("part of ") + kLogin},
                                   {2, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    AssetContainer container("UI/Login", c.index);
    int calls = 0;
    container.OnCompleted<vorta::TextAsset>([&](TextRef) { ++calls; });
    container.Load<vorta::TextAsset>();
    // The result is not checked, because for index 2 the callback never runs and the wait uses up
    // its 20 frames. The extra frame after it would show a second call.
    stepper.RunUntil([&] { return calls > 0; }, 20);
    stepper.Frames(1);
    if (c.text.empty()) {
      EXPECT_EQ(calls, 0);
      EXPECT_FALSE(container.Asset());
    } else {
      EXPECT_EQ(calls, 1);
      ASSERT_TRUE(container.Asset());
      ASSERT_TRUE(container.As<vorta::TextAsset>());
      EXPECT_EQ(container.As<vorta::TextAsset>()->Text(), c.text);
      // Asking for a type the held asset does not have gives an empty reference.
      EXPECT_FALSE(container.As<vorta::Texture2D>());
    }
    EXPECT_EQ(Refs("ui"), 1);  // held until Release, whatever the outcome
    container.Release();
    EXPECT_FALSE(container.Asset());
    EXPECT_EQ(Refs("ui"), 0);
  }
}

TEST_F(ContainersTest, ContainerArrayLoadGivesTheSubAssetsOfTheType) {
  AssetContainer container("ui/login", 0);
  std::vector<TextRef> parts;
  bool called = false;
  container.OnArrayCompleted<vorta::TextAsset>([&](std::vector<TextRef> all) {
    called = true;
    parts = all;
  });
  container.LoadArray<vorta::TextAsset>();
  ASSERT_TRUE(stepper.RunUntil([&] { return called; }, 20));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1]->Text(), std::string("part of ") + kLogin);
  // An array load hands its objects to the callback only. The container's single asset stays
  // empty, yet the bundle is held until Release.
  EXPECT_FALSE(container.Asset());
  container.Release();
  EXPECT_EQ(Refs("ui"), 0);
}

TEST_F(ContainersTest, AContainerGoneBeforeItsLoadEndsIsNotCalledAndHoldsNothing) {
  class Case {
   public:
    const char* name;
    int32_t index;
    bool array;
  };
  const std::vector<Case> cases = {
      {"asset", 0, false}, {"sub-asset", 1, false}, {"array", 0, true}};
  // Too big to open within the frame's budget, and opened over several frames.
  Install({{"big", {kBig}}});
  AssetBundleLoader::Inst().LoaderOrNull()->FindBundle("big")->SetTotalLength(5'000'000);
  vorta::AssetOperation::SetFrames(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    // Held by pointer so that the test can destroy the container while its load is still running.
    auto container = std::make_unique<AssetContainer>("ui/big", c.index);
    if (c.array) {
      container->OnArrayCompleted<vorta::TextAsset>([&](std::vector<TextRef>) { ++calls; });
      container->LoadArray<vorta::TextAsset>();
    } else {
      container->OnCompleted<vorta::TextAsset>([&](TextRef) { ++calls; });
      container->Load<vorta::TextAsset>();
    }
    ASSERT_EQ(calls, 0);  // still under way
    container.reset();
    stepper.Frames(10);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Refs("big"), 0);
    // The rounds run one after another, so the state given back by one serves the next and the
    // pool never grows past 1.
    EXPECT_EQ(system->PoolCount(), 1u);
  }
}

TEST_F(ContainersTest, WithoutASystemAContainerLogsAndDoesNothing) {
  AssetBundleSystemFactory::SetSystem(nullptr);
  AssetContainer container("ui/login", 0);
  container.Load<vorta::TextAsset>();
  container.Release();
  // Load and Release each log once, which makes two.
  EXPECT_EQ(log.Count(LogLevel::Error, "no asset system"), 2u);
  EXPECT_EQ(Refs("ui"), 0);
}

TEST(AssetToolsRuntime, WalksFilesUntilTheActionSaysStop) {
  testing_support::TempDir dir;
  const std::string root = dir.str();
  std::filesystem::create_directories(root + "/sub");
  for (const char* name : {"a.txt", "b", "sub/c.txt"}) {
    ASSERT_TRUE(vorta::io::WriteAllText(root + "/" + name, "x"));
  }
  using Walk = AssetSystem::AssetToolsRuntime;
  std::vector<std::string> seen;
  const auto all = [&](const std::string& path) {
    seen.push_back(path);
    return true;
  };
  Walk::DoActionOnPathFilesOutOfVorta(all, root, false);
  // The order counts too: the files of a folder come before those of its subfolder.
  EXPECT_EQ(seen, (std::vector<std::string>{root + "/a.txt", root + "/b", root + "/sub/c.txt"}));
  seen.clear();
  // With true the walk stays in the top folder, so sub/c.txt is left out and two files remain.
  Walk::DoActionOnPathFilesOutOfVorta(all, root, true);
  EXPECT_EQ(seen.size(), 2u);
  seen.clear();
  Walk::DoActionOnPathFilesOutOfVorta(all, root + "/b", false);
  EXPECT_EQ(seen, std::vector<std::string>{root + "/b"});
  seen.clear();
  Walk::DoActionOnPathFilesOutOfVorta(all, root + "/missing", false);
  EXPECT_TRUE(seen.empty());

  int calls = 0;
  // The first call returns false, as 1 > 5 does not hold, and that ends the walk. Were the result
  // ignored, calls would reach 3.
  Walk::DoActionOnPathFilesOutOfVorta([&](const std::string&) { return ++calls > 5; }, root, false);
  EXPECT_EQ(calls, 1);
}

// Drops the capabilities that let root read any folder, so permissions hold for this process.
void DropFolderReadRights() {
  // Pid 0 means the caller itself. Version 3 of the interface needs two data blocks, and both
  // capabilities cleared here have numbers below 32, so they sit in the first.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  syscall(SYS_capset, &header, data);
}

TEST(AssetToolsRuntime, AFolderThatCannotBeListedStopsTheWalkBeforeAnyAction) {
  testing_support::TempDir dir;
  const std::string root = dir.str();
  std::filesystem::create_directories(root + "/locked");
  ASSERT_TRUE(vorta::io::WriteAllText(root + "/a.txt", "x"));
  ASSERT_TRUE(vorta::io::WriteAllText(root + "/locked/b.txt", "x"));
  std::filesystem::permissions(root + "/locked", std::filesystem::perms::none);
  // In a child process, which may give up its rights without touching the test runner.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DropFolderReadRights();
    D::SetDebugMode(true);  // the hub logs through D
    testing_support::LogCapture log;
    int calls = 0;
    // The action returns true on every call, so only the failed listing can stop the walk. That
    // a.txt is not visited either shows that the folders are listed before the first action.
    AssetSystem::AssetToolsRuntime::DoActionOnPathFilesOutOfVorta(
        [&](const std::string&) { return ++calls > 0; }, root, false);
    const bool reported = log.Count(LogLevel::Error, "DoActionOnPathFilesOutOfVorta") == 1;
    // _exit skips the exit handlers and static destructors inherited from the test runner. The
    // exit code carries the verdict, since a failed EXPECT in the child would not reach the
    // parent.
    _exit(calls == 0 && reported ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Restored before the assertion, which may leave the test, so that the temporary folder can be
  // removed. It must also wait for the child, which needs the folder locked.
  std::filesystem::permissions(root + "/locked", std::filesystem::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AssetTypeAttribute, NamesEngineTypesAndKeepsOnlyInterfaces) {
  vorta::TypeRegistry registry;
  const vorta::Type& iface = registry.Interface("Test.IThing", "test");
  class Plain {};
  const vorta::Type* plainType = &registry.Class<Plain>("Test.Plain", "test").type();

  const auto text = AssetSystem::AssetTypeAttribute::Of<vorta::TextAsset>(&iface);
  EXPECT_EQ(text.AssetType, "Vorta.TextAsset");
  EXPECT_EQ(text.InterfaceType, &iface);
  EXPECT_EQ(text.ToString(), "Vorta.TextAsset");
  // A class that is not an engine type is named by the general "Vorta.Object", and a type that is
  // no interface is dropped to null.
  const auto plain = AssetSystem::AssetTypeAttribute::Of<Plain>(plainType);
  EXPECT_EQ(plain.AssetType, "Vorta.Object");
  EXPECT_EQ(plain.InterfaceType, nullptr);
  EXPECT_EQ(AssetSystem::AssetTypeAttribute::Of<int>().InterfaceType, nullptr);

  // It is read as an annotation of a registered type.
  class Holder {};
  const vorta::Type& holder = registry.Class<Holder>("Test.Holder", "test").Mark(text);
  ASSERT_TRUE(holder.Has<AssetSystem::AssetTypeAttribute>());
  EXPECT_EQ(vorta::FindAttribute<AssetSystem::AssetTypeAttribute>(holder.Attributes())->AssetType,
            "Vorta.TextAsset");
}

}  // namespace
