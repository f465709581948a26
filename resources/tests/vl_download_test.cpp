// The download pool and its looping web requests against the in-process HTTP server, on the
// manual clock; the application-data path builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/main_thread.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/types/errors.h"
#include "resources/vl_download_pool.h"
#include "resources/vl_vorta_path.h"
#include "resources/vl_web_request.h"
#include "testing/frame_stepper.h"
#include "testing/http_server.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HttpServer;
using testing_support::LogCapture;
using VL::RequestPtr;
using VL::Token;

// A one-way latch that holds a server handler until the test lets it go. Once open it stays open,
// so opening it twice does no harm and a later waiter passes straight through.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers an Open that came before the wait. After 60 s the handler goes on as if
    // the gate had opened, so a failed test can't block its server thread for good.
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Runs `inner`, then sets *flag.
vorta::Enumerator ThenFlag(vorta::Enumerator inner, bool* flag) {
  // The flag is set only if the inner routine runs to its end; one that is dropped leaves it
  // false. The flag must outlive the routine, which keeps only the pointer.
  co_yield std::move(inner);
  *flag = true;
}

class VlDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy set in the environment could divert the requests away from the in-process server.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    // The pool's list and limit are static and outlive a test, so they are reset on both sides of
    // it. A slot dropped after the reset finds its token gone from the list and erases nothing.
    VL::DownloadPool::ResetStatics();
    stepper.Start();
    host = vorta::SceneObject::Create("host")->CreateComponent<vorta::Behaviour>();
  }
  void TearDown() override {
    server.ReleaseStalls();
    VL::DownloadPool::ResetStatics();
  }

  // Runs frames of zero length until `done` holds: no pause or time-out of the manual clock
  // passes while a request travels.
  bool RunUntil(const std::function<bool()>& done) {
    // The deadline is in real time, because zero-length frames leave the manual clock standing
    // still and it could never expire.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // A frame runs before the first check, so the routines advance at least one step even when
      // the condition already holds.
      stepper.Frame(0.0);
      if (done()) return true;
      // With posts waiting, the next frame follows at once to deliver them; otherwise a short
      // sleep leaves the processor to the threads that carry the request.
      if (vorta::PendingMainThreadPosts() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return false;
  }
  // The searched text stops before the attempt number, so the count covers the retries of this
  // address whatever their number.
  size_t Warnings(const std::string& url) const {
    return capture.Count(LogCapture::LogLevel::Warning, url + " ReDownload Count");
  }
  // Methods are listed in the order in which the server recorded the requests, which lets a test
  // check that a HEAD came before its GET.
  std::vector<std::string> Methods(const std::string& path) const {
    std::vector<std::string> methods;
    for (const auto& r : server.Received())
      if (r.path == path) methods.push_back(r.method);
    return methods;
  }

  // Members are destroyed in reverse order: the server goes before the stepper, and the log
  // capture goes last, so it is still there while the others shut down.
  LogCapture capture;
  testing_support::TempDir dir;
  testing_support::FrameStepper stepper;
  HttpServer server;
  vorta::Behaviour* host = nullptr;
};

