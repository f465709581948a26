/*
 * Exercises web requests end to end against local HTTP and HTTPS servers, with files in a
 * temporary folder. A test sets up a route or served folder, sends a request and then steps frames
 * until it reports done, because completion reaches the main thread through frames. Live byte
 * counts are instead awaited without stepping frames. The fixture shares the folder, frame stepper
 * and plain server with its tests, and a derived fixture adds a TLS server with its own
 * certificates. Text decoding is also checked directly, without a server.
 */
#include "engine/net/web_request.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/platform.h"
#include "engine/tasks/enumerator.h"
#include "engine/tasks/task_runner.h"
#include "testing/frame_stepper.h"
#include "testing/http_certificates.h"
#include "testing/http_server.h"
#include "testing/http_wait.h"
#include "testing/tcp_peer.h"
#include "testing/temp_dir.h"

namespace vorta {
namespace {

using testing_support::FrameStepper;
using testing_support::HttpServer;
using testing_support::RunFramesUntil;
using testing_support::TempDir;
using testing_support::TestCertificates;

// Byte i depends on its position, so lost or shifted data shows up in a comparison. The i / 251
// term breaks the 256-byte period that i * 31 alone would have: byte 0 is 0, but byte 256 is (7936
// + 1) & 0xFF = 1. A shorter pattern is a prefix of a longer one, so two patterns differ by length
// alone.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return s;
}

// Names in a folder, for checking that no temporary file stays behind.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // A folder that was not created counts as empty; directory_iterator would throw on it.
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted to compare equal to a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Members are destroyed in reverse order: the server goes first, then the frame stepper, and the
// folder that both served files and downloads live in goes last.
class WebRequestTest : public ::testing::Test {
 protected:
  // The extra CA file is set through a static call and belongs to no single request, so one test's
  // setting would otherwise carry over into the next.
  void TearDown() override { WebRequest::SetExtraCaFile(""); }

  // Sends and runs frames until the request is done.
  void Run(const std::shared_ptr<WebRequest>& request) {
    request->Send();
    // A failed ASSERT leaves just this helper, not the test that called it. The caller then goes
    // on with a request that is not done, and its own checks fail as well.
    ASSERT_TRUE(RunFramesUntil(frames, [&] { return request->IsDone(); }));
  }
  // A file download from a server that sends 7 bytes and then nothing; returned once those
  // bytes sit in the temporary file.
  std::shared_ptr<WebRequest> SendStalled(double timeout = 0) {
    server.Stall("/slow", "partial");
    auto request = WebRequest::Get(server.Url("/slow"));
    request->SetTarget(std::make_shared<FileTarget>(dir / "out" / "slow.bin"));
    request->SetTimeout(timeout);
    request->Send();
    // The count rises while the transfer is live, so no frame has to run here. EXPECT is used
    // throughout because ASSERT needs a function that returns void.
    EXPECT_TRUE(HttpServer::WaitFor([&] { return request->DownloadedBytes() == 7; }));
    std::vector<std::string> names = Listing(dir / "out");
    EXPECT_EQ(names.size(), 1u);
    if (!names.empty()) {
      // rfind with position 0 is a prefix test. The temporary file sits beside its destination and
      // starts with the destination's name; what follows the tilde is left open.
      EXPECT_EQ(names[0].rfind("slow.bin.~", 0), 0u);
    }
    return request;
  }
  // No target is set, so the body stays in memory and Text can read it from the returned request.
  std::shared_ptr<WebRequest> Fetch(const std::string& url) {
    auto request = WebRequest::Get(url);
    Run(request);
    return request;
  }

