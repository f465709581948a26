// The Lua script update against the in-process HTTPS content server, in a temporary persistent
// folder, on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "app/debug_log/d.h"
#include "app/schedulers/coroutine_mgr.h"
#include "app/utils/common_utils.h"
#include "engine/core/platform.h"
#include "engine/io/async_read.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/net/web_request.h"
#include "resources/kr_resource.h"
#include "resources/lua_bindings.h"
#include "resources/rms_global.h"
#include "resources/script_list.h"
#include "resources/tests/content_server_fixture.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using artifact::resources::ParseScriptList;

std::string Md5(const std::string& s) { return CommonUtils::MD5(std::string_view(s)); }

// Each char goes through unsigned char first, because std::tolower is undefined for negative
// values, which a signed char can hold.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Tests here follow one pattern: put local copies in dir, serve a list and script bodies, run the
// update, then compare the disk, the server's request counts and the captured log. Time moves
// through the stepper, so a timeout is reached by a call and not by waiting.
class ScriptUpdateTest : public resources_test::ContentServerTest {
 protected:
  // The persistent folder is set before the stepper starts, so no frame of the test sees another
  // folder.
  void SetUp() override {
    ContentServerTest::SetUp();
    vorta::Platform::SetPersistentDataFolder(dir.str());
    stepper.Start();
  }
  // Stalled requests are released before the base fixture goes down, so that none is still held by
  // then.
  void TearDown() override {
    server.ReleaseStalls();
    vorta::Platform::Reset();
    ContentServerTest::TearDown();
  }

  // The server path of a script-folder name.
  static std::string PathOf(const std::string& name) {
    std::string url = RMSGlobal::GetLuaPath(name);
    url = url.substr(0, url.find('?'));
    return url.substr(url.find('/', url.find("://") + 3));
  }
  void ServeList(const std::string& text) { Serve(PathOf("LuaScriptPathList.txt"), text); }
  void ServeScript(const std::string& rel, const std::string& body) { Serve(PathOf(rel), body); }
  int Requests(const std::string& rel) const { return server.RequestCount(PathOf(rel)); }

  std::string Local(const std::string& rel) const { return dir.Read(rel); }
  bool HasLocal(const std::string& rel) const { return fs::exists(dir / rel); }

  // Both fields stay unset if the update ends without calling back, so a test can tell that apart
  // from success and from failure.
  struct Outcome {
    bool done = false;
    std::optional<std::string> failed;
  };
  Outcome Update() {
    Outcome out;
    // The callbacks write to a local by reference, which holds because the task is run to its end
    // before out is returned. The check below is an EXPECT, since ASSERT cannot be used in a
    // function that returns a value.
    CoroutineMgr::CoroutineEx task = CoroutineMgr::StartCoroutineEx(KRResource::UpdateLuaScripts(
        [&] { out.done = true; }, [&](const std::string& reason) { out.failed = reason; }));
    EXPECT_TRUE(RunUntil(stepper, [&] { return !task.IsRunning(); }));
    return out;
  }

  // Members are destroyed in reverse order: the stepper goes first and the folder last, after
  // everything that may still use it.
  testing_support::TempDir dir;
  testing_support::LogCapture capture;
  testing_support::FrameStepper stepper;
};

// Ten lines go in: three are accepted, the blank one is dropped without being reported, and six
// are refused. The last line has no line break and must still be parsed.
TEST(ScriptList, ParsesLinesAndRefusesPathsOutsideTheScriptsFolder) {
  std::vector<std::string> refused;
  const auto entries = ParseScriptList(
      "Lua\\Logic\\a.lua| ABC \r\n\nLua/b.lua\nLua/c.lua|D1|extra\r\n../x.lua|AA\n/abs.lua|AA\n"
      "Other/y.lua|AA\nLua/../z.lua|AA\nLua/|AA\nLua/ok\\..\\w.lua|AA",
      &refused);
  // An ASSERT, because the checks below index into the vector.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "Lua/Logic/a.lua");
  EXPECT_EQ(entries[0].digest, "ABC");
  EXPECT_EQ(entries[1].path, "Lua/b.lua");
  // A line without '|' is valid and is marked as having no digest, so it can be told apart from
  // one with a wrong digest.
  EXPECT_FALSE(entries[1].hasDigest);
  // Text after a second '|' is ignored, and the '\r' before the line break does no harm.
  EXPECT_EQ(entries[2].digest, "D1");
  // The sixth refusal is "Lua/ok\..\w.lua": a backslash counts as a separator when ".." is looked
  // for, so a path cannot climb out by mixing both kinds. "Lua/" is refused too, as it names no
  // file.
  EXPECT_EQ(refused.size(), 6u);
}