// With a limit of 20, downloads 0 to 19 take the slots and number 20 keeps waiting in WaitForSlot.
// Opening gate 7 brings the list down to 19, which lets the last one in and makes it 20 again.
TEST_F(VlDownloadTest, ATwentyFirstDownloadStartsWhenASlotFrees) {
  constexpr int kCount = 21;
  // Each gate has its own heap allocation because the handlers keep raw pointers to it, and those
  // must stay valid while the vector grows.
  std::vector<std::unique_ptr<Gate>> gates;
  for (int i = 0; i < kCount; ++i) {
    gates.push_back(std::make_unique<Gate>());
    Gate* gate = gates.back().get();
    server.Route("/f/" + std::to_string(i),
                 [gate, i](const httplib::Request& req, httplib::Response& res) {
                   // Only the GET is held. The size query that precedes it is answered at once, so
                   // each download gets as far as its transfer and stays there.
                   if (req.method == "GET") gate->Wait();
                   res.set_content("body" + std::to_string(i), "text/plain");
                 });
  }
  std::vector<Token> tokens;
  std::vector<int> done;
  bool listedAtCompletion = false;
  for (int i = 0; i < kCount; ++i) {
    tokens.push_back(std::make_shared<int>(i));
    // The index is captured by value because the completion runs after the loop variable has moved
    // on; the rest is captured by reference and lives until the test ends.
    VL::CompleteCallback completion = [&, i](RequestPtr request, Token token) {
      EXPECT_EQ(token, tokens[i]);
      EXPECT_EQ(request->Text(), "body" + std::to_string(i));
      // The flag gathers over all completions: a single token still listed when its completion
      // runs makes it true.
      listedAtCompletion |= std::count(VL::DownloadPool::NowDownloadList.begin(),
                                       VL::DownloadPool::NowDownloadList.end(), token) > 0;
      done.push_back(i);
    };
    host->StartTask(VL::DownloadPool::Download(
        tokens[i], host, server.Url("/f/" + std::to_string(i)), completion,
        [](RequestPtr, Token) {}, nullptr, 1));
  }
  const auto listed = [&](int i) {
    const auto& list = VL::DownloadPool::NowDownloadList;
    return std::find(list.begin(), list.end(), tokens[i]) != list.end();
  };
  ASSERT_TRUE(RunUntil([&] { return server.InFlight() == 20; }));
  // Extra frames give the waiting download several chances to start too early, so the checks below
  // don't pass merely because it had no turn yet.
  stepper.Frames(3);
  EXPECT_EQ(VL::DownloadPool::NowDownloadList.size(), 20u);
  EXPECT_FALSE(listed(20));
  // Not even the HEAD of the size query may be sent before a slot is free.
  EXPECT_EQ(server.RequestCount("/f/20"), 0);

  gates[7]->Open();
  ASSERT_TRUE(RunUntil([&] { return !done.empty(); }));
  EXPECT_EQ(done, std::vector<int>{7});
  EXPECT_FALSE(listedAtCompletion);  // the slot is free before the completion runs
  // Whether the waiter looks before or after the slot frees within the same frame depends on the
  // order of the routines, so one further frame is allowed, but no more.
  if (!listed(20)) stepper.Frame(0.0);
  EXPECT_TRUE(listed(20));  // at its first check after the slot freed
  EXPECT_EQ(VL::DownloadPool::NowDownloadList.size(), 20u);

  // This includes the gate of the late download, which has never been opened, and gate 7, for
  // which a second opening changes nothing.
  for (auto& gate : gates) gate->Open();
  ASSERT_TRUE(RunUntil([&] { return done.size() == kCount; }));
  EXPECT_TRUE(VL::DownloadPool::NowDownloadList.empty());
  EXPECT_LE(server.MaxInFlight(), 20);
  // Every handler has let go of its gate before the gates go.
  EXPECT_TRUE(HttpServer::WaitFor([&] { return server.InFlight() == 0; }));
}

// Neither way of ending reaches the completion, which is where a successful download gives its
// slot back. The list must empty all the same, or lost slots would add up until no download could
// start.
TEST_F(VlDownloadTest, ASlotIsGivenBackWhenItsDownloadIsDropped) {
  Gate gate;
  server.Route("/held", [&gate](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET") gate.Wait();
    res.set_content("held", "text/plain");
  });
  // The HEAD succeeds so that the loop goes on to the GET, and it is the GET that fails.
  server.Route("/fail", [](const httplib::Request& req, httplib::Response& res) {
    res.status = req.method == "HEAD" ? 200 : 500;
  });
  // The routine's host is destroyed mid-transfer; the caller's failure callback raises.
  vorta::SceneObject* guest = vorta::SceneObject::Create("guest");
  // The waiting routine runs on the host but hands the transfer to the guest, so destroying the
  // guest drops the transfer and leaves the host usable for the second half.
  host->StartTask(VL::DownloadPool::Download(
      nullptr, guest->CreateComponent<vorta::Behaviour>(), server.Url("/held"),
      [](RequestPtr, Token) {}, [](RequestPtr, Token) {}, nullptr, 1));
  ASSERT_TRUE(RunUntil([&] { return server.InFlight() == 1; }));
  EXPECT_EQ(VL::DownloadPool::NowDownloadList.size(), 1u);
  vorta::DestroyNow(guest);
  // No frame is stepped in between: the slot has to be free as soon as the guest is destroyed, not
  // at the next update.
  EXPECT_TRUE(VL::DownloadPool::NowDownloadList.empty());

  bool failed = false;
  host->StartTask(VL::DownloadPool::DownloadToFile(
      nullptr, host, server.Url("/fail"), (dir / "f.bin").string(), [](RequestPtr, Token) {},
      [&failed](RequestPtr, Token) {
        failed = true;
        // The pool wraps only the completion to free the slot first, so at this throw the download
        // is still listed.
        throw std::runtime_error("caller gave up");
      },
      nullptr, 1));
  ASSERT_TRUE(RunUntil([&] { return failed; }));
  stepper.Frame(0.0);
  EXPECT_TRUE(VL::DownloadPool::NowDownloadList.empty());
  // The exception ends up in the log rather than coming out of the frame that ran the callback.
  EXPECT_GE(capture.Count("caller gave up"), 1u);
  // The client has gone, but its handler is still waiting on this local gate, so it must be opened
  // and the handler must finish before the gate goes out of scope.
  gate.Open();
  // The held handler lets go of the gate before it goes.
  EXPECT_TRUE(HttpServer::WaitFor([&] { return server.InFlight() == 0; }));
}

