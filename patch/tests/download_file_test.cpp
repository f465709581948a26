// File downloads: the staged ".temp" file, retries, checks, decompression, progress, the
// cache-buster and what a failure leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bundles/file_digests.h"
#include "engine/core/platform.h"
#include "engine/net/web_source.h"
#include "engine/text/date_time.h"
#include "patch/tests/download_fixture.h"
#include "testing/routine_runner.h"

namespace patch_test {
namespace {

// Downloads files from a loopback HTTP server or local paths into a temporary folder, then
// compares the reported outcome, the files on disk, the log lines and the server's request counts
// with expectations. A typical test writes files under "site", serves that folder, and hands a
// download to Run or RunOne, which step frames until a completion is recorded. Tests that must act
// during a transfer start the coroutine themselves and step it with Drive. Callbacks write into
// the test's own locals, so those must outlive the download.
class FileDownload : public DownloadTest {
 protected:
  // Download with the usual arguments into "out", by the server's URL root.
  vorta::Enumerator Fetch(const std::string& name, DownloadUtil::CompletedFunc done,
                          DownloadUtil::CheckFileFunc check = {},
                          eDecompressMode mode = eDecompressMode::DoNotDecompress,
                          bool isHttp = true, bool logError = true) {
    // Download takes logError before isHttp, the reverse of this helper's order. Both are bool, so
    // swapping them would still compile.
    return DownloadUtil::Download(server.Url("/"), Folder("out"), name, std::move(done), {},
                                  std::move(check), mode, {}, {}, logError, isHttp);
  }
  static DownloadUtil::CheckFileFunc Md5Is(std::string md5) {
    // The digest is captured by value because the check runs after Md5Is has returned. Each call
    // passes on a copy, so one check can serve several downloads.
    return [md5](const std::string& path, DownloadUtil::CheckAnswerFunc answer) {
      return DownloadUtil::ChecMD5(path, std::move(answer), md5);
    };
  }
  static DownloadUtil::CheckFileFunc CrcIs(int64_t crc, std::vector<uint8_t>* buffer) {
    // The buffer is held by pointer, unlike the CRC, so the caller must keep it alive until the
    // download has ended.
    return [crc, buffer](const std::string& path, DownloadUtil::CheckAnswerFunc answer) {
      return DownloadUtil::ChecCRC(path, *buffer, std::move(answer), crc);
    };
  }
};

TEST_F(FileDownload, BodyLandsAtTheDestinationThroughOneRename) {
  dir.Write("site/pack/a.bin", "fresh bytes");
  dir.Write("out/pack/a.bin", "old bytes");
  server.ServeFolder(dir / "site");
  std::vector<std::string> reports;
  bool decompressed = false;
  Completions done;
  Run(DownloadUtil::Download(
          server.Url("/"), Folder("out"), "pack/a.bin", done.Callback(),
          [&](const std::string& name, float progress, int64_t bytes) {
            reports.push_back(name + " " + std::to_string(progress) + " " + std::to_string(bytes));
          },
          {}, eDecompressMode::DoNotDecompress, [&] { decompressed = true; }),
      done);
  ASSERT_EQ(done.messages, std::vector{eDownloadMessage::DownloadCompleted});
  EXPECT_EQ(dir.Read("out/pack/a.bin"), "fresh bytes");
  EXPECT_EQ(Listing("out/pack"), std::vector<std::string>{"a.bin"});  // no ".temp" left
  EXPECT_TRUE(decompressed);
  // std::to_string prints a float with six decimals, hence "0.000000". The last report's 11 is the
  // byte length of "fresh bytes".
  EXPECT_EQ(reports.front(), "pack/a.bin 0.000000 0");
  EXPECT_EQ(reports.back(), "pack/a.bin 1.000000 11");

  // The URL carries the cache-buster, the log line shows it, the error lines would not.
  const testing_support::ReceivedRequest request = server.LastReceived();
  EXPECT_EQ(request.path, "/pack/a.bin");
  const std::optional<double> now = vorta::DateTime::Now().ToOADate();
  // An OLE Automation date counts in days, so the tolerance of 1.0 is one day and a run across
  // midnight still passes.
  EXPECT_NEAR(std::stod(request.query), *now, 1.0);
  EXPECT_EQ(
      CountLines(eLogType::Warning, "Download file:" + server.Url("/pack/a.bin?") + request.query),
      1u);
  EXPECT_EQ(CountLines(eLogType::Debug, "responseCode:200"), 1u);
}

TEST_F(FileDownload, SavenameChoosesTheDestination) {
  dir.Write("site/a.bin", "body");
  server.ServeFolder(dir / "site");
  const eDownloadMessage msg = RunOne([&](DownloadUtil::CompletedFunc done) {
    return DownloadUtil::Download(server.Url("/"), Folder("out"), "a.bin", std::move(done), {}, {},
                                  eDecompressMode::DoNotDecompress, {}, "b.bin");
  });
  EXPECT_EQ(msg, eDownloadMessage::DownloadCompleted);
  EXPECT_EQ(Listing("out"), std::vector<std::string>{"b.bin"});
}

TEST_F(FileDownload, CacheBusterIsAppendedEvenAfterAQuery) {
  // The test server refuses a second "?" (400), so the URL is read from the log line.
  EXPECT_EQ(RunOne([&](auto done) {
              // With isHttp false there is a single attempt, so the refused request ends the
              // download without the waits between retries.
              return Fetch("a.bin?v=7", std::move(done), {}, eDecompressMode::DoNotDecompress,
                           false);
            }),
            eDownloadMessage::RetryCountExceededLimit);
  // The prefix ends with the appended "?", so what follows it in the log line is the cache-buster
  // number alone and std::stod can read it.
  const std::string start = "Download file:" + server.Url("/a.bin?v=7?");
  const auto line = std::find_if(lines.begin(), lines.end(), [&](const LogLine& l) {
    return l.type == eLogType::Warning && l.text.rfind(start, 0) == 0;
  });
  ASSERT_NE(line, lines.end());
  // Day 40000 of an OLE Automation date falls in 2009, so a current time passes, while a zero or a
  // small counter would not.
  EXPECT_GT(std::stod(line->text.substr(start.size())), 40000.0);

  dir.Write("site/a.bin", "body");
  server.ServeFolder(dir / "site");
  // This flag is static and would carry over into later tests; TearDown sets it back to true.
  DownloadUtil::ADD_TIMESTAMP = false;
  EXPECT_EQ(RunOne([&](auto done) { return Fetch("a.bin", std::move(done)); }),
            eDownloadMessage::DownloadCompleted);
  EXPECT_EQ(server.LastReceived().query, "");
}

TEST_F(FileDownload, LocalSourcesIgnoreTheQuery) {
  dir.Write("shipped/FirstLoad/Manifest.bytes", "shipped list");
  vorta::Platform::SetShippedDataFolder(Folder("shipped"));
  vorta::Platform::SetShippedPackageForm(true);
  // The same folder is named three ways: as a plain path, as a file URL, and through the
  // platform's shipped folder. The last entry reads ShippedDataFolder(), so the platform has to be
  // set up before this list is built.
  const std::vector<std::string> roots = {Folder("shipped/FirstLoad"),
                                          vorta::FileUrlForPath(Folder("shipped/FirstLoad")),
                                          vorta::Platform::ShippedDataFolder() + "/FirstLoad"};
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    // Without this, the copy left by the previous root would satisfy the content check even if the
    // current root delivered nothing.
    std::filesystem::remove_all(dir / "out");
    Completions done;
    Run(DownloadUtil::Download(root, Folder("out"), "Manifest.bytes", done.Callback(), {}, {},
                               eDecompressMode::DoNotDecompress, {}, {}, true, false),
        done);
    EXPECT_EQ(done.messages, std::vector{eDownloadMessage::DownloadCompleted});
    EXPECT_EQ(dir.Read("out/Manifest.bytes"), "shipped list");
  }
}

TEST_F(FileDownload, FailedAttemptsAreRetriedTwoSecondsApart) {
  // The 29 waits of 2 s add up to 58 s on the manual clock. At 0.25 s a frame that is 232 frames,
  // against 1,740 at 1/30 s.
  long_frames = true;
  // CountLines compares whole lines, so this text must match the logged message exactly. It ends
  // at the plain URL, without the cache-buster.
  const std::string missing = "下載檔案a.bin失敗! Download url:" + server.Url("/a.bin");
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(testing_support::TcpPeer::RefusedPort()) + "/";
  struct Case {
    std::string root;
    bool isHttp, logError;
    int requests;        // as the server counts them (-1: nothing listens)
    size_t final_lines;  // the failure lines after the last attempt
  };
  // The rows vary one thing at a time from the first: no HTTP retries, no final error line, and a
  // port that refuses the connection.
  const std::vector<Case> cases = {
      {server.Url("/"), true, true, 30, 1},
      {server.Url("/"), false, true, 1, 1},
      {server.Url("/"), true, false, 30, 0},
      {closed, true, true, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + (c.isHttp ? " http" : " local") + (c.logError ? " logged" : ""));
    lines.clear();
    // The server's counter runs on across the cases, so each case measures the difference from
    // here.
    const int before = server.RequestCount("/a.bin");
    const double started = vorta::Clock::GameTime();
    Completions done;
    Run(DownloadUtil::Download(c.root, Folder("out"), "a.bin", done.Callback(), {}, {},
                               eDecompressMode::DoNotDecompress, {}, {}, c.logError, c.isHttp),
        done);
    EXPECT_EQ(done.messages, std::vector{eDownloadMessage::RetryCountExceededLimit});
    // The first attempt is not a retry: 30 requests are 1 attempt plus 29 retries, which is why
    // "Retry Count:30" must not appear.
    const int retries = c.isHttp ? 29 : 0;
    if (c.requests >= 0) {
      EXPECT_EQ(server.RequestCount("/a.bin") - before, c.requests);
    }
    EXPECT_GE(vorta::Clock::GameTime() - started, 2.0 * retries);
    EXPECT_EQ(HasLine("Retry Count:29"), c.isHttp);
    EXPECT_FALSE(HasLine("Retry Count:30"));
    if (c.root == server.Url("/")) {
      // logError silences the line after the last attempt but not those before a retry. The
      // expected counts are 29 + 1 = 30 for the first row, 0 + 1 = 1 for the local one and 29 + 0
      // = 29 with logError off.
      EXPECT_EQ(CountLines(eLogType::Error, missing), retries + c.final_lines);
      EXPECT_EQ(CountLines(eLogType::Error, "HTTP/1.1 404 Not Found"), retries + c.final_lines);
    }
    EXPECT_EQ(Listing("out"), std::vector<std::string>{});
  }
}

TEST_F(FileDownload, AnErrorThenABodyCompletes) {
  // The handler runs on a server thread, so the counter is atomic, and shared ownership keeps it
  // alive for as long as the route holds the handler.
  auto calls = std::make_shared<std::atomic<int>>(0);
  server.Route("/flaky.bin", [calls](const httplib::Request&, httplib::Response& res) {
    // Calls 1 and 2 answer 503 and call 3 sends the body, so the download needs two retries and
    // three requests.
    if (++*calls < 3) {
      res.status = 503;
      return;
    }
    res.set_content("third time", "application/octet-stream");
  });
  EXPECT_EQ(RunOne([&](auto done) { return Fetch("flaky.bin", std::move(done)); }),
            eDownloadMessage::DownloadCompleted);
  EXPECT_EQ(server.RequestCount("/flaky.bin"), 3);
  EXPECT_EQ(dir.Read("out/flaky.bin"), "third time");
  EXPECT_TRUE(HasLine("Retry Count:2"));
}

// A failed check, decompression or file operation deletes what it staged and keeps the old
// destination; every outcome is reported once.
TEST_F(FileDownload, ChecksGateTheRename) {
  const std::string body = "new bundle bytes";
  // Both digests are taken from the uncompressed body. The packed cases can therefore match only
  // if the check sees the file after it has been inflated.
  const std::string md5 = artifact::bundles::FileMd5(dir.Write("ref/body", body).string());
  const int64_t crc = artifact::bundles::FileCrc(dir.Write("ref/body", body).string());
  std::string upper = md5;
  // The cast matters because std::toupper is undefined for negative values, which a plain char can
  // hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<uint8_t> buffer(4096);
  dir.Write("site/plain.bin", body);
  dir.Write("site/packed.bin", Gzip(body));
  dir.Write("site/broken.bin", "not gzip at all");
  server.ServeFolder(dir / "site");
  // This must name the same format that Gzip() used to make packed.bin.
  Settings::CompressFlag = eCompress::GZip;

  struct Case {
    std::string label, file;
    DownloadUtil::CheckFileFunc check;
    eDecompressMode mode;
    eDownloadMessage result;
  };
  const auto kPlain = eDecompressMode::DoNotDecompress;
  const auto kPacked = eDecompressMode::Decompress;
  // Flipping one bit with crc ^ 1 gives a value that is sure to differ. The upper-case row pins
  // down that the MD5 comparison is case-sensitive.
  const std::vector<Case> cases = {
      {"md5 matches", "plain.bin", Md5Is(md5), kPlain, eDownloadMessage::DownloadCompleted},
      {"md5 differs", "plain.bin", Md5Is(std::string(32, '0')), kPlain,
       eDownloadMessage::CheckFileFailed},
      {"md5 in upper case", "plain.bin", Md5Is(upper), kPlain, eDownloadMessage::CheckFileFailed},
      {"crc matches", "plain.bin", CrcIs(crc, &buffer), kPlain,
       eDownloadMessage::DownloadCompleted},
      {"crc differs", "plain.bin", CrcIs(crc ^ 1, &buffer), kPlain,
       eDownloadMessage::CheckFileFailed},
      {"inflated md5 matches", "packed.bin", Md5Is(md5), kPacked,
       eDownloadMessage::DownloadCompleted},
      {"inflated md5 differs", "packed.bin", Md5Is(std::string(32, '0')), kPacked,
       eDownloadMessage::CheckFileFailed},
      {"does not inflate", "broken.bin", {}, kPacked, eDownloadMessage::DownloadFileError},
      {"check raises", "plain.bin",
       [](const std::string&, DownloadUtil::CheckAnswerFunc) -> vorta::Enumerator {
         // The lambda is a plain function, not a coroutine, so this throws while the check is
         // being created, before there is a routine to step and without an answer ever being
         // given.
         throw vorta::IoError("disk gone");
       },
       kPlain, eDownloadMessage::CheckFileFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An old file is put in place for every case, so a failure that removed or emptied the
    // destination would show, not just one that replaced it.
    dir.Write("out/" + c.file, "old");
    EXPECT_EQ(RunOne([&](auto done) { return Fetch(c.file, std::move(done), c.check, c.mode); }),
              c.result);
    const bool replaced = c.result == eDownloadMessage::DownloadCompleted;
    EXPECT_EQ(dir.Read("out/" + c.file), replaced ? body : "old");
    EXPECT_EQ(Listing("out"), std::vector<std::string>{c.file});
    std::filesystem::remove_all(dir / "out");
  }
}

TEST_F(FileDownload, LocalFailuresEndInOneDownloadFileError) {
  dir.Write("site/a.bin", "body");
  server.ServeFolder(dir / "site");
  // The folder to download into is a file.
  dir.Write("blocked", "a file");
  Completions blocked;
  Run(DownloadUtil::Download(server.Url("/"), Folder("blocked"), "a.bin", blocked.Callback()),
      blocked);
  EXPECT_EQ(blocked.messages, std::vector{eDownloadMessage::DownloadFileError});
  // The failure comes before any request is sent, so neither a transfer nor a retry takes place.
  EXPECT_EQ(server.RequestCount("/a.bin"), 0);
  EXPECT_EQ(dir.Read("blocked"), "a file");

  // The destination is a folder: the rename fails.
  std::filesystem::create_directories(dir / "out" / "a.bin" / "inside");
  EXPECT_EQ(RunOne([&](auto done) { return Fetch("a.bin", std::move(done)); }),
            eDownloadMessage::DownloadFileError);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "a.bin" / "inside"));
  // The listing would also show a staged file that the failed rename had left behind.
  EXPECT_EQ(Listing("out"), std::vector<std::string>{"a.bin"});
  EXPECT_TRUE(HasLine("cannot replace"));
}