  TempDir dir;
  FrameStepper frames;
  HttpServer server;
};

// The path is looked up without its query, yet the server still receives v=1. Asking for
// "content-length" in lower case shows that response header names match whatever their case.
TEST_F(WebRequestTest, GetIntoMemoryCompletesInALaterFrame) {
  dir.Write("site/hello.txt", "hello web");
  server.ServeFolder(dir / "site");
  auto request = WebRequest::Get(server.Url("/hello.txt?v=1"));
  request->Send();
  EXPECT_FALSE(request->IsDone());  // never inside Send
  ASSERT_TRUE(RunFramesUntil(frames, [&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), WebResult::Ok);
  EXPECT_EQ(request->ResponseCode(), 200);
  EXPECT_EQ(request->Error(), "");
  EXPECT_EQ(request->Text(), "hello web");
  EXPECT_EQ(request->DownloadedBytes(), 9u);
  EXPECT_FLOAT_EQ(request->DownloadProgress(), 1.0f);
  EXPECT_EQ(request->GetResponseHeader("content-length"), "9");
  EXPECT_FALSE(request->GetResponseHeader("X-Missing").has_value());
  EXPECT_EQ(server.LastReceived().query, "v=1");
}

TEST_F(WebRequestTest, GetIntoFileStreamsWithMonotonicProgress) {
  // 8 << 20 is 8 MiB, large enough for the body to arrive in many pieces rather than one.
  std::string body = Pattern(8 << 20);
  dir.Write("site/big.bin", body);
  server.ServeFolder(dir / "site");
  auto target = std::make_shared<FileTarget>(dir / "out" / "big.bin");
  auto request = WebRequest::Get(server.Url("/big.bin"));
  request->SetTarget(target);
  request->Send();
  std::vector<float> seen;
  ASSERT_TRUE(RunFramesUntil(frames, [&] {
    // Progress is sampled before IsDone in the same call, so the last entry comes from the call
    // that found the request done and has to be 1.
    seen.push_back(request->DownloadProgress());
    return request->IsDone();
  }));
  ASSERT_EQ(request->Result(), WebResult::Ok) << request->Error();
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_FLOAT_EQ(seen.back(), 1.0f);
  EXPECT_EQ(request->DownloadedBytes(), body.size());
  EXPECT_EQ(dir.Read("out/big.bin"), body);
  // The exact listing shows two things: the file has its final name, and no temporary file is left
  // beside it.
  EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(request->Bytes(), "");  // not a memory target
}

// With a declared length, progress is received over total, here 3 / 4 = 0.75. A chunked reply
// declares none, so progress stays at 0 however much has arrived and jumps to 1 at the end.
TEST_F(WebRequestTest, LiveProgressFollowsContentLengthOrWaitsForTheEnd) {
  server.Stall("/declared", "abc", true);  // 3 of 4 bytes
  server.Stall("/chunked", "abc", false);
  auto declared = WebRequest::Get(server.Url("/declared"));
  auto chunked = WebRequest::Get(server.Url("/chunked"));
  declared->Send();
  chunked->Send();
  // Both replies must be stalled with their 3 bytes counted before progress is read; otherwise the
  // values would depend on timing.
  ASSERT_TRUE(HttpServer::WaitFor([&] {
    return server.Stalled() == 2 && declared->DownloadedBytes() == 3 &&
           chunked->DownloadedBytes() == 3;
  }));
  EXPECT_FLOAT_EQ(declared->DownloadProgress(), 0.75f);
  EXPECT_FLOAT_EQ(chunked->DownloadProgress(), 0.0f);
  server.Chunked("/done", "abcdef");
  auto finished = Fetch(server.Url("/done"));
  EXPECT_EQ(finished->Result(), WebResult::Ok);
  EXPECT_FALSE(finished->GetResponseHeader("Content-Length").has_value());
  EXPECT_FLOAT_EQ(finished->DownloadProgress(), 1.0f);
  EXPECT_EQ(finished->Text(), "abcdef");
}

// A 404 is a complete reply and reports its status line as the error. The other cases yield no
// complete reply and report a fixed text for the kind of failure.
TEST_F(WebRequestTest, FailuresReportTheirKindAndLeaveNoFile) {
  std::string body = Pattern(100000);
  server.CutShort("/cut", body, 40000);
  struct Case {
    std::string url;
    WebResult result;
    std::string error;
  };
  std::vector<Case> cases = {
      {server.Url("/missing.bin"), WebResult::HttpError, "HTTP/1.1 404 Not Found"},
      {"http://127.0.0.1:" + std::to_string(testing_support::TcpPeer::RefusedPort()) + "/x",
       WebResult::NetworkFailure, "Cannot connect to destination host"},
      {server.Url("/cut"), WebResult::NetworkFailure, "Failed to receive data"},
      {"ftp://127.0.0.1/x", WebResult::NetworkFailure, "Unsupported protocol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The destination already exists in each round. A failed download must leave the old content
    // in place, so the destination may be replaced only after success.
    dir.Write("out/keep.bin", "old");
    auto request = WebRequest::Get(c.url);
    request->SetTarget(std::make_shared<FileTarget>(dir / "out" / "keep.bin"));
    Run(request);
    EXPECT_EQ(request->Result(), c.result);
    EXPECT_EQ(request->Error(), c.error);
    EXPECT_EQ(dir.Read("out/keep.bin"), "old");
    EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"keep.bin"});
  }
}

// The file behind the second redirect exists, and file URLs work when requested directly, so the
// failure comes from the redirect's change of scheme and not from a missing file.
TEST_F(WebRequestTest, RedirectsStayOnHttp) {
  dir.Write("local.txt", "private");
  dir.Write("site/moved.txt", "here now");
  server.ServeFolder(dir / "site");
  server.Route("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/moved.txt");
  });
  // The temporary folder's path is absolute and starts with a slash, which makes this a file URL
  // with three slashes and an empty host.
  std::string local = "file://" + dir.str() + "/local.txt";
  server.Route("/to-file", [local](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(local);
  });
  auto moved = Fetch(server.Url("/old"));
  EXPECT_EQ(moved->Result(), WebResult::Ok);
  EXPECT_EQ(moved->Text(), "here now");
  auto refused = Fetch(server.Url("/to-file"));
  EXPECT_EQ(refused->Result(), WebResult::NetworkFailure);
  // The failed request must also expose nothing of the file's content.
  EXPECT_EQ(refused->Text(), "");
}