TEST_F(ScriptUpdateTest, CurrentScriptsDownloadNothingWhateverTheDigestCase) {
  D::SetDebugMode(false);
  dir.Write("Lua/a.lua", "alpha");
  dir.Write("Lua/b.lua", "beta");
  // One digest is left as MD5 returns it and one is lowered, and the second path uses a backslash,
  // so the match has to survive both differences.
  ServeList("Lua/a.lua|" + Md5("alpha") + "\r\nLua\\b.lua|" + Lower(Md5("beta")) + "\n");
  // The served bodies differ from the local ones, so an unwanted download would show in the file
  // as well as in the request count.
  ServeScript("Lua/a.lua", "other");
  ServeScript("Lua/b.lua", "other");
  const Outcome out = Update();
  EXPECT_TRUE(out.done);
  EXPECT_FALSE(out.failed);
  // With nothing to download the progress reads 0, not 1; success is told by the callback alone.
  EXPECT_EQ(KRResource::luaProgress, 0.f);
  EXPECT_EQ(Requests("Lua/a.lua") + Requests("Lua/b.lua"), 0);
  EXPECT_EQ(Local("Lua/b.lua"), "beta");
  // The check phase logs through KRResource.Log, outside debug mode too.
  EXPECT_EQ(capture.Count("Check Exist Lua File: "), 2u);
  EXPECT_EQ(capture.Count("Skip Exist Lua File: "), 2u);
  EXPECT_EQ(capture.Count("Check Local Lua File End"), 1u);
}

// Three reasons to download: a local copy with another digest, no local copy in a folder that does
// not exist yet, and a missing script listed without a digest, whose body is accepted as it comes.
TEST_F(ScriptUpdateTest, MissingAndOutdatedScriptsAreDownloadedAndWritten) {
  dir.Write("Lua/old.lua", "stale");
  ServeList("Lua/old.lua|" + Md5("fresh") + "\nLua/Logic/new.lua|" + Md5("new") +
            "\nLua/nodigest.lua\n");
  ServeScript("Lua/old.lua", "fresh");
  ServeScript("Lua/Logic/new.lua", "new");
  ServeScript("Lua/nodigest.lua", "any");
  const Outcome out = Update();
  EXPECT_TRUE(out.done);
  EXPECT_EQ(Local("Lua/old.lua"), "fresh");
  EXPECT_EQ(Local("Lua/Logic/new.lua"), "new");
  EXPECT_EQ(Local("Lua/nodigest.lua"), "any");
  EXPECT_EQ(KRResource::luaProgress, 1.f);
  EXPECT_EQ(capture.Count("Update Lua Complete: "), 3u);
  EXPECT_EQ(capture.Count("Update All Lua Done !! Time = "), 1u);
  // The download carries two time queries.
  for (const std::string& message : capture.Messages()) {
    // rfind with position 0 can match only at the start of the message, so this is a prefix test.
    if (message.rfind("Update Lua : ", 0) != 0) continue;
    // "%3F" is an escaped '?'. Found after the first plain '?', it shows that the second query
    // sits escaped inside the first. A message with no '?' at all fails too, because the search
    // then starts at npos.
    EXPECT_NE(message.find("%3F", message.find('?')), std::string::npos) << message;
  }
}

