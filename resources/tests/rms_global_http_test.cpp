// The GET tasks, the server state check and the blocking text download against the in-process
// HTTPS server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/debug_log/d.h"
#include "app/schedulers/coroutine_mgr.h"
#include "bundles/settings.h"
#include "engine/assets/image.h"
#include "engine/core/main_thread.h"
#include "engine/net/web_request.h"
#include "resources/kr_resource.h"
#include "resources/rms_global.h"
#include "testing/frame_stepper.h"
#include "testing/http_certificates.h"
#include "testing/http_server.h"
#include "testing/log_capture.h"
#include "testing/tcp_peer.h"

namespace {

// The three bytes of the UTF-8 byte order mark. It is a view, so the tests wrap it in std::string
// before joining it with '+'.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Points the host table at an HTTPS server inside the process, so the normal URL builders reach
// it. Frames advance only when a test asks, and completions are delivered on those frames.
class ContentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      // A proxy from the environment could take over the requests meant for 127.0.0.1. The
      // variables are removed for the whole process and are not put back.
      unsetenv(name);
    }
    artifact::bundles::RestoreHubDefaults();
    // Must come before the two host assignments below, because the reset restores the default
    // hosts.
    RMSGlobal::ResetStatics();
    D::SetDebugMode(true);
    // Lets the client accept the test server's certificate; without it the HTTPS requests would
    // fail verification.
    vorta::WebRequest::SetExtraCaFile(certs.CaFile());
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    RMSGlobal::PROJECT_HTTP_ADDRESS() = {host};
    RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS() = host;
    stepper.Start();
  }
  void TearDown() override {
    // Lets go of the requests that a test left stalled before the server itself is destroyed.
    server.ReleaseStalls();
    vorta::WebRequest::SetExtraCaFile("");
    KRResource::DownloadTextTimeout = 10.0;
    D::SetDebugMode(false);
    RMSGlobal::ResetStatics();
    artifact::bundles::RestoreHubDefaults();
  }

  void Serve(const std::string& path, std::string body, std::string type = "text/plain") {
    // Body and type are captured by copy, because requests arrive after Serve has returned.
    server.Route(path, [body, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    });
  }
  // Runs the task on CoroutineMgr until `done` holds (60 s of wall time at most). The frames
  // are of zero length: nothing here waits on the engine's clock, so however slowly the
  // machine hands the request around, no attempt time-out or retry pause can pass meanwhile.
  bool Run(vorta::Enumerator task, const std::function<bool()>& done) {
    CoroutineMgr::StartCoroutineEx(std::move(task));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      stepper.Frame(0.0);
      if (done()) return true;
      // Sleeps only when no completion is waiting for the main thread. With one queued, the next
      // frame runs at once.
      if (vorta::PendingMainThreadPosts() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // The deadline passed without the condition holding; the callers turn this into a fatal
    // failure through ASSERT_TRUE.
    return false;
  }

  testing_support::LogCapture capture;
  testing_support::TestCertificates certs;
  testing_support::HttpServer server{&certs};
  testing_support::FrameStepper stepper;
};

TEST_F(ContentServerTest, TextGetsDropOneLeadingByteOrderMark) {
  // The served body is mark, a, mark, b. The expected text is a, mark, b, so removing every mark
  // would fail just as removing none would.
  const std::string inner = "a" + std::string(kBom) + "b";
  Serve("/VQN/TW/t.txt", std::string(kBom) + inner);
  std::optional<std::pair<bool, std::string>> got;
  ASSERT_TRUE(Run(RMSGlobal::HttpGET(RMSGlobal::HTTP_PATH() + "t.txt",
                                     RMSGlobal::TextCompleted([&](bool ok, std::string text) {
                                       got.emplace(ok, std::move(text));
                                     })),
                  [&] { return got.has_value(); }));
  EXPECT_EQ(*got, std::make_pair(true, inner));
  EXPECT_EQ(RMSGlobal::StringPool().Count(), 1u) << "the holder went back to its pool";

  std::optional<int> param;
  std::string text;
  // The same download through the variant that carries a caller's value: the 42 has to come back
  // unchanged beside the text.
  ASSERT_TRUE(Run(RMSGlobal::HttpGETWithParam<int>(RMSGlobal::HTTP_PATH() + "t.txt", 42,
                                                   [&](bool ok, std::string t, int p) {
                                                     EXPECT_TRUE(ok);
                                                     text = std::move(t);
                                                     param = p;
                                                   }),
                  [&] { return param.has_value(); }));
  EXPECT_EQ(param, 42);
  EXPECT_EQ(text, inner);
  EXPECT_EQ(RMSGlobal::StringPool().Count(), 1u) << "the same holder was reused";

  // A failed download: false, no retries asked for.
  std::optional<bool> failed;
  ASSERT_TRUE(
      Run(RMSGlobal::HttpGET(server.Url("/missing"),
                             RMSGlobal::TextCompleted([&](bool ok, std::string) { failed = ok; }),
                             true, false),
          [&] { return failed.has_value(); }));
  EXPECT_EQ(failed, false);
  // One request in total shows that the failure was reported without a second attempt.
  EXPECT_EQ(server.RequestCount("/missing"), 1);
}