// An error status does not discard a body held in memory, so callers can read the server's
// explanation. A file target differs: after a 404 the destination stays untouched.
TEST_F(WebRequestTest, HttpErrorKeepsTheReplyInMemory) {
  server.Route("/teapot", [](const httplib::Request&, httplib::Response& res) {
    res.status = 418;
    res.set_content("short and stout", "text/plain");
  });
  auto request = Fetch(server.Url("/teapot"));
  EXPECT_EQ(request->Result(), WebResult::HttpError);
  EXPECT_EQ(request->ResponseCode(), 418);
  EXPECT_EQ(request->Text(), "short and stout");
}

TEST_F(WebRequestTest, StalledServerLeavesTheFrameLoopRunningUntilTheTimeOut) {
  // curl's time-out runs on real time: long enough that a loaded machine (sanitizers) still
  // runs the 200 frames inside it.
  auto request = SendStalled(5.0);
  // The count must rise by exactly 200 while the server is silent, which shows that a frame does
  // not wait for the network.
  int64_t before = frames.player().FrameCount();
  frames.Frames(200);
  EXPECT_EQ(frames.player().FrameCount() - before, 200);
  EXPECT_FALSE(request->IsDone());
  // The server sends nothing more, so just the 5 second time-out can end this wait. It must also
  // clear away the temporary file.
  ASSERT_TRUE(RunFramesUntil(frames, [&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), WebResult::NetworkFailure);
  EXPECT_EQ(request->Error(), "Request timeout");
  EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{});
}

TEST_F(WebRequestTest, AbortStopsARunningRequest) {
  auto request = SendStalled();
  request->Abort();
  // Abort on a sent request is a request to stop, not an immediate end: the transfer is wound up
  // elsewhere and the result shows in a later frame.
  EXPECT_FALSE(request->IsDone());
  ASSERT_TRUE(RunFramesUntil(frames, [&] { return request->IsDone(); }));
  EXPECT_EQ(request->Result(), WebResult::Aborted);
  EXPECT_EQ(request->Error(), "Request aborted");
  EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{});

  // A request that was not sent has no transfer to wind up, so Abort finishes it on the spot
  // without a frame.
  auto unsent = WebRequest::Get(server.Url("/slow"));
  unsent->Abort();
  EXPECT_TRUE(unsent->IsDone());
  EXPECT_EQ(unsent->Result(), WebResult::Aborted);
}

TEST_F(WebRequestTest, DisposingAPendingRequestRemovesItsPartialFile) {
  // The returned pointer is a temporary, so the test's reference is gone at the end of this
  // statement while the transfer may still be running. Cleanup of the partial file cannot rely on
  // the caller keeping the request.
  SendStalled()->Dispose();  // and dropped
  EXPECT_TRUE(HttpServer::WaitFor([&] { return Listing(dir / "out").empty(); }));
  // Frames run once more after the request has been dropped, so that a completion still on its way
  // to it would be handled here, within the test.
  frames.Frames(2);
}

