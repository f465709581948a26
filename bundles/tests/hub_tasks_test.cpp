/*
 * Checks the hub's default slots for tasks, notices, thread and memory hooks against the running
 * engine. The task test steps frames by hand and follows one coroutine from its start on the
 * bundle monitor to its stop; the others call the slots directly and look at their answers.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "bundles/settings.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/assets/resources.h"
#include "engine/core/scene_object.h"
#include "engine/tasks/enumerator.h"
#include "testing/frame_stepper.h"
#include "testing/routine_runner.h"

namespace {

using AssetSystem::Settings;
using bundles_test::HubTest;

// Never ends by itself, so a step count that stands still can only come from the stop.
vorta::Enumerator CountFrames(int* steps) {
  for (;;) {
    ++*steps;
    co_yield nullptr;
  }
}

TEST_F(HubTest, DefaultTasksRunOnTheBundleMonitor) {
  testing_support::FrameStepper stepper;
  stepper.Frames(1);
  int steps = 0;
  vorta::FrameTask task = Settings::StartCoroutine(CountFrames(&steps));
  EXPECT_TRUE(task.IsRunning());
  EXPECT_EQ(steps, 1);  // the first step runs inside the call
  ASSERT_TRUE(AssetBundleMonitor::IsExist());
  vorta::SceneObject* host = AssetBundleMonitor::InstObj();
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->IsPersistent());
  EXPECT_EQ(task.Owner(), &AssetBundleMonitor::Inst());

  stepper.Frames(2);
  // One step inside the call plus one for each of the two frames gives 3.
  EXPECT_EQ(steps, 3);
  Settings::StopCoroutine(task);
  stepper.Frames(2);
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(steps, 3);
  EXPECT_TRUE(AssetBundleLoader::IsExist());  // the monitor took the front
  // Destroying the monitor takes the loader with it, so neither is left for a later test.
  AssetBundleMonitor::DestroyInst(true);
  EXPECT_FALSE(AssetBundleLoader::IsExist());
}

TEST_F(HubTest, NoActionEndsAtItsFirstStep) {
  vorta::Enumerator none = Settings::NoAction();
  EXPECT_FALSE(none.MoveNext());
  EXPECT_EQ(testing_support::RunRoutine(Settings::NoAction()), 0);
}

TEST_F(HubTest, NoticeIsFinishedAtOnce) {
  Settings::Notice(NoticeInfo::OldServerFiles, "ignored");
  EXPECT_TRUE(Settings::mOnNotice.load());
  // The second round asks with no notice pending and must get the same finished answer without a
  // text.
  for (int ask = 0; ask < 2; ++ask) {
    const auto [finished, text] = Settings::NoticeFinished();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(text.has_value());
    EXPECT_FALSE(Settings::mOnNotice.load());
  }
  Settings::Notice(NoticeInfo::OldServerFiles, "");
  EXPECT_TRUE(Settings::NoticeFinished().first);
}

TEST_F(HubTest, PlatformHooks) {
  EXPECT_TRUE(Settings::IsMainThread());
  // Starts as true, so the false below has to come from the worker thread.
  bool on_worker = true;
  std::thread([&] { on_worker = Settings::IsMainThread(); }).join();
  EXPECT_FALSE(on_worker);

  const int before = vorta::AssetMemory::GarbageCollectRequests();
  Settings::GC();
  EXPECT_EQ(vorta::AssetMemory::GarbageCollectRequests(), before + 1);

  // Init checks the slots once (an emptied slot is reported, unless an earlier test already
  // ran it) and is idle afterwards.
  Settings::GetFileMD5 = nullptr;
  Settings::Init();
  const size_t reported = log.Count("Entry:");
  Settings::Init();
  EXPECT_EQ(log.Count("Entry:"), reported);
}

}  // namespace
