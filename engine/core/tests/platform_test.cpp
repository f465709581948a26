// The device settings of Platform that tests set: language and the URL opener's record.
#include "engine/core/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/log_capture.h"

namespace {

// Platform state is static and outlives a test, so the body resets it both before its first check
// and after its last.
TEST(Platform, LanguageAndOpenedUrlsAreSettingsThatResetClears) {
  // Created before OpenURL so that the log line checked below falls within its lifetime.
  testing_support::LogCapture capture;
  vorta::Platform::Reset();
  EXPECT_EQ(vorta::Platform::Language(), vorta::SystemLanguage::English);
  vorta::Platform::SetLanguage(vorta::SystemLanguage::ChineseTraditional);
  EXPECT_EQ(vorta::Platform::Language(), vorta::SystemLanguage::ChineseTraditional);

  vorta::Platform::OpenURL("https://a.example/");
  vorta::Platform::OpenURL("https://b.example/");
  // Both URLs are kept in call order, and opening the second does not replace the first.
  EXPECT_EQ(vorta::Platform::OpenedUrls(),
            (std::vector<std::string>{"https://a.example/", "https://b.example/"}));
  EXPECT_TRUE(capture.Contains("OpenURL: https://b.example/"));

  vorta::Platform::Reset();
  EXPECT_EQ(vorta::Platform::Language(), vorta::SystemLanguage::English);
  EXPECT_TRUE(vorta::Platform::OpenedUrls().empty());
}

}  // namespace