TEST_F(WebRequestTest, ServerSeesHeadersAndPostBodies) {
  server.Route("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "text/plain");
  });
  auto raw = WebRequest::Post(server.Url("/echo"), R"({"Token":"ab12"})", "application/json");
  // Setting a header again replaces the earlier value, and names match regardless of case: "token"
  // overwrites "Token", so the server sees "second". A name with a space or a value with a line
  // break is turned down with false and is not sent.
  EXPECT_TRUE(raw->SetRequestHeader("AppId", "app-1"));
  EXPECT_TRUE(raw->SetRequestHeader("Token", "first"));
  EXPECT_TRUE(raw->SetRequestHeader("token", "second"));
  EXPECT_FALSE(raw->SetRequestHeader("Bad Name", "x"));
  EXPECT_FALSE(raw->SetRequestHeader("X-Inject", "a\r\nHost: evil"));
  Run(raw);
  auto seen = server.LastReceived();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, R"({"Token":"ab12"})");
  EXPECT_EQ(seen.Header("Content-Type"), "application/json");
  EXPECT_EQ(seen.Header("AppId"), "app-1");
  EXPECT_EQ(seen.Header("Token"), "second");
  EXPECT_EQ(seen.headers.count("X-Inject"), 0u);
  EXPECT_EQ(raw->Text(), R"({"Token":"ab12"})");

  // Names and values are percent-encoded as UTF-8 bytes and fields keep their order. A space
  // becomes %20 rather than a plus, the & inside a value becomes %26 so that it does not split the
  // field, and é becomes %C3%A9.
  Run(WebRequest::Post(server.Url("/echo"), WebRequest::Fields{{"a b", "1&2"}, {"c", "é"}}));
  seen = server.LastReceived();
  EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.body, "a%20b=1%262&c=%C3%A9");

  std::vector<FormPart> parts;
  // The length 3 is passed explicitly because the data starts with a zero byte; built from the
  // bare literal the string would be empty.
  parts.emplace_back("file", std::string("\x00\x01\x02", 3), "clip", "");
  parts.emplace_back("note", "hi");
  Run(WebRequest::PostMultipart(server.Url("/echo"), std::move(parts)));
  seen = server.LastReceived();
  // This has to be an ASSERT: the lines below dereference the result of find, which is not allowed
  // when the part is absent.
  ASSERT_EQ(seen.files.count("file"), 1u);
  EXPECT_EQ(seen.files.find("file")->second.filename, "clip");
  EXPECT_EQ(seen.files.find("file")->second.content, std::string("\x00\x01\x02", 3));
  EXPECT_EQ(seen.files.find("file")->second.content_type, "application/octet-stream");
  EXPECT_EQ(seen.files.find("note")->second.content, "hi");

  // A content type cannot smuggle in a header line: such a request is refused unsent.
  const auto before = server.RequestCount();
  auto injected = WebRequest::Post(server.Url("/echo"), "x", "text/plain\r\nX-Inject: 1");
  // A request refused before sending still finishes through the frame loop like a failed transfer,
  // so callers need no separate path for it.
  Run(injected);
  EXPECT_EQ(injected->Result(), WebResult::NetworkFailure);
  std::vector<FormPart> bad_parts;
  bad_parts.emplace_back("file", "x", "clip", "text/plain\r\nX-Inject: 1");
  auto injected_part = WebRequest::PostMultipart(server.Url("/echo"), std::move(bad_parts));
  Run(injected_part);
  EXPECT_EQ(injected_part->Result(), WebResult::NetworkFailure);
  // Neither the bad body type nor the bad part type reached the server, since the count did not
  // move across both requests.
  EXPECT_EQ(server.RequestCount(), before);
}

// The reply declares 1234 bytes but a HEAD reply carries no body. The request must therefore end
// as Ok with 0 bytes received and not be taken for a cut-off download.
TEST_F(WebRequestTest, HeadReadsHeadersOnly) {
  dir.Write("site/a.bin", Pattern(1234));
  server.ServeFolder(dir / "site");
  auto request = WebRequest::Head(server.Url("/a.bin"));
  Run(request);
  EXPECT_EQ(request->Result(), WebResult::Ok);
  EXPECT_EQ(request->GetResponseHeader("Content-Length"), "1234");
  EXPECT_EQ(request->DownloadedBytes(), 0u);
  EXPECT_EQ(server.LastReceived().method, "HEAD");
}