// A server that answers the first request with part of the body and then a cut, the second
// with part, then, once the test allows it, the rest.
class PacedBody {
 public:
  static constexpr size_t kLength = 1000;
  explicit PacedBody(testing_support::HttpServer& server) {
    // The route keeps a pointer to this object, so the object must stay alive while the server can
    // still be handling /paced.bin.
    server.Route("/paced.bin", [this](const httplib::Request&, httplib::Response& res) {
      const int call = ++calls_;
      // httplib calls the provider repeatedly until the announced length is sent. The mutable
      // `sent` carries the position between those calls, and each request has its own copy along
      // with its own call number.
      res.set_content_provider(
          kLength, "application/octet-stream",
          [this, call, sent = size_t{0}](size_t, size_t, httplib::DataSink& sink) mutable {
            // Of 1,000 bytes these are progress 0.6 on the first attempt and 0.3 on the second, so
            // the second starts out below what was already reported.
            const size_t first = call == 1 ? 600 : 300;
            if (sent == 0) {
              sink.write(body_.data(), first);
              sent = first;
              return true;
            }
            std::unique_lock lock(mutex_);
            // Blocks the server thread until the gate reaches this request's number: Open(1)
            // releases the first request alone, Open(2) the second as well.
            changed_.wait(lock, [&] { return gate_ >= call; });
            // Returning false makes httplib drop the connection after 600 of the promised 1,000
            // bytes, which the client sees as a failed attempt.
            if (call == 1) return false;  // cut short
            sink.write(body_.data() + sent, kLength - sent);
            sent = kLength;
            return true;
          });
    });
  }
  // Releases a handler that is still waiting when a failed ASSERT leaves the test early; otherwise
  // its server thread would stay blocked.
  ~PacedBody() { Open(100); }
  void Open(int gate) {
    {
      // The gate changes under the mutex that the waiting predicate holds, so a wake-up cannot
      // fall between its test and its sleep.
      std::lock_guard lock(mutex_);
      gate_ = gate;
    }
    changed_.notify_all();
  }
  const std::string& body() const { return body_; }