TEST_F(ContentServerTest, BytesAndTextureGets) {
  // The length 3 is needed because the literal starts with a zero byte; without it the string
  // would end there and add nothing.
  const std::string body = std::string(kBom) + std::string("\0\1\2", 3);
  Serve("/b.bin", body, "application/octet-stream");
  vorta::payload::Image image;
  image.width = 3;
  image.height = 2;
  // Width 3 times height 2 times 4 channels gives 24 bytes, each of them 0x7f.
  image.rgba = vorta::payload::PixelBuffer(std::vector<uint8_t>(3 * 2 * 4, 0x7f));
  const std::vector<uint8_t> png = vorta::payload::EncodePng(image);
  Serve("/i.png", std::string(png.begin(), png.end()), "image/png");

  std::optional<std::vector<uint8_t>> bytes;
  ASSERT_TRUE(
      Run(RMSGlobal::HttpGET(server.Url("/b.bin"),
                             RMSGlobal::BytesCompleted([&](bool ok, std::vector<uint8_t> b) {
                               EXPECT_TRUE(ok);
                               bytes = std::move(b);
                             })),
          [&] { return bytes.has_value(); }));
  EXPECT_EQ(*bytes, std::vector<uint8_t>(body.begin(), body.end())) << "bytes keep their mark";
  // Each result type has its own pool, so a byte download returns its holder to this one and not
  // to the text pool.
  EXPECT_EQ(RMSGlobal::BytesPool().Count(), 1u);

  std::optional<RMSGlobal::Texture> texture;
  ASSERT_TRUE(Run(RMSGlobal::HttpGET(server.Url("/i.png"), RMSGlobal::TextureCompleted(
                                                               [&](bool ok, RMSGlobal::Texture t) {
                                                                 EXPECT_TRUE(ok);
                                                                 texture = t;
                                                               })),
                  [&] { return texture.has_value(); }));
  // The handle is tested before it is dereferenced: the callback could have run with an empty
  // texture.
  ASSERT_TRUE(*texture);
  EXPECT_EQ((*texture)->Width(), 3);
  EXPECT_EQ(RMSGlobal::TexturePool().Count(), 1u);
}

TEST_F(ContentServerTest, ServerStateIsValidOnlyForExactlyOne) {
  struct Case {
    std::string body;
    bool valid;
  };
  // The body is compared as it stands, with no trimming, so a trailing space or line break already
  // makes the state invalid.
  for (const Case& c : {Case{"1", true}, Case{"1 ", false}, Case{"1\n", false}, Case{"0", false}}) {
    SCOPED_TRACE(c.body);
    // Each round routes the same path again, and the new body has to replace the previous one. The
    // state is asked from the original host, which is why the failing case below changes that
    // address alone.
    Serve("/VQN/TW/State.dat", c.body);
    std::optional<bool> valid;
    ASSERT_TRUE(Run(RMSGlobal::CheckDownloadServerState([&](bool v) { valid = v; }),
                    [&] { return valid.has_value(); }));
    EXPECT_EQ(valid, c.valid);
  }
  // A download that fails.
  RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS() =
      "127.0.0.1:" + std::to_string(testing_support::TcpPeer::RefusedPort());
  // Being optional, it tells a reported false apart from a callback that never ran.
  std::optional<bool> valid;
  ASSERT_TRUE(Run(RMSGlobal::CheckDownloadServerState([&](bool v) { valid = v; }),
                  [&] { return valid.has_value(); }));
  EXPECT_EQ(valid, false);
}