TEST_F(WebRequestTest, GzipBodiesArriveRawWithTheirHeader) {
  // The 200 repeated characters compress well, so the body is sure to be smaller than the 234
  // bytes of plain text and the size check at the end can tell the two apart.
  std::string plain = "a text that the server compressed " + std::string(200, 'x');
  server.Gzip("/z", plain);
  auto request = Fetch(server.Url("/z"));
  ASSERT_EQ(request->Result(), WebResult::Ok);
  EXPECT_EQ(request->GetResponseHeader("Content-Encoding"), "gzip");
  // 1F 8B are the two bytes that open every gzip stream. Finding them shows that the body was not
  // unpacked, and the byte count likewise refers to the compressed size.
  ASSERT_GE(request->Bytes().size(), 2u);
  EXPECT_EQ(request->Bytes().substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(request->DownloadedBytes(), request->Bytes().size());
  EXPECT_LT(request->Bytes().size(), plain.size());
}

// The Latin-1 byte E9 becomes the UTF-8 pair C3 A9 in Text. A UTF-8 byte order mark is kept, so
// callers that parse the text must expect it.
TEST_F(WebRequestTest, TextFollowsTheDeclaredCharset) {
  server.Route("/latin1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("caf\xE9", "text/plain; charset=ISO-8859-1");
  });
  server.Route("/bom", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("\xEF\xBB\xBFhi", "text/plain");
  });
  EXPECT_EQ(Fetch(server.Url("/latin1"))->Text(), "caf\xC3\xA9");
  EXPECT_EQ(Fetch(server.Url("/bom"))->Text(), "\xEF\xBB\xBFhi");
}