 private:
  std::string body_ = std::string(kLength, 'p');
  std::atomic<int> calls_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  int gate_ = 0;
};

TEST_F(FileDownload, ProgressOnlyRisesAcrossAttempts) {
  PacedBody paced(server);
  std::vector<std::pair<float, int64_t>> reports;
  Completions done;
  // Started directly instead of through Run, because the test has to open the gates between
  // frames.
  Settings::StartCoroutine(
      DownloadUtil::Download(server.Url("/"), Folder("out"), "paced.bin", done.Callback(),
                             [&](const std::string&, float progress, int64_t bytes) {
                               reports.emplace_back(progress, bytes);
                             }));
  ASSERT_TRUE(Drive([&] { return reports.size() > 1 && reports.back().first >= 0.6f; }));
  paced.Open(1);  // the first attempt is cut short; the second sends 300 bytes and waits
  ASSERT_TRUE(Drive([&] { return server.RequestCount("/paced.bin") == 2; }));
  // These frames give the second attempt's 300 bytes time to arrive, so a wrong report of 0.3
  // would show.
  stepper.Frames(8);
  EXPECT_EQ(reports.back().first, 0.6f);  // 0.3 is below what was reported
  paced.Open(2);
  ASSERT_TRUE(Drive([&] { return done.Any(); }));
  EXPECT_EQ(done.messages, std::vector{eDownloadMessage::DownloadCompleted});
  EXPECT_EQ(dir.Read("out/paced.bin"), paced.body());
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), std::make_pair(0.0f, int64_t{0}));
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GT(reports[i].first, reports[i - 1].first);
    // Adding 0.5 before the cast rounds to the nearest byte; plain truncation could give 599 when
    // the float product lands just under 600.
    EXPECT_EQ(reports[i].second, static_cast<int64_t>(reports[i].first * 1000 + 0.5f));
  }
  EXPECT_EQ(reports.back(), std::make_pair(1.0f, int64_t{1000}));
}