// The caller passes no token, so the pool makes one. The test can't know it beforehand and
// compares the token given to the completion with those given to the progress callback.
TEST_F(VlDownloadTest, AFileDownloadHandsItsTokenToEveryCallback) {
  dir.Write("site/data.bin", std::string(50000, 'd'));
  server.ServeFolder(dir / "site");
  const std::string target = (dir / "out" / "data.bin").string();
  Token seen;
  std::vector<Token> progressTokens;
  // Each progress call overwrites this, so in the end it tells the state of the request at the
  // last call.
  bool doneAtLastProgress = false;
  host->StartTask(VL::DownloadPool::DownloadToFile(
      nullptr, host, server.Url("/data.bin"), target,
      [&](RequestPtr, Token token) { seen = token; }, [](RequestPtr, Token) {},
      [&](RequestPtr request, Token token) {
        progressTokens.push_back(token);
        doneAtLastProgress = request->IsDone();
      }));
  // The wait ends only when the completion has run and was given a token that is not null.
  ASSERT_TRUE(RunUntil([&] { return seen != nullptr; }));
  EXPECT_EQ(dir.Read("out/data.bin"), std::string(50000, 'd'));
  // This must come first, since all_of is true for an empty list and would hide a progress
  // callback that was never called.
  ASSERT_FALSE(progressTokens.empty());
  EXPECT_TRUE(std::all_of(progressTokens.begin(), progressTokens.end(),
                          [&](const Token& t) { return t == seen; }));
  EXPECT_TRUE(doneAtLastProgress);  // once more when it completed
  EXPECT_TRUE(VL::DownloadPool::NowDownloadList.empty());
}

// The time-out follows from the length that the HEAD declares, not from the body of the GET: /big
// sends five bytes but gets the long time-out. Its size also needs 64 bits; cut to 32 it would
// become 705032704.
TEST_F(VlDownloadTest, TheSizeQuerySetsTheTimeOut) {
  // A chunked answer carries no Content-Length, so its size is reported as 0 and the 10 s time-out
  // applies.
  server.Chunked("/chunked", "chunk body");
  server.Route("/big", [](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "HEAD") {
      // Declared but never sent: a HEAD answer carries no body.
      res.set_content_provider(5000000000ull, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
    } else {
      res.set_content("small", "text/plain");
    }
  });
  struct Case {
    std::string path;
    int64_t size;
    double timeout;
    std::string body;
  };
  for (const Case& c :
       {Case{"/chunked", 0, 10.0, "chunk body"}, Case{"/big", 5000000000LL, 488281.0, "small"}}) {
    SCOPED_TRACE(c.path);
    const std::string url = server.Url(c.path);
    // An empty optional means that no answer has come yet, which a plain 0 could not tell from a
    // reported size of 0.
    std::optional<int64_t> size;
    host->StartTask(VL::VLWebRequest::GetFileSize(url, [&](int64_t s) { size = s; }));
    ASSERT_TRUE(RunUntil([&] { return size.has_value(); }));
    EXPECT_EQ(*size, c.size);

    // The value -1 would remain if the progress callback were never called, so the comparison
    // below also proves that it ran.
    double timeout = -1;
    std::string body;
    host->StartTask(VL::VLWebRequest::LoopRequestGet(
        nullptr, url, [&](RequestPtr request, Token) { body = request->Text(); },
        [](RequestPtr, Token) {}, [&](RequestPtr request) { timeout = request->Timeout(); }, 1));
    ASSERT_TRUE(RunUntil([&] { return !body.empty(); }));
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(timeout, c.timeout);
    // The first HEAD belongs to the direct size query above; the loop then sends its own HEAD
    // before the GET.
    EXPECT_EQ(Methods(c.path), (std::vector<std::string>{"HEAD", "HEAD", "GET"}));
  }
}

