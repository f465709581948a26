/*
 * Checks how the hub's log calls turn their arguments into a text and a level. HubLogTest swaps
 * the LogFunction slot for a recorder, so most tests compare the collected lines with an exact
 * list in call order. The last test puts the default function back and reads the captured engine
 * log instead.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"

namespace {

using AssetSystem::Settings;

class HubLogTest : public bundles_test::HubTest {
 protected:
  void SetUp() override {
    // The base SetUp restores the hub's slots, so the recorder goes in after it; the other way
    // round it would be overwritten.
    HubTest::SetUp();
    Settings::LogFunction = [this](const std::string& text, eLogType type) {
      lines.emplace_back(text, type);
    };
  }
  std::vector<std::pair<std::string, eLogType>> lines;
};

using Lines = std::vector<std::pair<std::string, eLogType>>;

TEST_F(HubLogTest, OneValueGoesOutAsItsText) {
  const char* none = nullptr;
  Settings::Log(nullptr);
  Settings::Log(none);
  Settings::Log(std::optional<std::string>());
  // Without parameters the text is not treated as a format, so even doubled braces stay as typed.
  Settings::Log("a {0} {{b}}");
  Settings::LogWarning(42);
  Settings::LogError(true);
  // With one value this line arrives as Log; the form with parameters in the next test arrives as
  // Build.
  Settings::LogBuild(std::string("built"));
  EXPECT_EQ(lines, (Lines{{"(null)", eLogType::Log},
                          {"(null)", eLogType::Log},
                          {"(null)", eLogType::Log},
                          {"a {0} {{b}}", eLogType::Log},
                          {"42", eLogType::Warning},
                          {"True", eLogType::Error},
                          {"built", eLogType::Log}}));
}

TEST_F(HubLogTest, FormatIsAppliedOnlyWithParameters) {
  Settings::Log("{0} of {1}", 3, "x");
  Settings::LogWarning("{{literal}} {0}", 1.5);
  Settings::LogError("{0}", "e");
  Settings::LogBuild("step {0}", 2);
  Settings::LogBuildError("no {0} here");
  Settings::LogBuildError("failed: {0}", "x");
  EXPECT_EQ(lines, (Lines{{"3 of x", eLogType::Log},
                          {"{literal} 1.5", eLogType::Warning},
                          {"e", eLogType::Error},
                          {"step 2", eLogType::Build},
                          {"no {0} here", eLogType::BuildError},
                          {"failed: x", eLogType::BuildError}}));
}

TEST_F(HubLogTest, DebugLinesNeedTheSwitch) {
  Settings::LogDebug("hidden");
  Settings::LogDebug("hidden {0}", 1);
  EXPECT_TRUE(lines.empty());
  Settings::GetBool = [](eBoolVarFlag flag) { return flag == eBoolVarFlag::LogDebugInfo; };
  Settings::LogDebug("shown");
  Settings::LogDebug("shown {0}", 1);
  EXPECT_EQ(lines, (Lines{{"shown", eLogType::Debug}, {"shown 1", eLogType::Debug}}));
}

TEST_F(HubLogTest, DefaultLogFunctionWritesThroughTheDebugLogger) {
  artifact::bundles::RestoreHubDefaults();
  // The argument is inserted as it is: its own braces are not read as a placeholder.
  Settings::Log("log {0}", "{x}");
  Settings::LogWarning("warn {{");
  Settings::LogError("error");
  Settings::LogBuild("build {0}", 1);
  Settings::LogBuildError("build error");
  Settings::LogFunction("unknown", static_cast<eLogType>(9));
  EXPECT_EQ(log.Count(vorta::LogLevel::Log, "log {x}"), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Warning, "warn {{"), 1u);
  // Count also matches part of a line, so "error" finds both "error" and "build error".
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "error"), 2u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Log, "build 1"), 1u);
  EXPECT_EQ(log.Count("unknown"), 0u);

  // D prints only in debug mode.
  D::SetDebugMode(false);
  log.Clear();
  Settings::LogError("quiet");
  EXPECT_EQ(log.Count("quiet"), 0u);

  // An empty LogFunction drops lines instead of failing the caller.
  Settings::LogFunction = nullptr;
  Settings::LogError("dropped");
}

}  // namespace