TEST_F(ScriptUpdateTest, SkipFolderKeepsDifferingScriptsButFetchesMissingOnes) {
  // The folder stays empty: its presence is enough to switch the behaviour.
  fs::create_directories(dir / "skiplua");
  dir.Write("Lua/a.lua", "mine");
  // A local script listed without a digest has nothing to be compared with; here the copy on disk
  // must win over the served "new".
  dir.Write("Lua/nodigest.lua", "kept");
  ServeList("Lua/a.lua|" + Md5("theirs") + "\nLua/b.lua|" + Md5("b") + "\nLua/nodigest.lua\n");
  ServeScript("Lua/a.lua", "theirs");
  ServeScript("Lua/b.lua", "b");
  ServeScript("Lua/nodigest.lua", "new");
  EXPECT_TRUE(Update().done);
  EXPECT_EQ(Local("Lua/a.lua"), "mine");
  EXPECT_EQ(Local("Lua/b.lua"), "b");
  EXPECT_EQ(Local("Lua/nodigest.lua"), "kept");
  EXPECT_EQ(Requests("Lua/a.lua"), 0);
}

TEST_F(ScriptUpdateTest, AFailedScriptKeepsItsOldCopyAndTheUpdateReportsIt) {
  dir.Write("Lua/3.lua", "old third");
  std::string list;
  for (int i = 1; i <= 4; ++i) {
    const std::string rel = "Lua/" + std::to_string(i) + ".lua";
    list += rel + "|" + Md5("body" + std::to_string(i)) + "\n";
    // Script 3 is listed but gets no route, so its download fails while the other three succeed.
    if (i != 3) ServeScript(rel, "body" + std::to_string(i));
  }
  ServeList(list);
  const Outcome out = Update();
  EXPECT_FALSE(out.done);
  // Guards the dereference below, which is undefined on an empty optional.
  ASSERT_TRUE(out.failed);
  EXPECT_NE(out.failed->find("3.lua"), std::string::npos);
  // Three of four scripts finished, 3 / 4 = 0.75: a failed one is not counted as progress.
  EXPECT_FLOAT_EQ(KRResource::luaProgress, 0.75f);
  EXPECT_EQ(Local("Lua/3.lua"), "old third");
  // Script 4 comes after the failed one in the list, so its arrival shows that the update carries
  // on past a failure.
  EXPECT_EQ(Local("Lua/4.lua"), "body4");
}

// The transfer itself succeeds here, but the digest of "tampered" is not the listed one. The
// comparison has to come before the write, or the old copy would already be lost.
TEST_F(ScriptUpdateTest, ABodyFailingItsDigestIsNotWritten) {
  dir.Write("Lua/a.lua", "old");
  ServeList("Lua/a.lua|" + Md5("good") + "\n");
  ServeScript("Lua/a.lua", "tampered");
  const Outcome out = Update();
  ASSERT_TRUE(out.failed);
  EXPECT_NE(out.failed->find("a.lua"), std::string::npos);
  EXPECT_EQ(Local("Lua/a.lua"), "old");
  EXPECT_EQ(capture.Count("digest mismatch"), 1u);
}

TEST_F(ScriptUpdateTest, RefusedPathsWriteNothingOutsideTheScriptsFolder) {
  // The absolute path points into the test's own folder, where a write would succeed, so a missing
  // file means that the path was refused and not that the disk said no.
  ServeList("../x.lua|" + Md5("x") + "\n" + (dir / "abs.lua").generic_string() + "|" + Md5("x") +
            "\nOther/y.lua|" + Md5("x") + "\nLua/ok.lua|" + Md5("ok") + "\n");
  Serve("/x.lua", "x");
  ServeScript("Lua/ok.lua", "ok");
  // Refused entries do not count as failures: the update still ends as done with the one valid
  // script.
  EXPECT_TRUE(Update().done);
  EXPECT_EQ(Local("Lua/ok.lua"), "ok");
  // Joined to the persistent folder, "../x.lua" would land in its parent.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x.lua"));
  EXPECT_FALSE(fs::exists(dir / "abs.lua"));
  // Not even the folder may be created for a refused entry.
  EXPECT_FALSE(fs::exists(dir / "Other"));
  EXPECT_EQ(capture.Count("refused script path"), 3u);
}