TEST(DecodeTextTest, Charsets) {
  struct Case {
    std::string bytes, charset, text;
  };
  // Bytes that are not valid UTF-8 become U+FFFD, written EF BF BD. A sequence cut off at the end,
  // E4 B8, gives one such mark and not two. An unknown charset is read as UTF-8, so a lone E9 is
  // replaced as well. The UTF-16 entry states its length of 6 because it contains zero bytes, and
  // its byte order mark comes out in UTF-8 form.
  std::vector<Case> cases = {
      {"plain", "", "plain"},
      {"\xEF\xBB\xBF\xE4\xB8\xAD", "utf-8", "\xEF\xBB\xBF\xE4\xB8\xAD"},
      {"a\xFF!", "", "a\xEF\xBF\xBD!"},
      {"a\xE4\xB8", "", "a\xEF\xBF\xBD"},
      {"\xE9t\xE9", "iso-8859-1", "\xC3\xA9t\xC3\xA9"},
      {"x\xE9", "no-such-charset", "x\xEF\xBF\xBD"},
      {std::string("\xFF\xFEh\0i\0", 6), "utf-16le", "\xEF\xBB\xBFhi"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeResponseText(c.bytes, c.charset), c.text) << c.bytes;
  // The parameter name matches in any case, the quotes are removed, the parameter after it is
  // ignored and the value is returned in lower case.
  EXPECT_EQ(CharsetOf("text/html; Charset=\"UTF-16LE\"; x=y"), "utf-16le");
  EXPECT_EQ(CharsetOf("text/html"), "");
}

TEST_F(WebRequestTest, TextureTargetDecodesImages) {
  using Writer = int (*)(stbi_write_func*, void*, int, int, int, const void*);
  // Runs an stb image writer on a 2 by 1 RGBA picture, opaque red beside half-transparent green,
  // and returns the encoded bytes. The writer may call back several times, so each piece is
  // appended. The callback must be a plain function pointer and cannot capture, which is why the
  // output string travels as the context argument.
  const auto encode = [](Writer write) {
    std::string out;
    unsigned char pixels[] = {255, 0, 0, 255, 0, 255, 0, 128};
    write([](void* ctx, void* data,
             int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
          &out, 2, 1, 4, pixels);
    return out;
  };
  dir.Write("site/p.png",
            encode([](stbi_write_func* f, void* c, int w, int h, int n, const void* d) {
              // The PNG writer takes a row stride on top of the common parameters, so it is
              // wrapped to fit Writer. The stride is w * n = 2 * 4 = 8 bytes.
              return stbi_write_png_to_func(f, c, w, h, n, d, w * n);
            }));
  server.ServeFolder(dir / "site");

  auto good = WebRequest::Get(server.Url("/p.png"));
  auto texture = std::make_shared<TextureTarget>();
  good->SetTarget(texture);
  Run(good);
  ASSERT_EQ(good->Result(), WebResult::Ok) << good->Error();
  Ref<Texture2D> decoded = texture->texture();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Width(), 2);
  EXPECT_EQ(decoded->Height(), 1);
  // PNG is lossless, so the pixels can be compared exactly, alpha included.
  EXPECT_EQ(decoded->GetPixel32(0, 0), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(decoded->GetPixel32(1, 0), (Color32{0, 255, 0, 128}));
  // Asking again must return the same texture object and not decode a second one.
  EXPECT_EQ(texture->texture(), decoded);

  // JPEG decodes too; other formats the decoder knows are refused before it sees them.
  const struct {
    const char* name;
    // The PNM entry gives its length because its pixels contain zero bytes: 11 header bytes plus
    // two pixels of 3 bytes make 17.
    std::string body;
    bool decodes;
  } cases[] = {
      {"p.jpg", encode([](stbi_write_func* f, void* c, int w, int h, int n, const void* d) {
         return stbi_write_jpg_to_func(f, c, w, h, n, d, 90);
       }),
       true},
      {"p.bmp", encode(stbi_write_bmp_to_func), false},
      {"p.tga", encode(stbi_write_tga_to_func), false},
      {"p.pnm", std::string("P6\n2 1\n255\n\xff\0\0\0\xff\0", 17), false},
      {"bad.png", "not an image", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write(std::string("site/") + c.name, c.body);
    auto request = WebRequest::Get(server.Url(std::string("/") + c.name));
    auto target = std::make_shared<TextureTarget>();
    request->SetTarget(target);
    Run(request);
    if (c.decodes) {
      EXPECT_EQ(request->Result(), WebResult::Ok) << request->Error();
      ASSERT_TRUE(target->texture());
      // JPEG is lossy and has no alpha channel, so the size is compared here and the pixel values
      // are not.
      EXPECT_EQ(target->texture()->Width(), 2);
    } else {
      // The transfer itself succeeds in these cases; the failure comes from the target's handling
      // of the body, which is what BodyError stands for.
      EXPECT_EQ(request->Result(), WebResult::BodyError);
      EXPECT_NE(request->Error().find("Cannot decode image"), std::string::npos);
      EXPECT_FALSE(target->texture());
    }
  }
}

// A target that raises while taking the body or at its end.
class ThrowingTarget : public DownloadTarget {
 public:
  explicit ThrowingTarget(bool inReceive) : inReceive_(inReceive) {}
  bool Receive(const char*, size_t) override {
    if (inReceive_) throw std::runtime_error("no room");
    return true;
  }
  bool Finish(bool commit, std::string_view) override {
    // Throws just when asked to commit. A call with commit false succeeds, so each variant raises
    // its error in one place.
    if (commit && !inReceive_) throw std::runtime_error("no room");
    return true;
  }

 private:
  bool inReceive_;
};

// The target is fed on the HTTP thread, where an exception that escaped would end the process. It
// has to be caught there and turned into a result, with the exception's text appended to the
// error.
TEST_F(WebRequestTest, ATargetThatThrowsEndsItsRequestAsABodyError) {
  dir.Write("site/a.txt", "body");
  server.ServeFolder(dir / "site");
  for (bool inReceive : {true, false}) {
    SCOPED_TRACE(inReceive ? "Receive" : "Finish");
    auto request = WebRequest::Get(server.Url("/a.txt"));
    request->SetTarget(std::make_shared<ThrowingTarget>(inReceive));
    Run(request);
    EXPECT_EQ(request->Result(), WebResult::BodyError);
    EXPECT_EQ(request->Error(), "Download target failed: no room");
  }
  EXPECT_TRUE(Fetch(server.Url("/a.txt"))->IsOk());  // the HTTP thread runs on
}

// The body is not playable Ogg data, so getting it back unchanged shows that the request stores
// the bytes and does not try to decode them.
TEST_F(WebRequestTest, AudioTargetKeepsRawBytesAndType) {
  dir.Write("site/v.ogg", "OggS-data");
  server.ServeFolder(dir / "site");
  auto audio = std::make_shared<AudioClipTarget>(server.Url("/v.ogg"), AudioType::Ogg);
  auto request = WebRequest::Get(server.Url("/v.ogg"));
  request->SetTarget(audio);
  Run(request);
  EXPECT_EQ(audio->data(), "OggS-data");
  EXPECT_EQ(audio->type(), AudioType::Ogg);
}

TEST_F(WebRequestTest, LocalSourcesGoThroughTheSameApi) {
  dir.Write("shipped/Lua/Main.lua", "return 1");
  dir.Write("files/a b.txt", "spaced");
  Platform::SetShippedDataFolder((dir / "shipped").generic_string());
  Platform::SetShippedPackageForm(true);
  std::string shipped = Platform::ShippedDataFolder();
  ASSERT_EQ(shipped.rfind("jar:file://", 0), 0u);

  struct Case {
    std::string url, text;
  };
  std::string files = (dir / "files").generic_string();
  // A query is dropped for each kind of local source, plain paths included, so "a b.txt?44" opens
  // "a b.txt". In a file URL a space may be written as it is or as %20.
  std::vector<Case> cases = {
      {shipped + "/Lua/Main.lua", "return 1"},
      {shipped + "/Lua/Main.lua?123.5", "return 1"},
      {"file://" + files + "/a b.txt", "spaced"},
      {"file://" + files + "/a%20b.txt?x=1", "spaced"},
      {files + "/a b.txt", "spaced"},
      {files + "/a b.txt?44", "spaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = Fetch(c.url);
    EXPECT_EQ(request->Result(), WebResult::Ok) << request->Error();
    EXPECT_EQ(request->Text(), c.text);
    EXPECT_FLOAT_EQ(request->DownloadProgress(), 1.0f);
  }
  // A missing file fails alike in all three forms. The path with ".." names a file that does
  // exist, so its failure shows that a shipped address cannot lead out of the shipped folder. The
  // last entry is a folder, which cannot be read as a file.
  for (const std::string& url : {files + "/none.txt", "file://" + files + "/none.txt",
                                 shipped + "/none.lua", shipped + "/../files/a b.txt", files}) {
    SCOPED_TRACE(url);
    auto request = Fetch(url);
    EXPECT_EQ(request->Result(), WebResult::NetworkFailure);
    EXPECT_EQ(request->Error(), "Cannot read file");
  }
  // The platform settings are static and would otherwise still point later tests at this test's
  // temporary folder.
  Platform::Reset();
}

TEST_F(WebRequestTest, FiftyConcurrentDownloadsGetTheirOwnBytes) {
  // Sizes run from 20000 to 20000 + 49 * 997 = 68853 bytes and no two are equal. The patterns
  // share their beginnings, so the differing length is what reveals a mixed-up body.
  for (int i = 0; i < 50; ++i) dir.Write("site/f" + std::to_string(i), Pattern(20000 + i * 997));
  server.ServeFolder(dir / "site");
  std::vector<std::shared_ptr<WebRequest>> requests;
  for (int i = 0; i < 50; ++i) {
    auto request = WebRequest::Get(server.Url("/f" + std::to_string(i)));
    // Odd numbers go to files and even ones stay in memory, so both kinds of target are in use at
    // the same time.
    if (i % 2) request->SetTarget(std::make_shared<FileTarget>(dir / "out" / std::to_string(i)));
    requests.push_back(request->Send());
  }
  ASSERT_TRUE(RunFramesUntil(frames, [&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->IsDone(); });
  }));
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(requests[i]->Result(), WebResult::Ok) << requests[i]->Error();
    std::string expected = Pattern(20000 + i * 997);
    if (i % 2)
      EXPECT_EQ(dir.Read("out/" + std::to_string(i)), expected);
    else
      EXPECT_EQ(requests[i]->Bytes(), expected);
  }
  // One request per download means nothing was sent twice, and the peak above 1 shows that the
  // transfers did overlap.
  EXPECT_EQ(server.RequestCount(), 50);
  EXPECT_GT(server.MaxInFlight(), 1);
}

// The coroutine holds its own reference to the request, which keeps it alive while suspended. The
// out pointer is not owned and must outlive the task. Yielding the sent request suspends the task
// until that request is done, so Text is complete when it is copied.
Enumerator FetchTask(std::shared_ptr<WebRequest> request, std::string* out) {
  std::shared_ptr<WebRequest> sent = request->Send();
  co_yield std::move(sent);
  *out = request->Text();
}

TEST_F(WebRequestTest, FrameTaskWaitsOnTheRequest) {
  server.Route("/t", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("task body", "text/plain");
  });
  std::string out;
  auto request = WebRequest::Get(server.Url("/t"));
  frames.player().Tasks().Start(nullptr, FetchTask(request, &out));
  // The output is filled by the task's last statement, so a non-empty string means the task was
  // resumed after its wait.
  ASSERT_TRUE(RunFramesUntil(frames, [&] { return !out.empty(); }));
  EXPECT_EQ(out, "task body");
}