TEST_F(ContentServerTest, DownloadTextRemovesEveryMarkAndBuildsItsName) {
  // Ends in its own slash because it is put into the URL as it stands.
  RMSGlobal::RESOURCES_VERSION_PATH = "7/";
  // Marks at the start, in the middle and at the end. All three must go here, unlike in HttpGET,
  // which drops just the leading one.
  const std::string marked = std::string(kBom) + "a" + std::string(kBom) + "b" + std::string(kBom);
  Serve("/VQN/TW/7/ResourcesAndroid/sub/t.txt", marked);
  Serve("/VQN/TW/7/sub/t.txt", "plain");
  // True adds the platform folder, giving root + "7/" + "ResourcesAndroid/" + "sub/" + "t.txt".
  // False leaves that folder out, so the next line gets the other body.
  EXPECT_EQ(KRResource::DownloadText("t.txt", true, "sub/"), "ab");
  EXPECT_EQ(KRResource::DownloadText("t.txt", false, "sub/"), "plain");
  // The comparison stops at the question mark, because the time query after it changes from call
  // to call.
  EXPECT_TRUE(capture.Contains(
      "DownloadText Path : " + server.Url("/VQN/TW/7/ResourcesAndroid/sub/t.txt") + "?"));

  capture.Clear();
  // A failed download gives no value, which a caller can tell apart from an empty file.
  EXPECT_EQ(KRResource::DownloadText("none.txt", true, ""), std::nullopt);
  const std::string url = server.Url("/VQN/TW/7/ResourcesAndroid/none.txt");
  EXPECT_EQ(capture.Count(vorta::LogLevel::Error, "404"), 1u);
  EXPECT_EQ(capture.Count(vorta::LogLevel::Error, "Error www Path : " + url + "?"), 1u);
}

TEST_F(ContentServerTest, StalledDownloadTextGivesUpAfterItsBoundAlone) {
  KRResource::DownloadTextTimeout = 10.0;
  // The request gets as far as the server and is then held, so it ends neither with a full body
  // nor with a connection error.
  server.Stall("/VQN/TW/slow.txt", "partial");
  Serve("/other.txt", "other");
  // Another request whose completion is waiting for the main thread.
  // (Posts left over by an earlier test in this process stay queued: no frame runs here.)
  const std::size_t queued = vorta::PendingMainThreadPosts();
  std::shared_ptr<vorta::WebRequest> other = vorta::WebRequest::Get(server.Url("/other.txt"));
  other->Send();
  // Waits until the finished request has queued its completion. No frame has run, so the
  // completion must still be waiting when DownloadText starts.
  ASSERT_TRUE(testing_support::HttpServer::WaitFor(
      [queued] { return vorta::PendingMainThreadPosts() > queued; }, 60));

  // Moves the manual clock past the bound once the server holds the request.
  bool held = false;
  // DownloadText blocks this thread, so another one has to move the clock. It first waits for the
  // server to hold the request, so that the time-out hits a download in progress.
  std::thread clock([this, &held] {
    held = testing_support::HttpServer::WaitFor([this] { return server.Stalled() == 1; }, 60);
    // 10.5 seconds is just past the bound of 10.0 set at the top of the test.
    stepper.AdvanceRealTime(10.5);
  });
  const std::optional<std::string> text = KRResource::DownloadText("slow.txt", false, "");
  // Joined before the flag is read, because the other thread writes it.
  clock.join();
  EXPECT_TRUE(held) << "the server held the request";
  EXPECT_EQ(text, std::nullopt);
  // The blocking wait must handle its own request alone. Running the whole queue would call other
  // code's completions in the middle of this call.
  EXPECT_FALSE(other->IsDone()) << "no other completion ran during the wait";
  EXPECT_TRUE(capture.Contains("Error www Path : " + server.Url("/VQN/TW/slow.txt") + "?"));
  // Ordinary frames deliver the completion that was held back, so the other request was delayed
  // and not lost.
  stepper.Frames(2);
  EXPECT_TRUE(other->IsDone());
  EXPECT_EQ(other->Text(), "other");
}

}  // namespace
