// In-memory downloads: the retry and result matrix, bodies and their encodings, the output
// holders, textures and audio clips, time-outs and the pinned server key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundles/decompress_limit.h"
#include "engine/assets/image.h"
#include "patch/tests/download_fixture.h"
#include "testing/http_certificates.h"

namespace patch_test {
namespace {

using TextHolder = AssetSystem::Output<std::string>;
using BytesHolder = AssetSystem::Output<Bytes>;

class MemoryDownload : public DownloadTest {
 protected:
  // A route answering `body` with the given Content-Encoding (none when empty) and type.
  void Serve(const std::string& path, std::string body, std::string encoding,
             std::string type = "text/plain") {
    // The handler runs long after Serve has returned, so it keeps its own copies of the body,
    // encoding and type.
    server.Route(path, [body, encoding, type](const httplib::Request&, httplib::Response& res) {
      if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
      res.set_content(body, type);
    });
  }
  eDownloadMessage Text(const std::string& url, const std::shared_ptr<TextHolder>& out,
                        bool causeDownloadError = true, bool retry = true) {
    // RunOne supplies the completion callback and returns the message it received. The fixed true
    // keeps error logging on; another test passes false there.
    return RunOne([&](DownloadUtil::CompletedFunc done) {
      return DownloadUtil::DownloadAsString(url, out, std::move(done), {}, true, causeDownloadError,
                                            retry);
    });
  }
};

// retry decides how many requests are made, and causeDownloadError decides whether the final
// failure is reported as an error or as not completed.
TEST_F(MemoryDownload, HttpErrorsFollowTheRetryMatrix) {
  // Thirty attempts with at least two seconds between them take 58 seconds of game time, which
  // would need a great many frames of ordinary length.
  long_frames = true;
  struct Case {
    bool retry, causeDownloadError;
    int requests;
    eDownloadMessage result;
  };
  const std::vector<Case> cases = {
      {true, true, 30, eDownloadMessage::RetryCountExceededLimit},
      {true, false, 30, eDownloadMessage::DownloadNotCompleted},
      {false, true, 1, eDownloadMessage::DownloadFileError},
      {false, false, 1, eDownloadMessage::DownloadNotCompleted},
  };
  const std::string url = server.Url("/missing.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.retry) + std::to_string(c.causeDownloadError));
    lines.clear();
    // All cases ask for the same path, so each counts only the requests made since this point.
    const int before = server.RequestCount("/missing.txt");
    const double started = vorta::Clock::GameTime();
    auto out = std::make_shared<TextHolder>();
    // A value set beforehand shows whether a failed download touches the holder.
    out->Data = "kept";
    EXPECT_EQ(Text(url, out, c.causeDownloadError, c.retry), c.result);
    EXPECT_EQ(server.RequestCount("/missing.txt") - before, c.requests);
    // The waits lie between the attempts, so 30 requests have 29 of them, 58 seconds in all, and a
    // single request has none.
    EXPECT_GE(vorta::Clock::GameTime() - started, 2.0 * (c.requests - 1));
    EXPECT_EQ(out->Data, "kept");
    // Logged once, at the end, never per attempt.
    EXPECT_EQ(CountLines(eLogType::Error, "下載檔案" + url + "失敗!"), 1u);
    EXPECT_EQ(CountLines(eLogType::Error, "HTTP/1.1 404 Not Found"), 1u);
  }
}

TEST_F(MemoryDownload, NetworkFailureIsNeverRetried) {
  // Nothing accepts connections on this port, so the failure comes from the network and there is
  // no HTTP status.
  const std::string url =
      "http://127.0.0.1:" + std::to_string(testing_support::TcpPeer::RefusedPort()) + "/list.txt";
  const double started = vorta::Clock::GameTime();
  auto out = std::make_shared<TextHolder>();
  EXPECT_EQ(Text(url, out), eDownloadMessage::NetworkError);
  // A retry would have waited at least two seconds, so a shorter time means there was only one
  // attempt, although retry is on by default.
  EXPECT_LT(vorta::Clock::GameTime() - started, 2.0);
  EXPECT_EQ(CountLines(eLogType::Error, "請確認網路連接是否良好. Download url:" + url), 1u);
  EXPECT_EQ(CountLines(eLogType::Error, "Cannot connect to destination host"), 1u);

  // The same failure with logging off: the result is unchanged, but no error line may be written.
  lines.clear();
  EXPECT_EQ(RunOne([&](auto done) {
              return DownloadUtil::DownloadAsString(url, out, std::move(done), {}, false);
            }),
            eDownloadMessage::NetworkError);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const LogLine& l) { return l.type == eLogType::Error; }),
            0);
}

