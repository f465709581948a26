/*
 * Follows one log viewer through hiding, showing, overflow and destruction, logging at each stage
 * to see what it keeps.
 */
#include "engine/gui/log_viewer.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

TEST(LogViewer, RecordsWhileHiddenAndIsFoundInactive) {
  testing_support::FrameStepper stepper;
  vorta::LogViewer* viewer = nullptr;
  stepper.Start([&](vorta::Scene& scene) {
    viewer = scene.CreateObject("Viewer")->CreateComponent<vorta::LogViewer>();
  });
  testing_support::LogCapture mute;
  viewer->Hide();
  EXPECT_FALSE(viewer->IsShown());
  // The plain search skips inactive objects, and passing true includes them.
  EXPECT_EQ(vorta::SceneObject::FindFirstOfType<vorta::LogViewer>(), nullptr);
  EXPECT_EQ(vorta::SceneObject::FindFirstOfType<vorta::LogViewer>(true), viewer);
  vorta::EngineLog::Warning("while hidden");
  viewer->Show();
  EXPECT_TRUE(viewer->IsShown());
  vorta::EngineLog::Error("while shown");
  ASSERT_EQ(viewer->Entries().size(), 2u);
  EXPECT_EQ(viewer->Entries()[0].message, "while hidden");
  EXPECT_EQ(viewer->Entries()[1].level, vorta::LogLevel::Error);

  // Two entries plus 1005 new ones make 1007, so the seven oldest are dropped. Both earlier
  // messages are among them, which is why the front is "x".
  for (std::size_t i = 0; i < vorta::LogViewer::kCapacity + 5; ++i) vorta::EngineLog::Info("x");
  EXPECT_EQ(viewer->Entries().size(), vorta::LogViewer::kCapacity);
  EXPECT_EQ(viewer->Entries().front().message, "x");
  vorta::DestroyNow(&viewer->Owner());
  // The destructor has unsubscribed by now. If it had not, this message would call into a
  // destroyed viewer.
  vorta::EngineLog::Info("after the viewer is gone");
}

}  // namespace
