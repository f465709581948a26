/*
 * Runs a stepped player through its first scene and checks when the platform values are copied
 * into the static state. A probe component samples the persistent path at its two callbacks, so
 * its two samples bracket the moment of the copy. The test then compares the other copied values
 * and asks the thread question from both the test's own thread and a second one. The state
 * outlives a test, so known values are written before the player starts.
 */
#include "app/threads/thread_application.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/core/component.h"
#include "engine/core/platform.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "testing/frame_stepper.h"

namespace {

using Kestrune::Utilities::ThreadApplication;

// Records what the snapshot holds at its creation and start callbacks.
class Probe : public vorta::Behaviour {
 public:
  void OnCreate() override { at_create = ThreadApplication::persistentDataPath(); }
  void OnStart() override { at_start = ThreadApplication::persistentDataPath(); }
  std::string at_create;
  std::string at_start;
};

TEST(ThreadApplicationTest, SnapshotIsTakenBetweenCreationAndStartOfTheFirstScene) {
  // "before" differs from "save", so each sample shows which side of the copy it was taken on. A
  // default thread id matches no running thread, so IsMainThread() can turn true below only once a
  // real id is stored.
  ThreadApplication::SetPersistentDataPath("before");
  ThreadApplication::SetMainThread(std::thread::id());
  testing_support::FrameStepper stepper;
  vorta::Platform::SetPersistentDataFolder("save");
  vorta::Platform::SetAppDataFolder("app");
  vorta::Platform::SetShippedDataFolder("shipped");
  ThreadApplication::InstallStartupHook(stepper.player());
  Probe* probe = nullptr;
  stepper.Start(
      [&](vorta::Scene& scene) { probe = scene.CreateObject("probe")->CreateComponent<Probe>(); });
  stepper.Frames(1);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->at_create, "before");
  EXPECT_EQ(probe->at_start, "save");
  EXPECT_EQ(ThreadApplication::dataPath(), "app");
  EXPECT_EQ(ThreadApplication::streamingAssetsPath(), "shipped");
  EXPECT_EQ(ThreadApplication::platform(), vorta::Platform::PlatformNumber());
  EXPECT_FALSE(ThreadApplication::isEditor());

  EXPECT_TRUE(ThreadApplication::IsMainThread());
  // Starts as true, so the false expected below must have been written by the worker.
  bool on_worker = true;
  std::string seen;
  std::thread reader([&] {
    on_worker = ThreadApplication::IsMainThread();
    seen = ThreadApplication::persistentDataPath();
  });
  // The join also makes the worker's writes to both locals visible here.
  reader.join();
  EXPECT_FALSE(on_worker);
  EXPECT_EQ(seen, "save");
}

}  // namespace