// The certificates are declared before the server because members are initialised in that order
// and the server's constructor takes their address. Destruction runs the other way, so the server
// is gone before its certificates.
class HttpsTest : public WebRequestTest {
 protected:
  HttpsTest() : secure(&certs) {
    secure.Route("/s", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secret", "text/plain");
    });
  }
  TestCertificates certs;
  HttpServer secure;
};

TEST_F(HttpsTest, TrustsTheExtraCaAndNothingElse) {
  auto refused = Fetch(secure.Url("/s"));
  EXPECT_EQ(refused->Result(), WebResult::NetworkFailure);
  // The check covers the start of the message, as more detail may follow it.
  EXPECT_EQ(refused->Error().rfind("Unable to complete SSL connection", 0), 0u) << refused->Error();

  // The setting is changed between two otherwise equal requests, so it alone accounts for the
  // first failing and the second succeeding.
  WebRequest::SetExtraCaFile(certs.CaFile());
  auto accepted = Fetch(secure.Url("/s"));
  EXPECT_EQ(accepted->Result(), WebResult::Ok) << accepted->Error();
  EXPECT_EQ(accepted->Text(), "secret");

  // The certificate names 127.0.0.1 and localhost only.
  auto wrongHost = Fetch("https://127.0.0.2:" + std::to_string(secure.Port()) + "/s");
  EXPECT_EQ(wrongHost->Result(), WebResult::NetworkFailure);
}