TEST_F(ScriptUpdateTest, AListThatFailsOrTimesOutEndsTheUpdate) {
  EXPECT_TRUE(Update().failed);  // 404
  server.Stall(PathOf("LuaScriptPathList.txt"));
  bool failed = false;
  // Started by hand instead of through Update(), which would run to the end and leave no chance to
  // move the clock in between.
  CoroutineMgr::CoroutineEx task = CoroutineMgr::StartCoroutineEx(
      KRResource::UpdateLuaScripts(nullptr, [&](const std::string&) { failed = true; }));
  // The request must have reached the server before time is moved, so that the timeout hits a list
  // which is really in flight.
  ASSERT_TRUE(testing_support::HttpServer::WaitFor([&] { return server.Stalled() == 1; }));
  stepper.Frames(2);
  EXPECT_FALSE(failed);
  // A jump of 61 s is enough to time the list out; the frames after it let the coroutine notice.
  stepper.AdvanceRealTime(61);
  stepper.Frames(2);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(task.IsRunning());
}

TEST_F(ScriptUpdateTest, AnUnwritableScriptsFolderEndsTheUpdate) {
  // A plain file takes the folder's name, so Lua/a.lua cannot be created below it. The served body
  // matches its digest, which leaves the write as the step that fails.
  dir.Write("Lua", "a file where the folder should be");
  ServeList("Lua/a.lua|" + Md5("a") + "\n");
  ServeScript("Lua/a.lua", "a");
  EXPECT_TRUE(Update().failed);
}

TEST_F(ScriptUpdateTest, AStalledScriptIsRestartedThreeTimesThenTheUpdateEnds) {
  ServeList("Lua/a.lua|" + Md5("a") + "\n");
  server.Stall(PathOf("Lua/a.lua"), "", false);
  std::optional<std::string> failed;
  CoroutineMgr::CoroutineEx task = CoroutineMgr::StartCoroutineEx(
      KRResource::UpdateLuaScripts(nullptr, [&](const std::string& r) { failed = r; }));
  // Four requests are expected: the first one and three restarts. Each pass waits for its request
  // to stall, checks that the update is still alive, then jumps 31 s, just past the 30 s check.
  // After the fourth jump there is no further request and the update fails.
  for (int attempt = 1; attempt <= 4; ++attempt) {
    ASSERT_TRUE(testing_support::HttpServer::WaitFor(
        [&] {
          // Frames have to run inside the wait, because the coroutine sends the next request from
          // a frame.
          stepper.Frames(1);
          return Requests("Lua/a.lua") == attempt && server.Stalled() >= 1;
        },
        20))
        << attempt;
    stepper.Frames(2);
    EXPECT_FALSE(failed);
    stepper.AdvanceRealTime(31);
    stepper.Frames(2);
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(task.IsRunning());
  // The fourth timeout is logged like the others although no new request follows it.
  EXPECT_EQ(capture.Count("Time Out, File ReLoad: "), 4u);
  EXPECT_FALSE(HasLocal("Lua/a.lua"));
}

// Twelve pieces of 64 KiB, one every 10 s, take about 120 s, four times the 30 s check. The
// download may live that long because what counts is growth since the last check, not total time.
TEST_F(ScriptUpdateTest, ASlowButGrowingScriptIsNeverRestarted) {
  constexpr size_t kStep = 64 * 1024;
  constexpr int kSteps = 12;
  const std::string body(kStep * kSteps, 'g');
  ServeList("Lua/a.lua|" + Md5(body) + "\n");
  // How many pieces the server may send; a negative value tells the provider to stop.
  std::atomic<int> allowed{0};
  std::atomic<int> sent{0};
  server.Route(PathOf("Lua/a.lua"), [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      // The offset gives the piece number: 131072 / 65536 = 2 is the third piece, which waits
      // until allowed is at least 3.
      const int step = static_cast<int>(offset / kStep);
      while (step >= allowed.load()) {
        if (allowed.load() < 0) return false;
        std::this_thread::yield();
      }
      sink.write(body.data() + offset, kStep);
      sent = step + 1;
      // A chunked body has no length announced, so the last piece, at offset 720896 of 786432,
      // must end it explicitly.
      if (offset + kStep == body.size()) sink.done();
      return true;
    });
  });
  bool done = false;
  // The counter may already hold bytes from earlier requests, so the loop works with the
  // difference to this start value.
  const uint64_t received = vorta::WebRequest::BodyBytesReceived();
  CoroutineMgr::CoroutineEx task =
      CoroutineMgr::StartCoroutineEx(KRResource::UpdateLuaScripts([&] { done = true; }, nullptr));
  // One piece per 10 s of real time: every 30 s check sees the count grown.
  for (int i = 1; i <= kSteps && task.IsRunning(); ++i) {
    allowed = i;
    // Short frames while the piece is on its way, until the client has taken it (sent by the
    // peer is not yet received), so the wait itself moves little real time.
    ASSERT_TRUE(testing_support::HttpServer::WaitFor([&] {
      stepper.Frame(0.001);
      return (sent.load() >= i && vorta::WebRequest::BodyBytesReceived() - received >= i * kStep) ||
             !task.IsRunning();
    }));
    stepper.Frames(2);
    stepper.AdvanceRealTime(10);
  }
  ASSERT_TRUE(RunUntil(stepper, [&] { return !task.IsRunning(); }));
  // Ends a provider call that is still waiting, so no server thread keeps spinning on the
  // counters.
  allowed = -1;
  EXPECT_TRUE(done);
  EXPECT_EQ(capture.Count("Time Out, File ReLoad: "), 0u);
  // One start in the log means one download carried all twelve pieces.
  EXPECT_EQ(capture.Count("Update Lua : "), 1u);
  EXPECT_EQ(Local("Lua/a.lua"), body);
}

