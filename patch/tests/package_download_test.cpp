// The package update process against the loopback server: packages of the package writer are
// served from the package web folder, fetched into the package folder and unpacked.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "app/debug_log/d.h"
#include "engine/assets/resources.h"
#include "patch/tests/download_fixture.h"
#include "patch/tests/unpack_fixture.h"

namespace patch_test {
namespace {

using vorta::AssetMemory;
using vorta::LoadingPriority;

// Holds the server's answers until the test opens it (bounded, so a failing test ends).
class Gate {
 public:
  // Once open, the gate stays open, so a handler that arrives later passes straight through. All
  // handlers blocked at that moment are woken together, which matters when two downloads are held
  // at once.
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Returns after at most 20 seconds even if nobody opened the gate, and the caller then goes on
  // as if it had been opened. The predicate covers both a spurious wakeup and a gate that was
  // opened before the wait began.
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A notice that takes a few frames and records the bytes it was shown.
vorta::Enumerator SlowNotice(std::vector<int64_t>* seen, int64_t bytes) {
  seen->push_back(bytes);
  for (int i = 0; i < 3; ++i) co_yield nullptr;
}

// A notice the player never closes.
vorta::Enumerator EndlessNotice(bool* shown) {
  *shown = true;
  while (true) co_yield nullptr;
}

// Fixture for runs of the whole update: a test lists entries and packages, optionally gates some
// answers, then calls Make and Start and drives frames until the state it wants is reached. The
// callbacks set in Make append to vectors here, so a test can check the order of reports after the
// run as well as the resulting files.
class PackageDownloadTest : public UnpackTest {
 protected:
  void SetUp() override {
    // Requests to the loopback server must not be routed through a proxy taken from the
    // environment.
    ClearProxyVariables();
    UnpackTest::SetUp();
    server.ServeFolder(packs);
    temp = Settings::Get(eVarFlag::UnpackTempPath);
    D::SetDebugMode(true);
    // A starting value that differs from both High and Normal lets the tests tell three states
    // apart: untouched, raised for the downloads, and set back at the end.
    AssetMemory::SetBackgroundLoadingPriority(LoadingPriority::BelowNormal);
  }
  void TearDown() override {
    // Opened first so that a handler still blocked in the gate returns now and does not sit out
    // its timeout while the server shuts down.
    gate.Open();
    if (task.IsRunning()) task.Stop();
    D::SetDebugMode(false);
    AssetMemory::Reset();
    UnpackTest::TearDown();
  }

  // A package of the entries in the web folder, with its CRC-32 in the list.
  std::shared_ptr<Package> Served(const std::string& file,
                                  const std::vector<std::pair<std::string, std::string>>& entries) {
    auto pack = Pack(file, entries);
    // The CRC is taken from the written file, so list and served file agree by default. A test
    // that wants a mismatch changes the returned package or one of the files before it calls
    // Start.
    pack->CRC = Settings::GetFileCRC(PackPath(file));
    return pack;
  }
  // Its answer waits for the gate; with `half`, half of the body comes first.
  void Gated(const std::string& file, bool half = false) {
    // The body is read here and copied into the handler, so the package must already have been
    // written by Served. Later changes to the file do not alter the gated answer.
    const std::string body = vorta::io::ReadAllText(PackPath(file)).value();
    server.Route("/" + file, [this, body, half](const httplib::Request&, httplib::Response& res) {
      if (!half) {
        gate.Wait();
        res.set_content(body, "application/octet-stream");
        return;
      }
      // The library calls the provider again with a growing offset until the full length is sent.
      // For a body of 1001 bytes, the first call at offset 0 writes 500 bytes; the next, at offset
      // 500, waits for the gate and writes the other 501.
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 const size_t first = body.size() / 2;
                                 if (offset < first) return sink.write(body.data(), first);
                                 gate.Wait();
                                 return sink.write(body.data() + offset, body.size() - offset);
                               });
    });
  }
  // Builds a fresh tool over the fixture's lists. Tests that replace a callback must do so after
  // this call and before Start.
  RuntimePackageTools& Make(int32_t threadCount = 0, bool slowMode = false) {
    tools = std::make_unique<RuntimePackageTools>(next, old, save, usedList, false, threadCount,
                                                  slowMode, true, false);
    tools->OnMessage = [this](eDownloadMessage message) { messages.push_back(message); };
    tools->OnGetDownloadBytes = [this](int64_t done, int64_t all) {
      bytes.emplace_back(done, all);
      // Sampled in the same callback as the byte pair, so priorities[i] is the loading priority in
      // force at bytes[i].
      priorities.push_back(AssetMemory::BackgroundLoadingPriority());
    };
    return *tools;
  }
  void Start(RuntimePackageTools::NoticeDownloadFunc notice = {}) {
    // The process gets its own copy of the package list, so every package has to be listed before
    // Start.
    auto list = std::make_shared<PackageList>(packList);
    task = Settings::StartCoroutine(
        tools->ProcessPackage(list, 1, server.Url("/"), folder, false, std::move(notice)));
  }
  // Waits for the process task alone. After a Close, downloads can outlive that task, so such
  // tests also wait for DownloadCoroutineCount to reach zero.
  bool Finish() {
    return Drive([this] { return !task.IsRunning(); });
  }
  bool Logged(const std::string& text) const { return UnpackTest::Logged(errors, text); }

