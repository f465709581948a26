// The free-space notice: the log line, the flags, and the query on the persistent folder.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundles/notice_download_handler.h"
#include "bundles/tests/hub_fixture.h"

namespace bundles_test {
namespace {

using AssetSystem::NoticeDownloadHandler;
using AssetSystem::Settings;

using NoticeTest = HubTest;

// Checks the handler bound in Settings. Continue starts false and turns true after the first call
// even for a size of 0, while Finished is true throughout.
TEST_F(NoticeTest, LogsFreeAndNeededMegabytesAndAlwaysAllowsTheDownload) {
  std::vector<std::string> asked;
  NoticeDownloadHandler& handler = Settings::mNoticeHandler;
  EXPECT_FALSE(handler.NoticeDownloadContinue());
  EXPECT_TRUE(handler.NoticeDownloadFinished());
  handler.FreeSpace = [&](const std::string& path) -> std::optional<int64_t> {
    asked.push_back(path);
    return 512;
  };
  // Sizes divide by 1048576 and drop the rest: 1572864 gives 1, 1048575 gives 0. The last row is 5
  // * 2^40 bytes, so 5 * 2^20 = 5242880 MB, which needs the 64-bit type before the shift.
  const struct {
    int64_t bytes;
    const char* line;  // null: nothing logged
  } cases[] = {
      {0, nullptr},
      {-5, nullptr},
      {1572864, "Avalible: 512 MB Need: 1 MB"},  // 1.5 MB: the fraction is dropped
      {1048575, "Avalible: 512 MB Need: 0 MB"},
      {int64_t{5} << 40, "Avalible: 512 MB Need: 5242880 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    log.Clear();
    handler.NoticeDownload(c.bytes);
    EXPECT_EQ(log.Contains("Avalible:"), c.line != nullptr);
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line));
    }
    EXPECT_TRUE(handler.NoticeDownloadContinue());
    EXPECT_TRUE(handler.NoticeDownloadFinished());
  }
  // Five calls but three queries: sizes of 0 and -5 return before free space is asked for.
  EXPECT_EQ(asked, std::vector<std::string>(3, "/data/files"));
}

TEST_F(NoticeTest, AFailedQueryOnlySkipsTheLine) {
  NoticeDownloadHandler handler;
  handler.FreeSpace = [](const std::string&) -> std::optional<int64_t> { return std::nullopt; };
  handler.NoticeDownload(1 << 20);
  // A throwing query must count the same as one with no value: the exception stays inside
  // NoticeDownload, and the flags still end up true.
  handler.FreeSpace = [](const std::string&) -> std::optional<int64_t> {
    throw std::runtime_error("no storage");
  };
  handler.NoticeDownload(1 << 20);
  EXPECT_FALSE(log.Contains("Avalible:"));
  EXPECT_TRUE(handler.NoticeDownloadContinue());
  EXPECT_TRUE(handler.NoticeDownloadFinished());
}

}  // namespace
}  // namespace bundles_test