TEST_F(HttpsTest, CertificateHookSeesTheLeafKeyAndMayRefuseIt) {
  const uint8_t sample[] = {0x00, 0xAB, 0x1F};
  // Each byte gives two upper-case digits and keeps its leading zero, so 0x00 becomes "00". Pinned
  // keys have to be written in the same form, since the hook below compares text.
  EXPECT_EQ(PublicKeyHex(sample), "00AB1F");
  WebRequest::SetExtraCaFile(certs.CaFile());
  for (bool match : {true, false}) {
    SCOPED_TRACE(match);
    // The wrong pin is two characters longer than the real key and so cannot match it. The CA is
    // accepted in both rounds, which leaves the hook as the one thing that decides.
    std::string pinned = match ? certs.ServerPublicKeyHex() : "00" + certs.ServerPublicKeyHex();
    auto request = WebRequest::Get(secure.Url("/s"));
    request->SetCertificateHook(
        [pinned](std::span<const uint8_t> key) { return PublicKeyHex(key) == pinned; });
    Run(request);
    EXPECT_EQ(request->Result(), match ? WebResult::Ok : WebResult::NetworkFailure);
    EXPECT_EQ(request->Text(), match ? "secret" : "");
  }
  EXPECT_EQ(secure.RequestCount("/s"), 1);  // the refused request never went out
}

}  // namespace
}  // namespace vorta

namespace vorta {
namespace {

TEST_F(HttpsTest, Http10IsChosenPerRequestAndKeepsTheCertificateCheck) {
  std::vector<std::string> versions;
  std::mutex lock;
  secure.Route("/v", [&](const httplib::Request& req, httplib::Response& res) {
    // The handler runs on the server's side, outside the test's thread, so the list is guarded
    // here and again when it is read at the end.
    std::lock_guard guard(lock);
    versions.push_back(req.version);
    res.set_content("v", "text/plain");
  });
  auto refused = WebRequest::Get(secure.Url("/v"));
  refused->SetHttp10(true);
  Run(refused);
  // This request fails before it reaches the handler. That is why the final list holds two
  // versions and not three: choosing HTTP/1.0 does not get past the certificate check.
  EXPECT_EQ(refused->Result(), WebResult::NetworkFailure);

  WebRequest::SetExtraCaFile(certs.CaFile());
  for (bool http10 : {true, false}) {
    auto request = WebRequest::Get(secure.Url("/v"));
    request->SetHttp10(http10);
    EXPECT_EQ(request->Http10(), http10);
    Run(request);
    EXPECT_EQ(request->Text(), "v") << request->Error();
    // The setter has no effect after Send, so the getter keeps reporting the version the request
    // was sent with.
    request->SetHttp10(!http10);  // too late once sent
    EXPECT_EQ(request->Http10(), http10);
  }
  std::lock_guard guard(lock);
  EXPECT_EQ(versions, (std::vector<std::string>{"HTTP/1.0", "HTTP/1.1"}));
}

}  // namespace
}  // namespace vorta