  Gate gate;  // before the server: its handlers may still wait on it while the server stops
  testing_support::HttpServer server;
  std::string temp;
  vorta::FrameTask task;
  std::vector<std::pair<int64_t, int64_t>> bytes;
  std::vector<LoadingPriority> priorities;
};

// Full run with two packages and one entry that no package contains. The loose entry counts
// towards the total shown to the player but is not fetched here; it is handed back through
// GetNotPackaged.
TEST_F(PackageDownloadTest, UpdatesTheBundleFolderFromDownloadedPackages) {
  auto a = Entry("a", Content("a", 300000));
  auto b = Entry("b", Content("b", 1000));
  auto c = Entry("c", Content("c", 70000));
  auto loose = Entry("loose", Content("loose", 4321));
  auto p1 = Served("p1.pack", {{"a", Content("a", 300000)}, {"b", Content("b", 1000)}});
  auto p2 = Served("p2.pack", {{"c", Content("c", 70000)}});
  const int64_t packaged = p1->FileLength + p2->FileLength;
  // The loose entry adds its 4321 bytes to the total, so the byte reports end at packaged out of
  // all, not at all out of all.
  const int64_t all = packaged + loose->FileLength();
  std::vector<int64_t> shown;
  Make();
  Start([&shown](int64_t b, std::function<void(bool)>) { return SlowNotice(&shown, b); });
  ASSERT_TRUE(Finish());

  EXPECT_EQ(shown, std::vector<int64_t>{all});
  EXPECT_EQ(ReadBundle("a"), Content("a", 300000));
  EXPECT_EQ(ReadBundle("b"), Content("b", 1000));
  EXPECT_EQ(ReadBundle("c"), Content("c", 70000));
  EXPECT_TRUE(Saved("a", a) && Saved("b", b) && Saved("c", c));
  // A package file is removed from the package folder once its bundles have been unpacked.
  EXPECT_FALSE(vorta::io::FileExists(temp + "/p1.pack"));
  EXPECT_FALSE(vorta::io::FileExists(temp + "/p2.pack"));
  ASSERT_EQ(tools->GetNotPackaged().size(), 1u);
  EXPECT_EQ(tools->GetNotPackaged()[0]->Name(), "loose");
  EXPECT_EQ(server.RequestCount(), 2);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.front(), std::make_pair(int64_t{0}, all));
  EXPECT_EQ(bytes.back(), std::make_pair(packaged, all));
  // Two downloads report into one total, and that total must not step backwards when one of them
  // finishes.
  for (size_t i = 1; i < bytes.size(); ++i) {
    EXPECT_LE(bytes[i - 1].first, bytes[i].first) << "report " << i;
  }
  // The first report comes before the priority is raised.
  EXPECT_EQ(priorities.front(), LoadingPriority::BelowNormal);
  // Every report after the first has to see the raised priority, hence the count of size minus
  // one.
  EXPECT_EQ(std::count(priorities.begin() + 1, priorities.end(), LoadingPriority::High),
            static_cast<long>(priorities.size()) - 1);
  // The process ends on Normal, not on the BelowNormal it found at the start.
  EXPECT_EQ(AssetMemory::BackgroundLoadingPriority(), LoadingPriority::Normal);
  EXPECT_EQ(
      quiet.Count("mDownloadBytesAll Package size:" + std::to_string(packaged) + "  fileCount:2"),
      1u);
  EXPECT_EQ(quiet.Count("mDownloadBytesAll notPackaged size:4321   fileCount:1"), 1u);
  EXPECT_TRUE(tools->QueueProcessClosed());
  EXPECT_EQ(tools->DownloadCoroutineCount(), 0);
}