// Covers the two ways round a cache: a number added as the query, or request headers. An address
// that already has a query is sent as it is.
TEST_F(MemoryDownload, CacheBusterOnlyWithoutAQuery) {
  Serve("/list.txt", "list", "");
  auto out = std::make_shared<TextHolder>();
  ASSERT_EQ(Text(server.Url("/list.txt?v=3"), out), eDownloadMessage::DownloadCompleted);
  EXPECT_EQ(server.LastReceived().query, "v=3");
  EXPECT_EQ(CountLines(eLogType::Debug,
                       "<color=gray>#DownloadAs:" + server.Url("/list.txt?v=3") + "</color>"),
            1u);
  ASSERT_EQ(Text(server.Url("/list.txt"), out), eDownloadMessage::DownloadCompleted);
  // The added query is a bare number without a name, so it can be parsed as a whole.
  EXPECT_GT(std::stod(server.LastReceived().query), 40000.0);
  EXPECT_EQ(CountLines(eLogType::Debug, "responseCode:200"), 2u);

  // Both switches are turned together, so the request must lose its query and gain the headers.
  DownloadUtil::ADD_TIMESTAMP = false;
  DownloadUtil::ADD_NO_CACHE_HEADER = true;
  ASSERT_EQ(Text(server.Url("/list.txt"), out), eDownloadMessage::DownloadCompleted);
  const testing_support::ReceivedRequest request = server.LastReceived();
  EXPECT_EQ(request.query, "");
  EXPECT_EQ(request.Header("Cache-Control"), "max-age=0, no-cache, no-store");
  EXPECT_EQ(request.Header("Pragma"), "no-cache");
}

