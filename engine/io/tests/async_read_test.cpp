// Whole-file reads on the reader thread, polled from the test thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/async_read.h"
#include "testing/temp_dir.h"

namespace {

// Yields at most ten million times, so a read that never finishes ends as a failed assertion
// instead of a hung test run.
bool WaitDone(const vorta::io::AsyncRead& read) {
  for (int i = 0; i < 10'000'000 && !read.IsDone(); ++i) std::this_thread::yield();
  return read.IsDone();
}

TEST(AsyncRead, ReadsWholeFilesInOrderAndReportsMissingOnes) {
  testing_support::TempDir dir;
  const std::string big(1 << 20, 'x');
  dir.Write("a.bin", big);
  dir.Write("empty.bin", "");
  std::vector<std::shared_ptr<vorta::io::AsyncRead>> reads = {
      vorta::io::AsyncRead::Start((dir / "a.bin").string()),
      vorta::io::AsyncRead::Start((dir / "empty.bin").string()),
      vorta::io::AsyncRead::Start((dir / "missing.bin").string())};
  // Results are looked at only after every read has finished; the assertion leaves the test at the
  // first one that does not.
  for (const auto& read : reads) ASSERT_TRUE(WaitDone(*read)) << read->Path();
  EXPECT_TRUE(reads[0]->Ok());
  EXPECT_EQ(reads[0]->TakeBytes().size(), big.size());
  // An empty file and a missing one both carry no bytes, so Ok and Missing are what tell them
  // apart.
  EXPECT_TRUE(reads[1]->Ok());
  EXPECT_TRUE(reads[1]->TakeBytes().empty());
  EXPECT_FALSE(reads[0]->Missing());
  EXPECT_FALSE(reads[2]->Ok());
  EXPECT_TRUE(reads[2]->Missing());
  EXPECT_FALSE(reads[2]->Error().empty());
}

TEST(AsyncRead, AHandedBufferIsResizedToTheFileAndKeepsItsStorage) {
  testing_support::TempDir dir;
  dir.Write("small.bin", "abc");
  std::vector<uint8_t> buffer(4096, 'z');
  // Shrinking from 4096 to 3 bytes does not reallocate and moving a vector keeps its storage, so
  // the same address must come back at the end.
  const uint8_t* storage = buffer.data();
  auto read = vorta::io::AsyncRead::Start((dir / "small.bin").string(), std::move(buffer));
  ASSERT_TRUE(WaitDone(*read));
  ASSERT_TRUE(read->Ok());
  const std::vector<uint8_t> bytes = read->TakeBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
  EXPECT_EQ(bytes.data(), storage);

  // A failed read hands back no stale bytes.
  auto missing = vorta::io::AsyncRead::Start((dir / "gone.bin").string(), std::vector<uint8_t>(8));
  ASSERT_TRUE(WaitDone(*missing));
  EXPECT_TRUE(missing->Missing());
  EXPECT_TRUE(missing->TakeBytes().empty());
}

TEST(AsyncRead, AFileTooLargeToHoldIsAFailedReadNotACrash) {
  testing_support::TempDir dir;
  // Sparse: takes no disk space, but is far larger than any buffer can be.
  const std::string path = (dir / "huge.bin").string();
  dir.Write("huge.bin", "");
  // 1 << 41 bytes is 2 TiB; resize_file extends the file without writing that data.
  std::filesystem::resize_file(path, uintmax_t{1} << 41);
  auto read = vorta::io::AsyncRead::Start(path, std::vector<uint8_t>(8));
  ASSERT_TRUE(WaitDone(*read));
  EXPECT_FALSE(read->Ok());
  // The file exists, so the failure must not be reported as a missing file.
  EXPECT_FALSE(read->Missing());
  EXPECT_NE(read->Error().find("too large"), std::string::npos) << read->Error();
  EXPECT_TRUE(read->TakeBytes().empty());
  // The reader thread is still there for the next read.
  dir.Write("after.bin", "ok");
  auto after = vorta::io::AsyncRead::Start((dir / "after.bin").string());
  ASSERT_TRUE(WaitDone(*after));
  EXPECT_TRUE(after->Ok());
}

}  // namespace