TEST_F(FileDownload, StalledAttemptEndsAtItsTimeOut) {
  server.Stall("/slow.bin", "part");
  Completions done;
  const double sent = vorta::Clock::RealTime();
  Settings::StartCoroutine(
      DownloadUtil::Download(server.Url("/"), Folder("out"), "slow.bin", done.Callback(), {}, {},
                             eDecompressMode::DoNotDecompress, {}, {}, true, false));
  // Wait until the server holds the request before moving the clock, so that the time-out is spent
  // waiting for the body.
  ASSERT_TRUE(Drive([&] { return server.Stalled() == 1; }));
  // Subtracting the time already elapsed lands the clock 59.5 s after `sent`: if 0.5 s has passed,
  // it moves by 59.0. That is just short of the 60 s limit.
  stepper.AdvanceRealTime(59.5 - (vorta::Clock::RealTime() - sent));
  stepper.Frames(1);  // 59.75 s after the request went out
  EXPECT_FALSE(done.Any());
  ASSERT_TRUE(Drive([&] { return done.Any(); }));
  EXPECT_EQ(done.messages, std::vector{eDownloadMessage::RetryCountExceededLimit});
  EXPECT_EQ(CountLines(eLogType::Error, "Request timeout"), 1u);
  EXPECT_EQ(Listing("out"), std::vector<std::string>{});
}