// With no entry to update, the process still makes one report of zero out of zero, closes its
// queue and sets the priority to Normal, but shows no notice and sends no request.
TEST_F(PackageDownloadTest, NothingChosenEndsAfterTheQueueTask) {
  Entry("a", Content("a", 100), true);
  Served("p1.pack", {{"a", Content("a", 100)}});
  std::vector<int64_t> shown;
  Make();
  Start([&shown](int64_t b, std::function<void(bool)>) { return SlowNotice(&shown, b); });
  ASSERT_TRUE(Finish());
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(bytes, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
  EXPECT_EQ(server.RequestCount(), 0);
  EXPECT_TRUE(tools->QueueProcessClosed());
  EXPECT_EQ(AssetMemory::BackgroundLoadingPriority(), LoadingPriority::Normal);
}

// A package file left in the package folder by an earlier run.
TEST_F(PackageDownloadTest, LeftPackageIsReusedOnlyWhenCrcAndLengthMatch) {
  enum class Left { Same, Corrupt };
  const struct Case {
    const char* name;
    Left left;
    // Added to the length in the list, while the file itself stays as it is.
    int64_t lengthDelta;
    int requests;
  } cases[] = {
      {"same file", Left::Same, 0, 0},
      {"same CRC, other length", Left::Same, 1, 1},
      {"other CRC", Left::Corrupt, 0, 1},
  };
  // The server counts requests over all cases, so the expected figure accumulates: 0 after the
  // first case, 1 after the second, 2 after the third.
  int expectedRequests = 0;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLists();
    // A new name for each case keeps the bundles, the package files and the request count per path
    // apart.
    const std::string name = "e" + std::to_string(index++);
    const std::string file = name + ".pack";
    auto info = Entry(name, Content(name, 5000));
    auto pack = Served(file, {{name, Content(name, 5000)}});
    vorta::io::CreateDirectories(temp);
    ASSERT_TRUE(vorta::io::CopyFile(PackPath(file), temp + "/" + file));
    // One appended byte changes the CRC-32, and the file also grows past the listed length.
    if (c.left == Left::Corrupt) vorta::io::AppendAllText(temp + "/" + file, "x");
    // With a delta of 1 the CRC still matches, so the length alone forces the new download. The
    // fetched file is then one byte shorter than listed and is unpacked all the same: the length
    // decides about reuse, not about accepting a download.
    pack->FileLength += c.lengthDelta;
    bytes.clear();
    Make();
    Start();
    ASSERT_TRUE(Finish());
    expectedRequests += c.requests;
    EXPECT_EQ(server.RequestCount(), expectedRequests);
    EXPECT_EQ(server.RequestCount("/" + file), c.requests);
    EXPECT_EQ(ReadBundle(name), Content(name, 5000));
    EXPECT_TRUE(Saved(name, info));
    // The final figure is the listed length, even in the case where the served file is one byte
    // shorter.
    EXPECT_EQ(bytes.back(), std::make_pair(pack->FileLength, pack->FileLength));
  }
}

