// Decompression tasks of the download utility: counted while they run, reported once, and
// stopped before the compression units they read are destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "patch/tests/download_fixture.h"

namespace patch_test {
namespace {

class DecompressTasks : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // Set after the base class's SetUp, so that nothing done there can replace it.
    Settings::CompressFlag = eCompress::GZip;
  }
  // Several of the unit's 1,000,000-byte steps of output.
  static std::string Plain() {
    std::string text;
    // The size aimed at is 6 MiB, 6,291,456 bytes, which takes at least seven steps of 1,000,000.
    for (int i = 0; text.size() < (size_t{6} << 20); ++i)
      text += "line " + std::to_string(i) + "\n";
    return text;
  }
  // Matches by the ".~" in the name, which marks an output that is still being written.
  bool AnyTemporary(const std::string& rel) const {
    for (const std::string& name : Listing(rel)) {
      if (name.find(".~") != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::pair<std::string, std::string>> calls;
  // The callback writes into calls of this fixture, so it must not outlive the test.
  DownloadUtil::DecompressedFunc Record() {
    return
        [this](const std::string& src, const std::string& dest) { calls.emplace_back(src, dest); };
  }
};

TEST_F(DecompressTasks, CountedUntilTheyReportOnce) {
  const std::string plain = Plain();
  dir.Write("in/good.gz", Gzip(plain));
  dir.Write("in/bad.gz", "not compressed");
  std::filesystem::create_directories(dir / "out");
  for (const std::string name : {"good", "bad"}) {
    SCOPED_TRACE(name);
    calls.clear();
    const std::string src = Folder("in/" + name + ".gz"), dest = Folder("out/" + name);
    DownloadUtil::Decompress(src, dest, Record());
    // The good one takes frames; the bad one fails at its first step, inside the call.
    EXPECT_EQ(DownloadUtil::DecompressCoroutineCount(), name == "good" ? 1 : 0);
    ASSERT_TRUE(stepper.RunUntil([&] { return !calls.empty(); }));
    // Two further frames would bring out a second report.
    stepper.Frames(2);
    EXPECT_EQ(calls, (std::vector{std::make_pair(src, dest)}));
    EXPECT_EQ(DownloadUtil::DecompressCoroutineCount(), 0);
    if (name == "good") {
      // Compared inside EXPECT_TRUE, so that a mismatch does not print two texts of 6 MiB.
      EXPECT_TRUE(dir.Read("out/good") == plain);
    } else {
      // A failed task leaves no output, but still reports with the same two paths as a good one;
      // the log line tells them apart.
      EXPECT_FALSE(std::filesystem::exists(dest));
      EXPECT_TRUE(HasLine("DownloadUtil.Decompress: " + src));
    }
  }
  EXPECT_FALSE(AnyTemporary("out"));
}

TEST_F(DecompressTasks, StoppedBeforeTheManagerIsDestroyed) {
  const std::string packed = Gzip(Plain());
  dir.Write("in/a.gz", packed);
  dir.Write("site/b.bin", packed);
  dir.Write("out/b.bin", "old");
  server.ServeFolder(dir / "site");
  Completions download;
  Settings::StartCoroutine(DownloadUtil::Download(server.Url("/"), Folder("out"), "b.bin",
                                                  download.Callback(), {}, {},
                                                  eDecompressMode::Decompress));
  // The download's decompression writes its output under a temporary name while it runs.
  ASSERT_TRUE(Drive([&] {
    const std::vector<std::string> names = Listing("out");
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.rfind("b.bin.~", 0) == 0; });
  }));
  // A second task started directly, so that the stop has to deal with both ways of starting one.
  DownloadUtil::Decompress(Folder("in/a.gz"), Folder("out/a"), Record());
  stepper.Frames(1);
  // Neither may have finished yet, or the stop below would have nothing to act on.
  ASSERT_TRUE(calls.empty());
  ASSERT_FALSE(download.Any());
  // The order matters: the running tasks read from units the manager owns, so they must end before
  // it is destroyed.
  DownloadUtil::StopDecompressTasks();
  CompressManager::DestroyInst();
  stepper.Frames(4);
  // Stopping still delivers the report, once, and the download learns of it as a file error.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(DownloadUtil::DecompressCoroutineCount(), 0);
  EXPECT_EQ(download.messages, std::vector{eDownloadMessage::DownloadFileError});
  // Both temporary outputs are gone and out/a was never made, while the old file is left in place
  // and unchanged.
  EXPECT_EQ(Listing("out"), std::vector<std::string>{"b.bin"});
  EXPECT_EQ(dir.Read("out/b.bin"), "old");
}

}  // namespace
}  // namespace patch_test
