/*
 * Drives the file log, LogTool and its script binding against real files in a temporary folder.
 * Most cases start the component through Init and one stepped frame, send messages through the
 * engine log, step further frames so the queue is written, then compare the bytes on disk. Frame
 * length is chosen by hand, which makes the write budget and the retry delays repeatable. The
 * engine log's handler and the data folder are global state, so the fixture resets both before
 * each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/crypto/engine_tools.h"
#include "app/file_logs/log_manage.h"
#include "app/file_logs/log_tool.h"
#include "app/file_logs/lua_bind_logs.h"
#include "app/tests/support/test_support.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

using KREngine::Memory::EngineTools;
using vorta::EngineLog;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Matches only the shape of the stamp, since the entries carry the real clock time.
const std::string kTime = R"(\[\d\d:\d\d:\d\d\] )";

// Splits at LF. A closing LF adds no empty last line: "a\nb\n" and "a\nb" both give {"a", "b"},
// while "a\n\nb" gives three lines with an empty one in the middle. Line counts in the tests rely
// on this.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string_view::npos; start = lf + 1) {
    lines.emplace_back(text.substr(start, lf - start));
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// The whole file (fast enough for the 10 MiB fixtures); empty when absent.
std::string ReadFile(const std::string& path) {
  return vorta::io::ReadAllText(path).value_or(std::string());
}

class LogManageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::SetHandler(nullptr);
    vorta::Platform::SetPersistentDataFolder(dir.str());
    stepper.Start();
  }
  // A handler left registered would still refer to this test's component when the next test logs.
  void TearDown() override { EngineLog::SetHandler(nullptr); }

  // A started file log (its start ran: trim, then the handler attached).
  LogManage& StartLog(std::string file, std::string key = {}) {
    LogManage::Init(nullptr, std::move(file), std::move(key));
    stepper.Frames(1);
    return LogManage::Instance();
  }
  std::string LogPath() const { return dir.str() + "/debug.log"; }

  // Members are destroyed in reverse order, so the stepper goes before the folder that the log
  // writes into.
  testing_support::LogCapture capture;
  testing_support::TempDir dir;
  testing_support::FrameStepper stepper{1.0 / 60};  // within the 25 ms budget
};

TEST_F(LogManageTest, WithoutFileNameEntriesAreDroppedAndNoFileIsCreated) {
  std::vector<std::string> extra;
  LogManage::Init(
      [&](const std::string& m, const std::string&, vorta::LogLevel) { extra.push_back(m); }, "",
      "");
  // The handler is attached when the component starts, so a frame has to pass before messages are
  // captured.
  stepper.Frames(1);
  LogManage& log = LogManage::Instance();
  EngineLog::Info("one");
  EngineLog::Warning("two");
  EXPECT_EQ(log.logs.size(), 2u);
  stepper.Frames(1);
  // WriteLogToFile reports success when there is no file name, so the entries leave the queue
  // instead of being kept for a retry.
  EXPECT_TRUE(log.logs.empty());
  EXPECT_EQ(extra, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(log.getFilePath(), "");
}

TEST_F(LogManageTest, PlainLinesWithOneByteOrderMark) {
  LogManage& log = StartLog("debug.log");
  EngineLog::Info("first");
  stepper.Frames(1);
  EngineLog::Warning("two\nlines");
  EngineLog::Error("third");
  // This frame appends to a file that already has content, which is the case where a second
  // byte-order mark could slip in.
  stepper.Frames(1);
  EXPECT_EQ(log.getFilePath(), LogPath());

  const std::string bytes = dir.Read("debug.log");
  ASSERT_TRUE(bytes.starts_with(kBom));
  EXPECT_EQ(bytes.find(kBom, 1), std::string::npos);
  // regex_match has to cover the whole text, so an extra or missing line fails as well as a wrong
  // one.
  const std::regex expected(kTime + R"(\[Log\] first\n)" + kTime + R"(\[Warning\] two\nlines\n)" +
                            kTime + R"(\[Error\] third\n)");
  EXPECT_TRUE(std::regex_match(bytes.substr(kBom.size()), expected)) << bytes;
  EXPECT_EQ(bytes.find("stack"), std::string::npos);
}

TEST_F(LogManageTest, KeyedLinesDecipherBackToThePlainEntry) {
  const std::string key(LogManage::KEY());
  LogManage& log = StartLog("debug.log", key);
  EngineLog::Info("alpha");
  EngineLog::Assert("beta\ngamma");
  stepper.Frames(1);
  EXPECT_TRUE(log.logs.empty());

  std::string bytes = dir.Read("debug.log");
  ASSERT_TRUE(bytes.starts_with(kBom));
  const auto lines = SplitLines(std::string_view(bytes).substr(kBom.size()));
  // The line feed inside "beta\ngamma" is enciphered with its entry, so two entries give two
  // lines, not three.
  ASSERT_EQ(lines.size(), 2u);
  const std::regex base64("[A-Za-z0-9+/]+=*");
  const std::regex plain[] = {std::regex(kTime + R"(\[Log\] alpha)"),
                              std::regex(kTime + R"(\[Assert\] beta\ngamma)")};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], base64)) << lines[i];
    // The deciphered text has no closing LF: the one that ends the line is added after
    // enciphering.
    EXPECT_TRUE(std::regex_match(EngineTools::DecryptDES(lines[i], key), plain[i]));
  }
}

TEST_F(LogManageTest, KeyShorterThanEightCharactersWritesPlainLines) {
  // Seven characters is the longest key that still cannot key the cipher, so this sits right at
  // the edge of the fallback to plain text.
  StartLog("debug.log", "1234567");
  EngineLog::Info("visible");
  stepper.Frames(1);
  EXPECT_TRUE(std::regex_match(dir.Read("debug.log").substr(kBom.size()),
                               std::regex(kTime + R"(\[Log\] visible\n)")));
}

TEST_F(LogManageTest, SlowFrameWritesOneEntryAndNormalFramesDrainTheQueue) {
  LogManage& log = StartLog("debug.log");
  for (const char* m : {"a", "b", "c"}) EngineLog::Info(m);
  stepper.Frame(0.1);  // 75 ms over the budget
  // The budget left is 0.025 - 0.1 = -0.075 s, yet one entry is still written, so a game that is
  // slow in every frame keeps emptying its queue.
  EXPECT_EQ(log.logs.size(), 2u);
  // Three entries were waiting when the frame began; the count is not lowered by the one just
  // written.
  EXPECT_EQ(log.testCount, 3);
  EXPECT_FLOAT_EQ(log.testValue, 0.025f - 0.1f);
  stepper.Frame(1.0 / 60);
  EXPECT_TRUE(log.logs.empty());
  EXPECT_EQ(SplitLines(dir.Read("debug.log")).size(), 3u);
}

TEST_F(LogManageTest, DisablingDetachesAndEmptiesTheQueue) {
  LogManage& log = StartLog("debug.log");
  EngineLog::Info("queued");
  log.SetEnabled(false);
  EXPECT_FALSE(log.IsAttached());
  // No frame ran after the message was queued, so it is the disabling itself that empties the
  // queue.
  EXPECT_TRUE(log.logs.empty());
  EngineLog::Info("not captured");
  EXPECT_TRUE(log.logs.empty());
}

TEST_F(LogManageTest, WriteFailuresKeepTheEntryBackOffAndCapTheQueue) {
  std::filesystem::create_directory(dir / "debug.log");  // every append fails
  LogManage& log = StartLog("debug.log");
  EngineLog::Info("kept");
  stepper.Frames(20);  // 1/3 s: tries at 0, 0.05, 0.15 s, then not before 0.35 s
  EXPECT_EQ(log.ConsecutiveFailures(), 3);
  ASSERT_FALSE(log.logs.empty());
  EXPECT_EQ(log.logs.front().condition, "kept");
  // Three attempts failed but the error appears once, because it is logged per run of failures and
  // not per attempt.
  EXPECT_EQ(capture.Count(vorta::LogLevel::Error, "LogManage: cannot write"), 1u);

  // "kept" is already queued, so 10,000 more entries must push the queue past its cap. Calling the
  // handler directly avoids sending the flood through the engine log. The exact number dropped is
  // left open, since the queue may hold other entries too.
  for (std::size_t i = 0; i < LogManage::kMaxQueue; ++i)
    log.HandleLog("flood", "", vorta::LogLevel::Log);
  EXPECT_EQ(log.logs.size(), LogManage::kMaxQueue);
  EXPECT_GT(log.DroppedCount(), 0);
  EXPECT_NE(log.logs.front().condition, "kept");  // the oldest went first

  const int64_t dropped = log.DroppedCount();
  // The directory is empty, so remove() deletes it and the next attempt can create a file under
  // that name.
  std::filesystem::remove(dir / "debug.log");
  ASSERT_TRUE(stepper.RunUntil([&] { return log.logs.empty(); }, 2000));
  EXPECT_EQ(log.DroppedCount(), 0);
  EXPECT_EQ(
      capture.Count(vorta::LogLevel::Warning, std::to_string(dropped) + " log entries dropped"),
      1u);
  const std::string bytes = dir.Read("debug.log");
  // The warning about dropped entries is itself an engine log entry, so it is captured, queued and
  // written like the others.
  EXPECT_NE(bytes.find(std::to_string(dropped) + " log entries dropped"), std::string::npos);
}

// A log file of exactly `length` bytes: byte-order mark, filler lines, one line whose LF is at
// byte `lf_at`, then a line "boundary" and more filler; the last line has no LF.
std::string MakeLog(int64_t length, int64_t lf_at) {
  std::string s(kBom);
  s.reserve(static_cast<std::size_t>(length));
  const std::string filler(99, 'x');
  while (static_cast<int64_t>(s.size()) + 200 < lf_at) s += filler + "\n";
  // The loop above stops with 101 to 200 bytes left before lf_at, so this run is never empty. For
  // lf_at = 1,048,575 the fillers end at 1,048,403 and 172 'y' bytes put the LF exactly there.
  s += std::string(static_cast<std::size_t>(lf_at - static_cast<int64_t>(s.size())), 'y') + "\n";
  s += "boundary\n";
  while (static_cast<int64_t>(s.size()) + 200 < length) s += filler + "\n";
  // Filled the same way, so the length is exact and the last line has no LF.
  s += std::string(static_cast<std::size_t>(length - static_cast<int64_t>(s.size())), 'z');
  return s;
}

TEST_F(LogManageTest, TrimAtStartKeepsTheLastNineMebibytes) {
  const struct {
    int64_t length;
    bool trimmed;
  } cases[] = {{10'485'760, false}, {10'485'761, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // For the longer file cut = 10,485,761 - 9,437,184 = 1,048,577. The LF at byte 1,048,575 lies
    // in the block ending at 1,048,576, which is not after cut, so its line goes. "boundary"
    // starts at 1,048,576 and has its LF in the block ending at 1,049,600, so it stays.
    const std::string original = MakeLog(c.length, 1'048'575);
    dir.Write("debug.log", original);
    // Built directly and never started, so only the trim runs.
    LogManage log;
    log.SetFileName("debug.log");
    std::string error;
    ASSERT_TRUE(log.TrimLog(&error)) << error;
    const std::string after = ReadFile(LogPath());
    EXPECT_FALSE(std::filesystem::exists(LogPath() + "backup"));
    if (!c.trimmed) {
      EXPECT_EQ(after, original);
      continue;
    }
    // The line ending at byte 1,048,575 closes the block before the cut; the next is kept.
    EXPECT_TRUE(after.starts_with("10485761\n1048577\nboundary\n"));
    const std::string tail = original.substr(original.find("\nboundary\n") + 1);
    // The rewrite ends every kept line with LF, including the last one, which had none in the
    // original.
    EXPECT_EQ(after.substr(std::string("10485761\n1048577\n").size()), tail + "\n");
  }
}

TEST_F(LogManageTest, TrimmedEncipheredLogDecodesToNumbersThenPlainEntries) {
  const std::string key(LogManage::KEY());
  // The entry deciphers to two lines, and its Base64 line is longer than two 1,024-byte blocks, so
  // the trim must keep or drop a line that spans several blocks as a whole.
  const std::string entry = "[12:00:00] [Log] hello\n" + std::string(2000, 'w');
  const std::string line = EngineTools::EncryptDES(entry, key) + "\n";
  std::string bytes(kBom);
  while (static_cast<int64_t>(bytes.size()) <= LogManage::kTrimLimit) bytes += line;
  dir.Write("debug.log", bytes);
  const int64_t length = static_cast<int64_t>(bytes.size());

  StartLog("debug.log", key);
  // This overload takes the key from the instance, which StartLog has just set.
  EXPECT_TRUE(LogManage::Decode_Log(LogPath(), dir.str() + "/plain.log"));
  const std::string plain = ReadFile(dir.str() + "/plain.log");
  ASSERT_TRUE(plain.starts_with(kBom));
  const auto lines = SplitLines(std::string_view(plain).substr(kBom.size()));
  ASSERT_GT(lines.size(), 4u);
  // The two numbers are written plain by the trim; they do not decipher, so decoding passes them
  // through unchanged.
  EXPECT_EQ(lines[0], std::to_string(length));
  EXPECT_EQ(lines[1], std::to_string(length - 9 * 1024 * 1024));
  // Steps by two because each entry fills a pair of lines. An entry cut in half by the trim would
  // break the pattern.
  for (std::size_t i = 2; i < lines.size(); i += 2) {
    ASSERT_EQ(lines[i], "[12:00:00] [Log] hello");
    ASSERT_EQ(lines[i + 1], std::string(2000, 'w'));
  }
  EXPECT_FALSE(ReadFile(LogPath()).starts_with(kBom));
}

TEST_F(LogManageTest, FailedTrimIsLoggedAndTheLogStillAttaches) {
  const std::string big(static_cast<std::size_t>(LogManage::kTrimLimit) + 1, 'x');
  dir.Write("debug.log", big);
  std::filesystem::create_directory(dir / "debug.logbackup");  // the copy cannot be written
  LogManage& log = StartLog("debug.log");
  EXPECT_TRUE(log.IsAttached());
  EXPECT_EQ(capture.Count(vorta::LogLevel::Error, "LogManage: trimming the log failed"), 1u);
  EXPECT_TRUE(ReadFile(LogPath()).starts_with(big));  // untouched, then appended to
  EngineLog::Info("after");
  stepper.Frames(1);
  EXPECT_NE(ReadFile(LogPath()).find("[Log] after"), std::string::npos);
}

TEST_F(LogManageTest, DecodeOfAMissingSourceWritesNothing) {
  // The key has the full eight characters, so the missing source is the only cause of the failure.
  EXPECT_FALSE(LogManage::Decode_Log(dir.str() + "/none.log", dir.str() + "/out.log", "abcdefgh"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.log"));
}

TEST_F(LogManageTest, LogToolAppendsStampedLinesOldestFirst) {
  LogTool::Log("first", "events");
  LogTool::Log("second", "events");
  const std::regex expected(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d : first\n)"
                            R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d : second\n)");
  EXPECT_TRUE(std::regex_match(dir.Read("events.txt"), expected)) << dir.Read("events.txt");
}

TEST_F(LogManageTest, LogToolRefusesTitlesThatAreNotPlainFileNames) {
  // The last title is built with an explicit length, because a plain literal would end at the NUL
  // and become the valid name "a".
  const std::string titles[] = {"",         ".",    "..",   "../up",
                                "sub/name", "/abs", "a\\b", std::string("a\0b", 3)};
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    EXPECT_THROW(LogTool::Log("x", title), std::invalid_argument);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(LogManageTest, ScriptsCallLogToolAndABadTitleIsALuaError) {
  vorta::lua::BindingRegistry registry;
  RegisterLogsBindings(registry);
  vorta::lua::LuaState lua;
  lua.Bind(registry);
  lua.DoString("LogTool.Log('from lua', 'script')");
  EXPECT_NE(dir.Read("script.txt").find(" : from lua\n"), std::string::npos);
  try {
    lua.DoString("LogTool.Log('x', '../escape')");
    FAIL() << "no Lua error";
  } catch (const vorta::lua::LuaError& e) {
    // The C++ exception reaches the script as a Lua error that still carries its message.
    EXPECT_NE(e.message().find("plain file name"), std::string::npos) << e.message();
  }
  // With ".txt" added, the title would have landed one level above the temporary folder, so that
  // is where to look.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.txt"));
}

}  // namespace