// A list CRC that the served file does not have.
TEST_F(PackageDownloadTest, CrcCheckFollowsTheHubSwitch) {
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check ? "CheckDownloadFiles on" : "CheckDownloadFiles off");
    ResetLists();
    messages.clear();
    errors.clear();
    const std::string name = check ? "on" : "off";
    auto info = Entry(name, Content(name, 2000));
    auto pack = Served(name + ".pack", {{name, Content(name, 2000)}});
    // Flipping one bit guarantees a CRC different from that of the served file.
    pack->CRC ^= 1;
    const Settings::GetBoolFunc table = Settings::GetBool;
    // Overrides a single flag and passes the others on. The former function is captured by value,
    // because calling Settings::GetBool from inside would call this lambda again.
    Settings::GetBool = [table, check](eBoolVarFlag flag) {
      return flag == eBoolVarFlag::CheckDownloadFiles ? check : table(flag);
    };
    Make();
    Start();
    ASSERT_TRUE(Finish());
    Settings::GetBool = table;
    const std::string packPath = temp + "/" + name + ".pack";
    // A rejected package is deleted and leaves neither a bundle nor a saved entry, and the sole
    // message is the failed check. With the switch off, the same wrong CRC goes unnoticed and the
    // package is unpacked.
    if (check) {
      EXPECT_EQ(messages, std::vector<eDownloadMessage>{eDownloadMessage::CheckFileFailed});
      EXPECT_FALSE(vorta::io::FileExists(packPath));
      EXPECT_FALSE(vorta::io::FileExists(BundlePath(name)));
      EXPECT_FALSE(Saved(name, info));
      EXPECT_TRUE(Logged("Download package " + packPath + " failed."));
    } else {
      EXPECT_EQ(messages, std::vector<eDownloadMessage>{eDownloadMessage::DownloadCompleted});
      EXPECT_EQ(ReadBundle(name), Content(name, 2000));
      EXPECT_TRUE(Saved(name, info));
    }
  }
}

// The gate holds the first two answers, so both download slots stay taken and the third package
// has to wait.
TEST_F(PackageDownloadTest, ThirdDownloadWaitsForAFreeSlot) {
  for (const char* name : {"a", "b", "c"}) {
    Entry(name, Content(name, 3000));
    Served(std::string(name) + ".pack", {{name, Content(name, 3000)}});
    Gated(std::string(name) + ".pack");
  }
  Make();
  Start();
  ASSERT_TRUE(Drive([this] { return server.InFlight() == 2; }));
  // Thirty more frames give a third request the chance to show up if the limit did not hold.
  stepper.Frames(30);
  EXPECT_EQ(server.RequestCount(), 2);
  EXPECT_EQ(tools->DownloadCoroutineCount(), 2);
  gate.Open();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(server.RequestCount(), 3);
  // The peak covers the whole run, so the third download must also have started only after a slot
  // was free.
  EXPECT_EQ(server.MaxInFlight(), 2);
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(ReadBundle(name), Content(name, 3000));
}

// A thread count of 1 lowers the limit to one download; SetNormalUnpackSpeed puts it back to two,
// together with the normal number of unpack coroutines.
TEST_F(PackageDownloadTest, OneThreadDownloadsOneAtATime) {
  for (const char* name : {"a", "b", "c"}) {
    Entry(name, Content(name, 200000));
    Served(std::string(name) + ".pack", {{name, Content(name, 200000)}});
  }
  Make(1);
  EXPECT_EQ(tools->DOWNLOAD_MAX_COROUTINE, 1);
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(server.RequestCount(), 3);
  EXPECT_EQ(server.MaxInFlight(), 1);
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(ReadBundle(name), Content(name, 200000));
  tools->SetNormalUnpackSpeed();
  EXPECT_EQ(tools->DOWNLOAD_MAX_COROUTINE, 2);
  EXPECT_EQ(tools->UnpackMaxCoroutines(), tools->NormalUnpackMaxCoroutines());
}