TEST_F(ScriptUpdateTest, TheCheckPhaseGivesUpTheFrameOnlyWhenItsBudgetPasses) {
  std::string list;
  for (int i = 0; i < 6; ++i) {
    const std::string rel = "Lua/s" + std::to_string(i) + ".lua";
    dir.Write(rel, std::string(16 * 1024, static_cast<char>('a' + i)));
    // The digests match the files on disk, so no script download follows and the check phase is
    // the part that takes the time.
    list += rel + "|" + Md5(std::string(16 * 1024, static_cast<char>('a' + i))) + "\n";
  }
  ServeList(list);
  struct Case {
    bool advance;
    bool yields;
  };
  // Atomic, because the read hook waits for it to change while the loop below counts it up on
  // another thread.
  std::atomic<int> frames{0};
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    // Log counts add up, so the first case's lines would otherwise satisfy the second case at
    // once.
    capture.Clear();
    if (c.advance) {
      // Each read costs more than the budget and cannot finish before a frame has passed, so
      // the check must find it unfinished and give up the frame (bounded, so a fault fails
      // the test instead of hanging it).
      vorta::io::AsyncRead::SetReadHook([this, &frames](const std::string&) {
        stepper.AdvanceRealTime(0.05);
        const int seen = frames.load();
        // Measured on the steady clock, since the manual clock stands still unless a test moves
        // it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (frames.load() == seen && std::chrono::steady_clock::now() < limit) {
          std::this_thread::yield();
        }
      });
    }
    bool done = false;
    CoroutineMgr::CoroutineEx task =
        CoroutineMgr::StartCoroutineEx(KRResource::UpdateLuaScripts([&] { done = true; }, nullptr));
    int first = -1, last = -1;
    for (int frame = 0; frame < 100000 && last < 0 && task.IsRunning(); ++frame) {
      stepper.Frame(0.001);
      ++frames;
      // The start text is also a prefix of the end text. If both lines come in one frame, first
      // and last get the same number; if the check gave up a frame in between, last is larger.
      if (first < 0 && capture.Count("Check Local Lua File") > 0) first = frame;
      if (capture.Count("Check Local Lua File End") > 0) last = frame;
      if (first < 0) std::this_thread::yield();
    }
    // The hook refers to locals of this test and waits for frames that only the loop above counts.
    // It must be gone before the run to the end, or a remaining read would sit out its 5 s.
    vorta::io::AsyncRead::SetReadHook(nullptr);
    ASSERT_TRUE(RunUntil(stepper, [&] { return !task.IsRunning(); }));
    EXPECT_TRUE(done);
    ASSERT_GE(first, 0);
    EXPECT_EQ(last > first, c.yields) << c.advance;
  }
}