// Only an absent or blank encoding and the exact name gzip are accepted. Anything else is refused,
// and the holder then keeps its former text.
TEST_F(MemoryDownload, BodiesByTheirContentEncoding) {
  struct Case {
    std::string label, body, encoding, type;
    eDownloadMessage result;
    std::optional<std::string> text;  // none: the holder keeps "old"
  };
  const auto kOk = eDownloadMessage::DownloadCompleted;
  const auto kRefused = eDownloadMessage::NotSurpportedEncoding;
  // The charset row turns the single byte E9 into the two bytes C3 A9 of UTF-8. The row cut short
  // keeps 12 bytes, and as a gzip header takes at least 10, at most 2 are left for the data. The
  // upper-case row shows that the name is compared exactly.
  const std::vector<Case> cases = {
      {"plain", "plain text", "", "text/plain", kOk, "plain text"},
      {"blank encoding", "plain text", " ", "text/plain", kOk, "plain text"},
      {"empty body", "", "", "text/plain", kOk, ""},
      {"byte-order mark kept", "\xEF\xBB\xBFmarked", "", "text/plain", kOk, "\xEF\xBB\xBFmarked"},
      {"declared charset", "caf\xE9", "", "text/plain; charset=iso-8859-1", kOk, "caf\xC3\xA9"},
      {"gzip", Gzip("inflated \xE6\x96\x87"), "gzip", "text/plain", kOk, "inflated \xE6\x96\x87"},
      {"gzip cut short", Gzip("hello").substr(0, 12), "gzip", "text/plain", kRefused, {}},
      {"not gzip data", "plain text", "gzip", "text/plain", kRefused, {}},
      {"empty gzip body", "", "gzip", "text/plain", kRefused, {}},
      {"upper-case GZIP", Gzip("hello"), "GZIP", "text/plain", kRefused, {}},
      {"br", "\x0b\x02\x80hello\x03", "br", "text/plain", kRefused, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case registers the same path again with its own body and headers.
    Serve("/body", c.body, c.encoding, c.type);
    auto out = std::make_shared<TextHolder>();
    out->Data = "old";
    EXPECT_EQ(Text(server.Url("/body"), out), c.result);
    // A row without a text expects the value set before the call, so a refused body must not leave
    // a partial result.
    EXPECT_EQ(out->Data, c.text.value_or("old"));
  }
}

// The GZip unit's reader reads every member and refuses what follows the last one.
TEST_F(MemoryDownload, GzipMembersInTurnAndNothingAfterThem) {
  // Two gzip members one after the other form a single valid stream, and their outputs are joined.
  Serve("/members", Gzip("hello, ") + Gzip("world"), "gzip");
  Serve("/trailing", Gzip("hello") + "junk", "gzip");
  auto out = std::make_shared<TextHolder>();
  EXPECT_EQ(Text(server.Url("/members"), out), eDownloadMessage::DownloadCompleted);
  EXPECT_EQ(out->Data, "hello, world");
  EXPECT_EQ(Text(server.Url("/trailing"), out), eDownloadMessage::NotSurpportedEncoding);
  // The first member here unpacks correctly, but its hello must not reach the holder, because the
  // body as a whole is refused.
  EXPECT_EQ(out->Data, "hello, world");
}

// Bytes follow the same encoding rules as text, but no charset is applied, so they come through
// exactly as sent.
TEST_F(MemoryDownload, BytesAreTheBodyOrItsInflation) {
  // The length of 10 is given because the text starts with a zero byte, where a plain C string
  // would already end: three bytes, six for the word with its space, and a final zero.
  const std::string binary("\x00\xff\x10 bytes\x00", 10);
  Serve("/plain", binary, "", "application/octet-stream");
  Serve("/packed", Gzip(binary), "gzip", "application/octet-stream");
  // These bytes are not compressed at all; the deflate label alone is enough to have them refused.
  Serve("/other", binary, "deflate", "application/octet-stream");
  for (const std::string path : {"/plain", "/packed", "/other"}) {
    SCOPED_TRACE(path);
    auto out = std::make_shared<BytesHolder>();
    const eDownloadMessage msg = RunOne([&](auto done) {
      return DownloadUtil::DownloadAsBytes(server.Url(path), out, std::move(done));
    });
    if (path == "/other") {
      EXPECT_EQ(msg, eDownloadMessage::NotSurpportedEncoding);
      EXPECT_FALSE(out->Data.has_value());
    } else {
      EXPECT_EQ(msg, eDownloadMessage::DownloadCompleted);
      EXPECT_EQ(out->Data, ToBytes(binary));
    }
  }
}

// The limit applies to the unpacked size and is inclusive: 1000 bytes pass, 1001 do not.
TEST_F(MemoryDownload, GzipOutputStopsAtTheHubsBound) {
  artifact::bundles::SetDecompressedSizeLimit(1000);
  Serve("/fits", Gzip(std::string(1000, 'a')), "gzip");
  Serve("/over", Gzip(std::string(1001, 'a')), "gzip");
  // 16 MiB of zeros pack into a very small body, so the size of what was received gives no warning
  // of the output.
  Serve("/bomb", Gzip(std::string(size_t{16} << 20, '\0')), "gzip");
  auto out = std::make_shared<TextHolder>();
  EXPECT_EQ(Text(server.Url("/fits"), out), eDownloadMessage::DownloadCompleted);
  EXPECT_EQ(out->Data->size(), 1000u);
  for (const std::string path : {"/over", "/bomb"}) {
    SCOPED_TRACE(path);
    // Set again for each path, since the first download left its 1000 characters in the holder.
    out->Data = "old";
    EXPECT_EQ(Text(server.Url(path), out), eDownloadMessage::NotSurpportedEncoding);
    EXPECT_EQ(out->Data, "old");
  }
}

TEST_F(MemoryDownload, TexturesDecodeOrAreRefused) {
  vorta::payload::Image image;
  image.width = 3;
  image.height = 2;
  // Three by two pixels with four bytes each, 24 bytes in all. Width and height differ, so a
  // mix-up of the two would show below.
  image.rgba = vorta::payload::PixelBuffer(std::vector<uint8_t>(3 * 2 * 4, 0x7f));
  const std::vector<uint8_t> png = vorta::payload::EncodePng(image);
  Serve("/icon.png", ToText(png), "", "image/png");
  Serve("/broken.png", "not an image", "", "image/png");
  auto out = std::make_shared<AssetSystem::Output<DownloadUtil::Texture>>();
  EXPECT_EQ(RunOne([&](auto done) {
              return DownloadUtil::DownloadAsTexture(server.Url("/icon.png"), out, std::move(done));
            }),
            eDownloadMessage::DownloadCompleted);
  // Checks both that the holder was filled and that the texture in it is not null before it is
  // dereferenced.
  ASSERT_TRUE(out->Data.has_value() && *out->Data);
  EXPECT_EQ((*out->Data)->Width(), 3);
  EXPECT_EQ((*out->Data)->Height(), 2);

  auto broken = std::make_shared<AssetSystem::Output<DownloadUtil::Texture>>();
  EXPECT_EQ(RunOne([&](auto done) {
              return DownloadUtil::DownloadAsTexture(server.Url("/broken.png"), broken,
                                                     std::move(done));
            }),
            eDownloadMessage::NotSurpportedEncoding);
  // Data that cannot be decoded leaves the holder empty instead of holding a null texture.
  EXPECT_FALSE(broken->Data.has_value());
}

// The clip is the declared type and the raw bytes: the audio system that will decode them into
// samples is not built yet, so no samples are checked here.
TEST_F(MemoryDownload, AudioClipsAreHandedOverWithTheirProgress) {
  const std::string wave = "RIFF\x24\x00\x00\x00WAVEfmt raw sample bytes";
  Serve("/voice.wav", wave, "", "audio/wav");
  std::vector<float> progress;
  std::vector<artifact::patch::AudioClipBody> clips;
  Completions done;
  // The name voice-7 is passed along with the address, and it is this name that the clip carries
  // in its url field.
  Run(DownloadUtil::DownloadAsAudioClip(
          server.Url("/voice.wav"),
          [&](const artifact::patch::AudioClipBody& clip) { clips.push_back(clip); },
          vorta::AudioType::Wav, "voice-7", done.Callback(),
          [&](const std::string&, float value) { progress.push_back(value); }),
      done);
  EXPECT_EQ(done.messages, std::vector{eDownloadMessage::DownloadCompleted});
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0.0f);
  // A clip with every report but the first (made before any target), and the finished clip
  // once more when the last report came before the body was complete.
  ASSERT_FALSE(clips.empty());
  // With three progress reports, for instance, there may be two or three clips.
  EXPECT_GE(clips.size(), progress.size() - 1);
  EXPECT_LE(clips.size(), progress.size());
  // The clips handed over along the way are marked incomplete, so a receiver can wait for the
  // single complete one.
  EXPECT_EQ(std::count_if(clips.begin(), clips.end(), [](const auto& c) { return c.complete; }), 1);
  const artifact::patch::AudioClipBody& last = clips.back();
  EXPECT_TRUE(last.complete);
  EXPECT_EQ(last.url, "voice-7");
  EXPECT_EQ(last.type, vorta::AudioType::Wav);
  EXPECT_EQ(last.data, wave);
}