// Bytes count while the body arrives (the request's live figure), not only at its end.
TEST_F(PackageDownloadTest, ByteProgressFollowsTheBody) {
  Entry("a", Content("a", 800000));
  auto pack = Served("a.pack", {{"a", Content("a", 800000)}});
  Gated("a.pack", true);
  Make();
  Start();
  const int64_t half = pack->FileLength / 2;
  // The second half is still held by the gate, so a figure that reaches half can only come from
  // the request while its body is arriving.
  ASSERT_TRUE(Drive([&] { return !bytes.empty() && bytes.back().first >= half; }));
  EXPECT_LT(bytes.back().first, pack->FileLength);
  gate.Open();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(bytes.back(), std::make_pair(pack->FileLength, pack->FileLength));
}

TEST_F(PackageDownloadTest, FailedDownloadIsLoggedAndTheProcessEnds) {
  auto a = Entry("a", Content("a", 1000));
  auto b = Entry("b", Content("b", 1000));
  Served("a.pack", {{"a", Content("a", 1000)}});
  Served("b.pack", {{"b", Content("b", 1000)}});
  // Deleted after Served, which needs the file for its CRC. The package stays in the list, so the
  // process still asks for it.
  vorta::io::DeleteFile(PackPath("b.pack"));  // the server answers 404
  Make();
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_TRUE(Logged("Download package " + temp + "/b.pack failed."));
  // Searched for and not compared as a whole list, since the package that succeeds may add
  // messages of its own.
  EXPECT_NE(std::find(messages.begin(), messages.end(), eDownloadMessage::RetryCountExceededLimit),
            messages.end());
  EXPECT_TRUE(Saved("a", a));
  EXPECT_FALSE(Saved("b", b));
  // Both counters must return to zero after a failure; a count left behind would keep a slot
  // taken.
  EXPECT_EQ(tools->DownloadCoroutineCount(), 0);
  EXPECT_EQ(tools->WaitingUnpackCoroutineCount(), 0);
}

TEST_F(PackageDownloadTest, ErrorInsideADownloadFreesItsSlot) {
  for (const char* name : {"a", "b", "c"}) {
    Entry(name, Content(name, 1000));
    Served(std::string(name) + ".pack", {{name, Content(name, 1000)}});
  }
  Make();
  // Thrown from the progress callback inside the download coroutine. There are three packages for
  // two slots, so if a throw kept its slot, the third could not start and the process would not
  // end.
  tools->OnProgress = [](const std::string&, float) { throw std::runtime_error("no room"); };
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(tools->DownloadCoroutineCount(), 0);
  EXPECT_EQ(tools->WaitingUnpackCoroutineCount(), 0);
  EXPECT_FALSE(vorta::io::FileExists(BundlePath("c")));
}

// A byte report that throws once the package is present: it is unpacked all the same.
TEST_F(PackageDownloadTest, ThrowingByteReportStillUnpacksThePackage) {
  auto a = Entry("a", Content("a", 1000));
  Served("a.pack", {{"a", Content("a", 1000)}});
  vorta::io::CreateDirectories(temp);
  // The file in the package folder matches the list in CRC and length, so it is reused without a
  // request and the byte report is the first thing that can throw.
  ASSERT_TRUE(vorta::io::CopyFile(PackPath("a.pack"), temp + "/a.pack"));
  Make();
  tools->OnGetDownloadBytes = [](int64_t done, int64_t) {
    // The opening report with zero bytes passes; the exception comes with the report that counts
    // the package.
    if (done > 0) throw std::runtime_error("no view");
  };
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(server.RequestCount(), 0);
  EXPECT_EQ(ReadBundle("a"), Content("a", 1000));
  EXPECT_TRUE(Saved("a", a));
  EXPECT_EQ(tools->DownloadCoroutineCount(), 0);
}