TEST_F(ScriptUpdateTest, LuaSeesTheProgressReadOnly) {
  vorta::lua::LuaState state;
  vorta::lua::BindingRegistry registry;
  artifact::resources::RegisterResourcesBindings(registry);
  state.Bind(registry);
  KRResource::luaProgress = 0.5f;
  // 0.5 is exact in binary, so plain equality holds between float and double.
  EXPECT_EQ(state.DoString("return KRResource.luaProgress").front().AsNumber(), 0.5);
  try {
    state.DoString("KRResource.luaProgress = 1");
    ADD_FAILURE() << "assigning luaProgress did not raise";
  } catch (const vorta::lua::LuaError& e) {
    EXPECT_NE(e.message().find("KRResource.luaProgress is read-only"), std::string::npos)
        << e.message();
  }
  // The refused assignment must leave the native value untouched, not just raise.
  EXPECT_EQ(KRResource::luaProgress, 0.5f);
  EXPECT_EQ(state.DoString("return KRResource.cCheckDownLoadTime").front().AsNumber(), 30);
}

// The task Lua receives runs the real update and calls the Lua callback once it is done.
TEST_F(ScriptUpdateTest, TheTaskLuaReceivesRunsTheUpdateAndCallsBack) {
  // Declared before the routine and the task, so it is destroyed after them and the Lua callback
  // they hold stays valid.
  vorta::lua::LuaState state;
  vorta::lua::BindingRegistry registry;
  artifact::resources::RegisterResourcesBindings(registry);
  state.Bind(registry);
  dir.Write("Lua/a.lua", "old");
  ServeList("Lua/a.lua|" + Md5("new") + "\n");
  ServeScript("Lua/a.lua", "new");
  // The callback adds one instead of setting a flag, so a second call would show as 2. Both names
  // are globals, so the later chunks can read them.
  state.DoString("done = 0; task = KRResource.UpdateLuaScripts(function() done = done + 1 end)");
  const vorta::lua::Value value = state.DoString("return task").front();
  // static_pointer_cast checks nothing, so the stored type has to be confirmed before the cast.
  ASSERT_EQ(value.AsInstance().type, std::type_index(typeid(vorta::Enumerator)));
  auto routine = std::static_pointer_cast<vorta::Enumerator>(value.AsInstance().ptr);
  // Unstarted until the host starts it.
  stepper.Frame(0.001);
  EXPECT_EQ(Requests("LuaScriptPathList.txt"), 0);
  // The enumerator is moved out of the object that Lua's "task" still refers to, so that object
  // must not be started again.
  CoroutineMgr::CoroutineEx task = CoroutineMgr::StartCoroutineEx(std::move(*routine));
  ASSERT_TRUE(RunUntil(stepper, [&] { return !task.IsRunning(); }));
  EXPECT_EQ(state.DoString("return done").front().AsInteger(), 1);
  EXPECT_EQ(Local("Lua/a.lua"), "new");
  EXPECT_EQ(Requests("Lua/a.lua"), 1);
  EXPECT_EQ(KRResource::luaProgress, 1.f);
}

}  // namespace