TEST_F(MemoryDownload, StalledServerEndsInATimeOut) {
  server.Stall("/slow.txt", "part");
  auto out = std::make_shared<TextHolder>();
  Completions done;
  // Real time is noted before the start, so the clock can later be moved to an exact distance from
  // it.
  const double sent = vorta::Clock::RealTime();
  Settings::StartCoroutine(
      DownloadUtil::DownloadAsString(server.Url("/slow.txt"), out, done.Callback()));
  // The clock may move only once the server is holding the request, or the time would pass before
  // the request was really waiting.
  ASSERT_TRUE(Drive([&] { return server.Stalled() == 1; }));
  // Moves the clock to 59.5 seconds after the start, less what has already passed. If 0.2 seconds
  // are gone, it moves by 59.3, and the request must still be waiting.
  stepper.AdvanceRealTime(59.5 - (vorta::Clock::RealTime() - sent));
  stepper.Frames(1);
  EXPECT_FALSE(done.Any());
  ASSERT_TRUE(Drive([&] { return done.Any(); }));
  stepper.Frames(3);
  EXPECT_EQ(done.messages, std::vector{eDownloadMessage::NetworkError});
  // A time-out counts as a network error and so is not retried, even with retry on by default.
  EXPECT_EQ(server.RequestCount("/slow.txt"), 1);
  EXPECT_EQ(CountLines(eLogType::Error, "Request timeout"), 1u);
  EXPECT_FALSE(out->Data.has_value());
}