// A result of 0 stands for a real zero as well as for an absent or malformed header, so callers
// can't tell these apart. Outer spaces are ignored, while signs, inner spaces and trailing letters
// spoil the whole value.
TEST(ContentLengthTest, ParsesSixtyFourBitDecimalsAndReadsAnythingElseAsAbsent) {
  using artifact::resources::ParseContentLength;
  const std::pair<std::optional<std::string>, int64_t> cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"0", 0},
      {"1234", 1234},
      {" 77 ", 77},
      {"3000000000", 3000000000LL},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},  // too large
      {"-5", 0},
      {"+5", 0},
      {"12abc", 0},
      {"abc", 0},
      {"1 2", 0},
      {"0x10", 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseContentLength(text), expected) << text.value_or("(absent)");
  }
}

// Each attempt logs its error, but only the last calls the failure callback. A pause and a warning
// follow every attempt, the last included: with three tries, the callback comes when two warnings
// are logged, and the third warning comes after it.
TEST_F(VlDownloadTest, FailuresAreReportedOnlyByTheLastAttemptAfterEachPause) {
  server.Route("/fail", [](const httplib::Request& req, httplib::Response& res) {
    res.status = req.method == "HEAD" ? 200 : 500;
    res.set_content("no", "text/plain");
  });
  const std::string url = server.Url("/fail");
  for (int tries : {1, 3}) {
    SCOPED_TRACE(tries);
    // Both rounds use the same address, so the counts must start again from zero.
    capture.Clear();
    std::vector<RequestPtr> failures;
    bool ended = false;
    auto loop = VL::VLWebRequest::LoopRequestGet(
        nullptr, url, [](RequestPtr, Token) { ADD_FAILURE() << "completed"; },
        [&](RequestPtr request, Token) { failures.push_back(request); }, nullptr, tries);
    host->StartTask(ThenFlag(std::move(loop), &ended));
    for (int i = 1; i <= tries; ++i) {
      // Zero-length frames are used here, so the pause after this attempt can't begin to run out
      // while its answer is awaited.
      ASSERT_TRUE(RunUntil([&] { return capture.Count("errorType") == static_cast<size_t>(i); }));
      EXPECT_EQ(failures.size(), i == tries ? 1u : 0u);
      EXPECT_EQ(Warnings(url), static_cast<size_t>(i - 1));
      stepper.Frame(0.0);  // the loop reaches its pause
      stepper.Frame(0.9);
      EXPECT_EQ(Warnings(url), static_cast<size_t>(i - 1));  // the pause is 1 s
      // Together with the 0.9 s above this makes 1.1 s, just past the pause.
      stepper.Frame(0.2);
      EXPECT_EQ(capture.Count(LogCapture::LogLevel::Warning,
                              url + " ReDownload Count " + std::to_string(i)),
                1u);
    }
    // The loop has passed its last pause and may need one more frame to return to the wrapper that
    // sets the flag.
    stepper.Frame(0.0);
    EXPECT_TRUE(ended);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(capture.Count(LogCapture::LogLevel::Error,
                            url + " errorType = isHttpError, errStr = " + failures[0]->Error() +
                                ", errCode = 500 "),
              static_cast<size_t>(tries));
  }
}

// The server breaks its answer off partway, so the failure lies in the transfer and not in an HTTP
// status.
TEST_F(VlDownloadTest, ANetworkErrorNamesItsKind) {
  server.CutShort("/cut", std::string(10000, 'c'), 100);
  const std::string url = server.Url("/cut");
  int failures = 0;
  host->StartTask(VL::VLWebRequest::LoopRequestGet(
      nullptr, url, [](RequestPtr, Token) {}, [&](RequestPtr, Token) { ++failures; }, nullptr, 1));
  ASSERT_TRUE(RunUntil([&] { return failures == 1; }));
  // The expected text ends before the error message, whose wording is left open.
  EXPECT_EQ(
      capture.Count(LogCapture::LogLevel::Error, url + " errorType = isNetworkError, errStr = "),
      1u);
}