TEST_F(FileDownload, ChecksOfAMissingFileAnswerFalseWithoutHashing) {
  int hashed = 0;
  // The hub's function is copied before it is replaced. If the wrapper called
  // Settings::GetFileMD5Async instead, it would call itself without end.
  const Settings::FileMD5AsyncFunc md5 = Settings::GetFileMD5Async;
  Settings::GetFileMD5Async = [&](const std::string& path, auto callback) {
    ++hashed;
    return md5(path, std::move(callback));
  };
  const Settings::FileCRCAsyncFunc crc = Settings::GetFileCRCAsync;
  Settings::GetFileCRCAsync = [&](const std::string& path, std::span<uint8_t> buffer,
                                  auto callback) {
    ++hashed;
    return crc(path, buffer, std::move(callback));
  };
  std::vector<uint8_t> buffer(64);
  std::vector<bool> answers;
  const auto answer = [&](bool passed) { answers.push_back(passed); };
  testing_support::RoutineRunner(DownloadUtil::ChecMD5(Folder("none"), answer, "")).Finish();
  // The expected CRC of 0 is also what an empty file gives, as checked below, so a check that took
  // an absent file for an empty one would wrongly pass here.
  testing_support::RoutineRunner(DownloadUtil::ChecCRC(Folder("none"), buffer, answer, 0)).Finish();
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  EXPECT_EQ(hashed, 0);

  // An empty file hashes: its digests are known.
  dir.Write("empty", "");
  testing_support::RoutineRunner(
      DownloadUtil::ChecMD5(Folder("empty"), answer, "d41d8cd98f00b204e9800998ecf8427e"))
      .Finish();
  testing_support::RoutineRunner(DownloadUtil::ChecCRC(Folder("empty"), buffer, answer, 0))
      .Finish();
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true, true}));
  // One hash for each check of the empty file; the two checks of the absent file added none.
  EXPECT_EQ(hashed, 2);
}

}  // namespace
}  // namespace patch_test
