/*
 * Captures the engine log and checks what D writes, at which level, and when it asks the debugger
 * to pause. The debug switch and the pause counter are process-wide, so tests set the first
 * through a scoped guard and reset the second before counting.
 */
#include "app/debug_log/d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/platform.h"
#include "testing/log_capture.h"

namespace {

using vorta::LogLevel;

class DebugSwitch {
 public:
  // The old value is saved before the new one is set, and the destructor restores it even when a
  // failed ASSERT leaves the test early.
  explicit DebugSwitch(bool on) : was_(D::IsDebugMode()) { D::SetDebugMode(on); }
  ~DebugSwitch() { D::SetDebugMode(was_); }

 private:
  bool was_;
};

TEST(D, LevelsAndFormattingInDebugMode) {
  DebugSwitch debug(true);
  testing_support::LogCapture log;
  D::Log("{0} of {1}", 2, "three");
  D::LogWarning("rate {0:P}", 0.5);
  D::LogError("stray { brace");
  D::Log("{1} has no argument", 7);
  D::Log(42);
  D::Log(1.5f, "ignored");
  D::Log("{{literal}}");

  auto entries = log.Entries();
  struct Want {
    LogLevel level;
    std::string text;
  };
  // The entries stand in call order. The fourth pattern asks for argument 1 while only argument 0
  // exists, so it comes out unformatted.
  const std::vector<Want> want = {
      {LogLevel::Log, "2 of three"},
      {LogLevel::Warning, "rate 50.00 %"},
      {LogLevel::Error, "stray { brace"},
      {LogLevel::Log, "{1} has no argument"},
      {LogLevel::Log, "42"},
      {LogLevel::Log, "1.5"},
      {LogLevel::Log, "{literal}"},
  };
  // Stops the test on a mismatch, because the loop indexes both lists.
  ASSERT_EQ(entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(entries[i].level, want[i].level) << i;
    EXPECT_EQ(entries[i].message, want[i].text) << i;
  }
}

TEST(D, DebugOffSilencesLogsButNotAsserts) {
  DebugSwitch debug(false);
  testing_support::LogCapture log;
  D::Log("quiet");
  D::LogWarning("quiet");
  D::LogError("quiet {0}", 1);
  EXPECT_TRUE(log.Entries().empty());

  D::Assert(false, "broken invariant");
  auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, LogLevel::Error);
  EXPECT_EQ(entries[0].message, "assert failed! broken invariant");
}

TEST(D, AssertFormsAndDebuggerPause) {
  DebugSwitch debug(false);
  vorta::Platform::Reset();
  testing_support::LogCapture log;

  D::Assert(true);
  D::Assert(true, "fine", true);
  EXPECT_EQ(log.Entries().size(), 0u);
  EXPECT_EQ(vorta::Platform::DebuggerPauseCount(), 0);

  D::Assert(false, "no pause");
  EXPECT_EQ(vorta::Platform::DebuggerPauseCount(), 0);
  D::Assert(false, "pause", true);
  EXPECT_EQ(vorta::Platform::DebuggerPauseCount(), 1);
  // The one-argument form has no text but does pause, raising the count from 1 to 2.
  D::Assert(false);
  EXPECT_EQ(vorta::Platform::DebuggerPauseCount(), 2);

  auto messages = log.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "assert failed! no pause");
  EXPECT_EQ(messages[1], "assert failed! pause");
  EXPECT_EQ(messages[2], "assert failed! ");
  EXPECT_EQ(log.Count(LogLevel::Error), 3u);
  vorta::Platform::Reset();
}

}  // namespace