// The caller must hear of the failure exactly once even when no GET was ever made, and then gets a
// null request, which its callback has to accept.
TEST_F(VlDownloadTest, ALoopWithoutSuccessOrAttemptsStillReportsOnce) {
  // tryCount 0: nothing is requested; every size query failing: no GET is sent.
  const std::string missing = server.Url("/missing");
  for (int tries : {0, 2}) {
    SCOPED_TRACE(tries);
    capture.Clear();
    std::vector<RequestPtr> failures;
    host->StartTask(VL::VLWebRequest::DownloadFile(
        nullptr, missing, (dir / "never.bin").string(), [](RequestPtr, Token) {},
        [&](RequestPtr request, Token) { failures.push_back(request); }, nullptr, tries));
    // With no attempts allowed, these frames are all the loop needs to report; with two, the first
    // starts the work that the loop below follows.
    stepper.Frame(0.0);
    for (int i = 1; i <= tries; ++i) {
      ASSERT_TRUE(RunUntil(
          [&] { return capture.Count("Error While Getting Length") == static_cast<size_t>(i); }));
      // The zero-length frame brings the routine to its pause, and the 1.1 s frame carries it
      // past.
      stepper.Frame(0.0);
      stepper.Frame(1.1);
    }
    stepper.Frame(0.0);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], nullptr);
    EXPECT_EQ(Warnings(missing), static_cast<size_t>(tries));
  }
  // The server's record spans both rounds: none from the round without attempts and two HEADs from
  // the other. A failed size query uses up an attempt and stops it before the GET.
  EXPECT_EQ(Methods("/missing"), (std::vector<std::string>{"HEAD", "HEAD"}));
  const std::string line =
      "Error While Getting Length: HTTP/1.1 404 Not Found , url: " + missing + " ";
  EXPECT_EQ(capture.Count(LogCapture::LogLevel::Error, line), 2u);
  EXPECT_FALSE(fs::exists(dir / "never.bin"));
}

// The first call lacks the completion and the second the failure callback. Either gap alone is
// enough to log the error and give up before any request.
TEST_F(VlDownloadTest, AMissingCallbackRequestsNothing) {
  const std::string url = server.Url("/any");
  host->StartTask(VL::VLWebRequest::LoopRequestGet(
      nullptr, url, nullptr, [](RequestPtr, Token) {}, nullptr));
  host->StartTask(VL::VLWebRequest::DownloadFile(
      nullptr, url, (dir / "x").string(), [](RequestPtr, Token) {}, nullptr, nullptr));
  // A request sent by mistake would need some frames to start, so a few are run before the
  // server's count is read.
  stepper.Frames(3);
  EXPECT_EQ(capture.Count(LogCapture::LogLevel::Error, url + " no callback event !!"), 2u);
  EXPECT_EQ(server.RequestCount(), 0);
}

// Parts are trimmed, backslashes become slashes and doubled slashes collapse. An empty list is
// valid and gives the base folder itself.
TEST_F(VlDownloadTest, PathsCombineUnderTheApplicationDataFolder) {
  vorta::Platform::SetAppDataFolder(dir.str() + "/app");
  const std::string base = (dir.path() / "app").lexically_normal().string();
  using List = std::vector<std::string>;
  const std::pair<List, std::string> cases[] = {
      {{"a/b", " c "}, base + "/a/b/c"},
      {{"a", "b/"}, base + "/a/b/"},
      {{"a\\b", "  ", "/c//d"}, base + "/a/b/c/d/"},
      {{"x"}, base + "/x"},
      {{}, base},
  };
  for (const auto& [parts, expected] : cases) {
    EXPECT_EQ(VL::VortaPath::ApplicationDataPathCombine(parts), expected);
  }
  // The last list would resolve to the base folder and not leave it, yet it is refused too: a
  // dot-dot part is rejected after trimming, wherever it would lead.
  for (const List& parts : {List{"..", "etc"}, List{"a/../../b"}, List{"a", " .. "}}) {
    EXPECT_THROW(VL::VortaPath::ApplicationDataPathCombine(parts), vorta::ArgumentError);
  }
  try {
    // An absent list is an error, unlike an empty one. The try block is used so that the parameter
    // name in the exception can be checked.
    VL::VortaPath::ApplicationDataPathCombine(std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const vorta::ArgumentError& e) {
    EXPECT_EQ(e.param(), "ApplicationDataPathCombine");
  }
}

}  // namespace