// Close ends the process task while a download is still in flight. When the answer arrives later,
// its coroutine ends without queueing an unpack or reporting bytes.
TEST_F(PackageDownloadTest, CloseEndsTheProcessAndLateDownloadsQueueNothing) {
  Entry("a", Content("a", 1000));
  Served("a.pack", {{"a", Content("a", 1000)}});
  Gated("a.pack");
  Make();
  Start();
  ASSERT_TRUE(Drive([this] { return server.InFlight() == 1; }));
  tools->Close(false);
  ASSERT_TRUE(Finish());
  EXPECT_TRUE(Logged("ProcessPackage: the package tool was closed"));
  // Taken after the process has ended and before the answer is released, so any late report would
  // change the count.
  const size_t reports = bytes.size();
  gate.Open();
  ASSERT_TRUE(Drive([this] { return tools->DownloadCoroutineCount() == 0; }));
  stepper.Frames(3);
  EXPECT_EQ(tools->PackageQueueCount(), 0u);
  EXPECT_EQ(tools->WaitingUnpackCoroutineCount(), 0);
  EXPECT_EQ(bytes.size(), reports);
  EXPECT_TRUE(vorta::io::FileExists(temp + "/a.pack"));  // reused by the next run
  EXPECT_FALSE(vorta::io::FileExists(BundlePath("a")));
}

// Closed while the left file's CRC-32 is still being read: no request follows.
TEST_F(PackageDownloadTest, CloseDuringTheReuseCheckSendsNoRequest) {
  Entry("a", Content("a", 1000));
  Served("a.pack", {{"a", Content("a", 1000)}});
  vorta::io::CreateDirectories(temp);
  // 16 << 20 is 16,777,216 bytes, enough for the CRC pass to be still running when Close is
  // called. The content does not match the listed CRC, so without the Close a request would
  // follow.
  ASSERT_TRUE(vorta::io::WriteAllText(temp + "/a.pack", std::string(16 << 20, 'x')));
  Make();
  Start();
  ASSERT_TRUE(Drive([this] { return tools->DownloadCoroutineCount() == 1; }));
  tools->Close(false);
  ASSERT_TRUE(Drive([this] { return tools->DownloadCoroutineCount() == 0; }));
  stepper.Frames(3);
  EXPECT_EQ(server.RequestCount(), 0);
  // The mismatching file is removed although no download replaces it.
  EXPECT_FALSE(vorta::io::FileExists(temp + "/a.pack"));
  EXPECT_FALSE(vorta::io::FileExists(BundlePath("a")));
}

TEST_F(PackageDownloadTest, DroppingTheToolStopsItsDownloads) {
  Entry("a", Content("a", 1000));
  Served("a.pack", {{"a", Content("a", 1000)}});
  Gated("a.pack");
  Make();
  Start();
  ASSERT_TRUE(Drive([this] { return server.InFlight() == 1; }));
  tools->Close(true);
  ASSERT_TRUE(Finish());
  // The tool is destroyed while the server still holds the answer. The frames after the gate opens
  // would reveal a download coroutine that lived on and unpacked the bundle.
  tools.reset();
  gate.Open();
  stepper.Frames(30);
  EXPECT_FALSE(vorta::io::FileExists(BundlePath("a")));
}

TEST_F(PackageDownloadTest, SlowModeLeavesThePriorityUntilNormalSpeed) {
  Entry("a", Content("a", 1000));
  Served("a.pack", {{"a", Content("a", 1000)}});
  Gated("a.pack");
  Make(0, true);
  Start();
  ASSERT_TRUE(Drive([this] { return server.InFlight() == 1; }));
  // The request is already in flight, a point at which a run at normal speed would have raised the
  // priority to High.
  EXPECT_EQ(AssetMemory::BackgroundLoadingPriority(), LoadingPriority::BelowNormal);
  // Leaves slow mode in the middle of a download, and the priority rises at once without waiting
  // for the next package.
  tools->SetNormalUnpackSpeed();
  EXPECT_FALSE(tools->SlowMode());
  EXPECT_EQ(AssetMemory::BackgroundLoadingPriority(), LoadingPriority::High);
  gate.Open();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(ReadBundle("a"), Content("a", 1000));
  EXPECT_EQ(AssetMemory::BackgroundLoadingPriority(), LoadingPriority::Normal);
}

