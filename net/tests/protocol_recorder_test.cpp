/*
 * Feeds the ProtocolRecorder singleton a few records inside stepped frames, compares the saved
 * file byte for byte, then saves again into a missing folder.
 */
#include "net/protocol_recorder.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

TEST(ProtocolRecorderTest, SavesThePlayEffectRecordsAsOneJsonString) {
  testing_support::FrameStepper stepper;
  stepper.Start();
  testing_support::TempDir folder;
  vorta::Platform::SetAppDataFolder(folder.str());
  ProtocolRecorder& recorder = ProtocolRecorder::Inst();
  stepper.Frames(1);
  EXPECT_TRUE(recorder.Owner().IsPersistent());
  recorder.Record("PlayEffect", 1.5, 20115, 2, 3);
  recorder.Record("Other", 9, 9, 9, 9);
  recorder.Record("PlayEffect", 0.25, -1, 0, 7);
  ASSERT_TRUE(recorder.Save());
  // The record under another name is kept in memory, yet the file expected below holds only the
  // PlayEffect lines.
  EXPECT_EQ(recorder.Records().at("Other").size(), 1u);
  // The doubled backslashes mean the file holds a backslash and an n, not a line break, because
  // the text is one quoted JSON string.
  EXPECT_EQ(vorta::io::ReadAllText(folder.str() + "/ProtocolRecInfo.txt").value_or(""),
            "\"PlayEffect 時間: 1.5 編號: 20115 次數: 2 項次: 3\\n"
            "PlayEffect 時間: 0.25 編號: -1 次數: 0 項次: 7\\n\"");

  // A folder that is gone: reported, nothing written.
  testing_support::LogCapture log;
  vorta::Platform::SetAppDataFolder(folder.str() + "/missing");
  EXPECT_FALSE(recorder.Save());
  EXPECT_TRUE(log.Contains("ProtocolRecorder: cannot write"));
  ProtocolRecorder::DestroyInst();
  stepper.Frames(1);
}

}  // namespace