TEST_F(MemoryDownload, StoppedTaskNeverCompletes) {
  server.Stall("/slow.txt", "part");
  auto out = std::make_shared<TextHolder>();
  Completions done;
  const vorta::FrameTask task = Settings::StartCoroutine(
      DownloadUtil::DownloadAsString(server.Url("/slow.txt"), out, done.Callback()));
  // Stopped only after part of the body has been sent, so a transfer is really under way.
  ASSERT_TRUE(Drive([&] { return server.Stalled() == 1; }));
  Settings::StopCoroutine(task);
  stepper.Frames(2);
  // Far beyond the time-out, so that one still pending for the stopped task would have fired and
  // reported.
  stepper.AdvanceRealTime(120.0);
  stepper.Frames(4);
  EXPECT_FALSE(task.IsRunning());
  EXPECT_FALSE(done.Any());
}

class PinnedKey : public DownloadTest {
 protected:
  // Adds the second server, so that whatever relies on this count also takes the HTTPS requests
  // into account.
  int ServerInFlight() const override { return server.InFlight() + secure.InFlight(); }
  // Declared before the server that is given its address, so it is built first and destroyed last.
  testing_support::TestCertificates certs;
  testing_support::HttpServer secure{&certs};
};

// Both checks have to pass: a matching key does not make up for an untrusted chain, nor a trusted
// chain for the wrong key.
TEST_F(PinnedKey, KeyIsCheckedOnTopOfTheStandardValidation) {
  secure.Route("/config.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  std::string lower = certs.ServerPublicKeyHex();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string label, pin;
    bool trust_test_ca;
    eDownloadMessage result;
  };
  // An empty pin turns the key check off. The lower-case row is the same key in other letters and
  // fails, so pins have to be written in upper case. The other key is 130 hex digits long, which
  // is 65 bytes.
  const std::vector<Case> cases = {
      {"no pin", "", true, eDownloadMessage::DownloadCompleted},
      {"the server's key", certs.ServerPublicKeyHex(), true, eDownloadMessage::DownloadCompleted},
      {"the key in lower case", lower, true, eDownloadMessage::NetworkError},
      {"another key", "04" + std::string(128, 'A'), true, eDownloadMessage::NetworkError},
      {"the key, untrusted chain", certs.ServerPublicKeyHex(), false,
       eDownloadMessage::NetworkError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Settings::PUB_KEY = c.pin;
    // An empty path takes the test authority away again, so the chain of the test certificate has
    // no trusted root.
    vorta::WebRequest::SetExtraCaFile(c.trust_test_ca ? certs.CaFile() : "");
    auto out = std::make_shared<TextHolder>();
    // The last argument turns retrying off, so each case makes a single attempt.
    EXPECT_EQ(RunOne([&](auto done) {
                return DownloadUtil::DownloadAsString(secure.Url("/config.txt"), out,
                                                      std::move(done), {}, true, true, false);
              }),
              c.result);
    // The body may reach the holder only when both checks passed.
    EXPECT_EQ(out->Data.has_value(), c.result == eDownloadMessage::DownloadCompleted);
  }
}

}  // namespace
}  // namespace patch_test