// Normal speed while the notice is shown raises the priority before the process does; a
// Close then still brings it back.
TEST_F(PackageDownloadTest, CloseDuringTheNoticeRestoresARaisedPriority) {
  Entry("a", Content("a", 1000));
  Served("a.pack", {{"a", Content("a", 1000)}});
  Make(0, true);
  bool shown = false;
  // The callback handed to the notice is ignored and the notice itself does not end, so Close is
  // the only way out of this wait.
  Start([&shown](int64_t, std::function<void(bool)>) { return EndlessNotice(&shown); });
  ASSERT_TRUE(Drive([&] { return shown; }));
  tools->SetNormalUnpackSpeed();
  EXPECT_EQ(AssetMemory::BackgroundLoadingPriority(), LoadingPriority::High);
  tools->Close(false);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(AssetMemory::BackgroundLoadingPriority(), LoadingPriority::Normal);
  EXPECT_EQ(server.RequestCount(), 0);
}

// Tests the static on-demand download, which works without a RuntimePackageTools object. It takes
// the package list and the wanted entries and reports through the two callbacks passed to it.
class DeferredDownloadTest : public PackageDownloadTest {
 protected:
  // Runs the on-demand download to its end.
  bool Fetch(std::vector<RuntimePackageTools::Entry> wanted) {
    auto list = std::make_shared<PackageList>(packList);
    vorta::FrameTask fetch = Settings::StartCoroutine(RuntimePackageTools::DownloadFromPackage(
        list, server.Url("/"), std::move(wanted),
        [this](eDownloadMessage message) { messages.push_back(message); },
        [this](const std::string& name, float value, int64_t total) {
          steps.emplace_back(name, value, total);
        },
        false));
    // The task is a local that the loop steps to its end, so it stays alive for as long as the
    // download needs it.
    return Drive([&] { return !fetch.IsRunning(); });
  }
  std::vector<std::tuple<std::string, float, int64_t>> steps;
};

// Only the package that holds the wanted entries is fetched; p2 is not requested and "c" is not
// written. The second run finds p1 in the deferred package folder, so the request count stays at
// 1.
TEST_F(DeferredDownloadTest, WantedEntriesOfOnePackage) {
  auto a = Entry("a", Content("a", 4000));
  auto b = Entry("b", Content("b", 5000));
  Entry("c", Content("c", 6000));
  auto p1 = Served("p1.pack", {{"a", Content("a", 4000)}, {"b", Content("b", 5000)}});
  Served("p2.pack", {{"c", Content("c", 6000)}});
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "downloaded" : "reused");
    steps.clear();
    // Removing "a" proves that the second run unpacks again from the kept package; "b" is still
    // there from the first run.
    vorta::io::DeleteFile(BundlePath("a"));
    ASSERT_TRUE(Fetch({a, b}));
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_EQ(ReadBundle("a"), Content("a", 4000));
    EXPECT_EQ(ReadBundle("b"), Content("b", 5000));
    EXPECT_FALSE(vorta::io::FileExists(BundlePath("c")));
    // Unlike the full update, this path keeps the package file after unpacking.
    EXPECT_TRUE(
        vorta::io::FileExists(Settings::Get(eVarFlag::DefferedUnpackTempPath) + "/p1.pack"));
    ASSERT_FALSE(steps.empty());
    // The closing step reports a value of 1 with the length of the one package used; the steps
    // before it carry that package's file name.
    EXPECT_EQ(steps.back(), std::make_tuple(std::string(), 1.0f, p1->FileLength));
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      EXPECT_EQ(std::get<0>(steps[i]), "p1.pack");
      EXPECT_LE(std::get<1>(steps[i]), 1.0f);
    }
  }
  // On-demand bundles are not recorded in the save list, in contrast to the full update.
  EXPECT_TRUE(save->Dictionary().empty());
}

// With nothing wanted, the caller still gets one closing step with a total of 0, so it can rely on
// that step to learn that the download is over.
TEST_F(DeferredDownloadTest, EmptyListFetchesNothing) {
  Entry("a", Content("a", 100));
  Served("p1.pack", {{"a", Content("a", 100)}});
  ASSERT_TRUE(Fetch({}));
  EXPECT_EQ(server.RequestCount(), 0);
  EXPECT_EQ(steps, (std::vector<std::tuple<std::string, float, int64_t>>{{"", 1.0f, 0}}));
}

}  // namespace
}  // namespace patch_test
