// The background downloader against the in-process HTTP(S) server, with packs made by the
// pack writer, polled once per frame as its callers do.
#include "resources/rms_web_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/compression/compress_manager.h"
#include "app/debug_log/d.h"
#include "app/filepack/zfile_pack.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "engine/net/web_request.h"
#include "resources/rms.h"
#include "resources/rms_global.h"
#include "testing/frame_stepper.h"
#include "testing/http_certificates.h"
#include "testing/http_server.h"
#include "testing/http_wait.h"
#include "testing/log_capture.h"
#include "testing/mixed_data.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HttpServer;

// The size texts checked below are byte counts divided by this and shown with one decimal, so 5 *
// kMiB reads as "5.0".
constexpr size_t kMiB = 1048576;

// A route that holds its answer until Open().
class Gate {
 public:
  // The flag stays set, so a request that arrives after Open() goes straight through.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers wake-ups without a cause and an Open() that came before the wait. After
    // 60 seconds the route answers anyway, so a test that ends early does not hold a server thread
    // for good.
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Keeps the arguments of one completion callback, so tests can check the order and content of the
// calls after polling.
class Outcome {
 public:
  Outcome(ELoadFromType t, std::string f, bool d, bool u)
      : type(t), fileName(std::move(f)), downloaded(d), unpacked(u) {}
  ELoadFromType type;
  std::string fileName;
  bool downloaded;
  bool unpacked;
};

// Points the downloader's content root at a local server and its output at a temporary folder.
// Tests queue requests, poll once per frame, then look at the recorded callbacks and the files
// left on disk.
class RmsWebLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HTTP clients read these variables in both spellings. They are removed so that requests go
    // directly to the local server and not through a proxy set on the machine.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    RMSGlobal::ResetStatics();
    RMS::ResetVersionState();
    RMSWebLoad::ResetStatics();
    D::SetDebugMode(true);
    fs::create_directories(dir / "persistent");
    vorta::Platform::SetPersistentDataFolder((dir / "persistent").generic_string());
    RMSGlobal::SetContentRoot(server.Url("/"));
    CompressManager::Inst();
    stepper.Start();
  }
  void TearDown() override {
    // Stalled answers are let go first, so no transfer is left waiting on the server while the
    // rest is taken down.
    server.ReleaseStalls();
    // The unpack task stops before the units it uses go.
    RMSWebLoad::ResetStatics();
    CompressManager::DestroyInst();
    vorta::WebRequest::SetExtraCaFile("");
    RMSGlobal::ResetStatics();
    RMS::ResetVersionState();
    D::SetDebugMode(false);
  }

  // A pack of one entry `entry` holding `data`, served at the base-package path of `asset`.
  std::vector<uint8_t> ServePack(const std::string& asset, const std::string& entry,
                                 std::vector<uint8_t> data) {
    // The entry name carries no extension. The unpacked file gets one, so "entryA" ends up as
    // entryA.vorta3d in the persistent folder.
    std::vector<ZSourceData> sources{ZSourceData(entry, std::move(data))};
    const fs::path path = dir / "site" / "BasePackage" / "Android" / (asset + ".zfp");
    fs::create_directories(path.parent_path());
    ZlibFilesPack::GeneratePack(path.string(), sources);
    std::string error;
    auto bytes = vorta::io::ReadAllBytes(path.string(), &error);
    return bytes.value_or(std::vector<uint8_t>());
  }
  void ServeSite() { server.ServeFolder(dir / "site"); }
  void RouteBytes(const std::string& path, std::vector<uint8_t> bytes, Gate* gate = nullptr) {
    // The handler runs later on a server thread, so it keeps its own copy of the bytes. The gate
    // is held by pointer and has to outlive the requests that wait on it.
    server.Route(path, [bytes, gate](const httplib::Request&, httplib::Response& res) {
      if (gate) gate->Wait();
      res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
    });
  }

  RequestState::Callback Record() {
    // The list has no lock, so the callbacks have to arrive on the thread that polls.
    return [this](ELoadFromType type, const std::string& fileName, bool d, bool u) {
      outcomes.emplace_back(type, fileName, d, u);
    };
  }
  // Polls once per frame until the downloader answers true.
  bool PollToEnd() {
    return testing_support::RunFramesUntil(stepper, [] { return RMSWebLoad::Inst().IsEnd(); });
  }
  // Each frame polls first and tests the condition afterwards, so the condition sees the effects
  // of that poll. An end reported while work should still be pending fails the test.
  bool PollUntil(const std::function<bool()>& done) {
    return testing_support::RunFramesUntil(stepper, [&] {
      EXPECT_FALSE(RMSWebLoad::Inst().IsEnd());
      return done();
    });
  }
  std::string Persistent(const std::string& name) const {
    return (dir / "persistent" / name).string();
  }
  std::vector<std::string> PersistentFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir / "persistent"))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir / "persistent"));
    // Directory order is not specified, so the names are sorted to make them comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<uint8_t> FileBytes(const std::string& path) const {
    // An unreadable file yields one odd byte instead of nothing, so it cannot pass for an empty
    // file.
    return vorta::io::ReadAllBytes(path).value_or(std::vector<uint8_t>{0xEE});
  }

  testing_support::LogCapture capture;
  testing_support::TempDir dir;
  testing_support::FrameStepper stepper;
  HttpServer server;
  std::vector<Outcome> outcomes;
};

TEST_F(RmsWebLoadTest, AnEmptyPollAnswersTrueAndZeroesTheCounters) {
  RMSWebLoad& load = RMSWebLoad::Inst();
  load.AddLoadSize(5 * kMiB);
  EXPECT_EQ(load.AllLoadSzie(), "5.0");
  EXPECT_FLOAT_EQ(load.LoadProgress(), 0.0f);  // nothing polled yet
  // A poll with nothing queued answers true and also resets the totals, which is why the 5.0 from
  // above reads 0.0 afterwards.
  EXPECT_TRUE(load.IsEnd());
  EXPECT_TRUE(RMSWebLoad::mIsAddEnd);
  EXPECT_EQ(load.AllLoadSzie(), "0.0");
  EXPECT_EQ(load.LoadingSize(), "0.0");
  EXPECT_FLOAT_EQ(load.LoadProgress(), 0.0f);
  EXPECT_FLOAT_EQ(load.DecompressProgress(), 0.0f);
  EXPECT_EQ(RMS::versionState, EVersionState::Normal);
}

TEST_F(RmsWebLoadTest, TwoPacksReportProgressAndUnpackAsTheirBodiesArrive) {
  // Random data hardly compresses, so the pack stays close to 3 MiB and shows as "3.0".
  const auto dataA = testing_support::RandomBytes(3 * kMiB - 4096, 1);
  const auto dataB = testing_support::RandomBytes(3 * kMiB - 4096, 2);
  const auto packA = ServePack("packA", "entryA", dataA);
  const auto packB = ServePack("packB", "entryB", dataB);
  // Equal sizes are needed for the progress check further down: one pack of two has to be exactly
  // half.
  ASSERT_EQ(packA.size(), packB.size());
  Gate gateB;
  RouteBytes("/BasePackage/Android/packA.zfp", packA);
  // Holding back the second answer keeps the downloader in the state with one pack done and one
  // pending, so both phases of the first pack can be observed.
  RouteBytes("/BasePackage/Android/packB.zfp", packB, &gateB);

  RMSWebLoad& load = RMSWebLoad::Inst();
  load.WebRequestLoad(ELoadFromType::BaseData, "fileA", "packA", Record());
  load.WebRequestLoad(ELoadFromType::BaseData, "fileB", "packB", Record());
  load.AddLoadSize(static_cast<int64_t>(packA.size()));
  load.AddLoadSize(static_cast<int64_t>(packB.size()));
  EXPECT_EQ(load.AllLoadSzie(), "6.0");
  EXPECT_EQ(RMSWebLoad::mLoadCount.load(), 2);

  // This figure counts finished bodies that are ready to unpack, not bytes, so 1 means that the
  // first pack has arrived whole.
  ASSERT_TRUE(PollUntil([&] { return load.AllDecompressSize() == 1.0f; }));
  // About 3 of 6 MiB have arrived, which gives 0.5. The unpacking has its own progress, still at 0
  // of 1.
  EXPECT_FLOAT_EQ(load.LoadProgress(), 0.5f);
  EXPECT_EQ(load.LoadingSize(), "3.0");
  EXPECT_FLOAT_EQ(load.DecompressProgress(), 0.0f);
  EXPECT_EQ(RMSWebLoad::mLoadCount.load(), 1);

  ASSERT_TRUE(PollUntil([&] { return load.DecompressingSize() == 1.0f; }));
  // Unpack progress is measured against the bodies that have arrived, so 1 of 1 gives 1.0 although
  // the second pack is still missing. It is no sign that the work is over.
  EXPECT_FLOAT_EQ(load.DecompressProgress(), 1.0f);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].type, ELoadFromType::BaseData);
  EXPECT_EQ(outcomes[0].fileName, "fileA");
  EXPECT_TRUE(outcomes[0].downloaded && outcomes[0].unpacked);
  EXPECT_EQ(FileBytes(Persistent("entryA.vorta3d")), dataA);
  // The downloaded pack is deleted once its entries are on disk.
  EXPECT_FALSE(fs::exists(Persistent("packA.zfp")));
  EXPECT_FALSE(load.IsEnd());  // the second is still on its way

  gateB.Open();
  ASSERT_TRUE(PollToEnd());
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[1].fileName, "fileB");
  EXPECT_EQ(FileBytes(Persistent("entryB.vorta3d")), dataB);
  EXPECT_EQ(PersistentFiles(), (std::vector<std::string>{"entryA.vorta3d", "entryB.vorta3d"}));
  EXPECT_EQ(load.AllLoadSzie(), "0.0");  // the final empty poll cleared the counters
  EXPECT_EQ(RMS::versionState, EVersionState::Normal);
  for (const char* line :
       {"Add Loading : packA", "Add Loading : packB", "End Load : fileA", "End Load : fileB",
        "DeCompress End : packA", "DeCompress End : packB"}) {
    EXPECT_EQ(capture.Count(line), 1u) << line;
  }
}

TEST_F(RmsWebLoadTest, CompleteBodiesUnpackOneAtATimeInQueueOrder) {
  std::vector<std::vector<uint8_t>> data;
  for (int i = 0; i < 3; ++i) {
    // The later packs are smaller, so they would finish first if order were by size.
    data.push_back(testing_support::MixedData((3 - i) * 700 * 1024, 10 + i));
    ServePack("p" + std::to_string(i), "e" + std::to_string(i), data.back());
  }
  ServeSite();
  RMSWebLoad& load = RMSWebLoad::Inst();
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because it changes with the loop. The rest is captured by
    // reference, which holds because the test polls to the end before it returns.
    load.WebRequestLoad(
        ELoadFromType::BaseData, "f" + std::to_string(i), "p" + std::to_string(i),
        [&, i](ELoadFromType, const std::string& file, bool, bool) {
          order.push_back(file);
          // The next pack has not started unpacking yet.
          for (int j = i + 1; j < 3; ++j) {
            EXPECT_FALSE(fs::exists(Persistent("e" + std::to_string(j) + ".vorta3d")));
          }
        });
  }
  // This wait does not poll, so the three bodies are complete before unpacking can be reported.
  // The order seen afterwards then comes from the queue and not from which download finished
  // first.
  ASSERT_TRUE(HttpServer::WaitFor([&] { return load.AllDecompressSize() == 3.0f; }, 60));
  ASSERT_TRUE(PollToEnd());
  EXPECT_EQ(order, (std::vector<std::string>{"f0", "f1", "f2"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(FileBytes(Persistent("e" + std::to_string(i) + ".vorta3d")), data[i]);
  }
}

TEST_F(RmsWebLoadTest, ABundleIsDownloadedUnderPackNameAndEndsAtItsBundleName) {
  const auto bundle = testing_support::MixedData(200 * 1024, 3);
  // Bundles come from a different folder than packs and with the bundle extension, although they
  // are first stored locally as .zfp.
  RouteBytes("/ResourcesAndroid/ui_main.vorta3d", bundle);
  RMSWebLoad& load = RMSWebLoad::Inst();
  load.WebRequestLoad(ELoadFromType::Assets, "ui", "ui_main", Record());
  ASSERT_TRUE(HttpServer::WaitFor([&] { return load.AllDecompressSize() == 1.0f; }, 60));
  // Nothing has been polled so far, so the raw download can still be seen under its temporary pack
  // name.
  EXPECT_EQ(FileBytes(Persistent("ui_main.zfp")), bundle);
  ASSERT_TRUE(PollToEnd());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].type, ELoadFromType::Assets);
  // The bytes are the same as those served: a bundle is not unpacked but just ends up under its
  // final name.
  EXPECT_EQ(FileBytes(Persistent("ui_main.vorta3d")), bundle);
  EXPECT_EQ(PersistentFiles(), std::vector<std::string>{"ui_main.vorta3d"});
}

TEST_F(RmsWebLoadTest, OneFailureAmongThreeStopsAllAndLeavesNoDownloads) {
  const auto good = ServePack("good", "g", testing_support::MixedData(64 * 1024, 4));
  ServeSite();
  // The route sends 5000 bytes and then holds the connection, which leaves this download part-way
  // for as long as the test needs it.
  server.Stall("/BasePackage/Android/slow.zfp", std::string(5000, 's'));
  RMSWebLoad& load = RMSWebLoad::Inst();
  load.WebRequestLoad(ELoadFromType::BaseData, "good", "good", Record());
  load.WebRequestLoad(ELoadFromType::BaseData, "slow", "slow", Record());
  load.WebRequestLoad(ELoadFromType::BaseData, "gone", "gone", Record());  // 404
  // VersionStates and versionState are two separate fields. This one gets a value different from
  // the expected error, so a write to the wrong field would be noticed.
  RMS::VersionStates = EVersionState::NetworkError;

  // Without polling: the first is complete on disk, the second part-way, the third failed.
  ASSERT_TRUE(testing_support::RunFramesUntil(stepper, [&] {
    // The conditions together pin down the mixed state: one request failed, one body complete, one
    // connection stalled with its 5000 bytes counted. Polling earlier would end the run before
    // that state is reached.
    return load.IsLoadError() && load.AllDecompressSize() == 1.0f && server.Stalled() == 1 &&
           RMSWebLoad::mLoadingSize.load() >= static_cast<int64_t>(good.size() + 5000);
  }));
  EXPECT_TRUE(fs::exists(Persistent("good.zfp")));
  EXPECT_EQ(PersistentFiles().size(), 2u);  // and the partial one under a temporary name

  // True means that there is nothing left to wait for, not that it worked. Callers have to read
  // versionState to tell the two apart.
  EXPECT_TRUE(load.IsEnd());
  EXPECT_EQ(RMS::versionState, EVersionState::LoadDataError);
  EXPECT_EQ(RMS::VersionStates, EVersionState::NetworkError);  // not accumulated
  EXPECT_EQ(capture.Count(testing_support::LogCapture::LogLevel::Error, "gone.zfp"), 1u);
  EXPECT_TRUE(RMSWebLoad::mRequestList.empty());
  // Dropped transfers wind down on their own after the poll, so the files can be checked only once
  // none is in flight and a few frames have run.
  ASSERT_TRUE(HttpServer::WaitFor([] { return vorta::WebRequest::TransfersInFlight() == 0; }));
  stepper.Frames(2);
  EXPECT_TRUE(PersistentFiles().empty());
  // The first pack had arrived in full, yet its callback is not called either: one failure
  // discards the finished downloads too.
  EXPECT_TRUE(outcomes.empty());
  EXPECT_TRUE(load.IsEnd());  // later polls take the empty list
  EXPECT_TRUE(outcomes.empty());
}

TEST_F(RmsWebLoadTest, ADroppedRequestLetsGoOfItsCallbackOnTheMainThread) {
  // Records the thread that destroys the callback holding it.
  class Probe {
   public:
    Probe(std::mutex* lock, std::optional<std::thread::id>* where) : lock_(lock), where_(where) {}
    ~Probe() {
      std::lock_guard guard(*lock_);
      *where_ = std::this_thread::get_id();
    }

   private:
    std::mutex* lock_;
    std::optional<std::thread::id>* where_;
  };
  // Declared ahead of the request because the probe writes to both when it is destroyed, which
  // happens some time after the request is dropped.
  std::mutex lock;
  std::optional<std::thread::id> where;
  server.Stall("/BasePackage/Android/slow.zfp", std::string(5000, 's'));
  {
    // The inner scope ends the test's own share of the probe, so the callback is its last owner
    // and dropping the callback destroys it.
    auto probe = std::make_shared<Probe>(&lock, &where);
    RMSWebLoad::Inst().WebRequestLoad(ELoadFromType::BaseData, "slow", "slow",
                                      [probe](ELoadFromType, const std::string&, bool, bool) {});
  }
  // Waiting for exactly 5000 bytes makes sure that the transfer is running when it is dropped, not
  // still queued or already finished.
  ASSERT_TRUE(testing_support::RunFramesUntil(
      stepper, [&] { return server.Stalled() == 1 && RMSWebLoad::mLoadingSize.load() == 5000; }));
  RMSWebLoad::Inst().ClearAll();
  ASSERT_TRUE(HttpServer::WaitFor([] { return vorta::WebRequest::TransfersInFlight() == 0; }));
  // The frames give the main thread the chance to let go of the callback after the transfer has
  // ended.
  stepper.Frames(2);
  std::lock_guard guard(lock);
  ASSERT_TRUE(where.has_value());
  EXPECT_EQ(*where, std::this_thread::get_id());
  EXPECT_TRUE(PersistentFiles().empty());
}

TEST_F(RmsWebLoadTest, UnpackFailuresFailTheDownloader) {
  // A pack whose head cannot describe a table, and one whose entry would leave the folder
  // (written by hand: the pack writer refuses such names).
  std::vector<uint8_t> hostile;
  const std::string name = "../escape";
  const auto put32 = [&](int32_t v) {
    // Numbers are written with the low byte first, so 27 becomes 27, 0, 0, 0.
    for (int i = 0; i < 4; ++i) hostile.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The sum is the offset at which the data begins: 8 bytes for the two leading numbers, 2 for the
  // name length, 9 for the name and 8 for the two sizes make 27.
  put32(8 + 2 + static_cast<int32_t>(name.size()) + 8);
  put32(1);
  // The name length takes two bytes, low byte first. The name is shorter than 256 characters, so
  // the second byte is zero.
  hostile.push_back(static_cast<uint8_t>(name.size()));
  hostile.push_back(0);
  hostile.insert(hostile.end(), name.begin(), name.end());
  // Both sizes are 4, matching the four data bytes appended below. The table is consistent in
  // itself, which leaves the entry name as the reason for the refusal.
  put32(4);
  put32(4);
  hostile.insert(hostile.end(), {1, 2, 3, 4});
  const std::vector<uint8_t> badHead = {8, 0, 0, 0, 0, 0, 0, 0};

  for (const auto& [pack, text] :
       {std::pair{badHead, "Wrong format"}, std::pair{hostile, "escape"}}) {
    SCOPED_TRACE(text);
    // The error from the previous pack would otherwise still be set, and the checks below would
    // pass without the second pack being looked at.
    RMSWebLoad::ResetStatics();
    RMS::ResetVersionState();
    capture.Clear();
    RouteBytes("/PatchData/Android/bad.zfp", pack);
    RMSWebLoad::Inst().WebRequestLoad(ELoadFromType::PatchData, "bad", "bad", Record());
    ASSERT_TRUE(PollToEnd());
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(RMSWebLoad::Inst().IsLoadError());
    EXPECT_EQ(RMS::versionState, EVersionState::LoadDataError);
    EXPECT_GE(capture.Count(testing_support::LogCapture::LogLevel::Error, text), 1u);
    EXPECT_TRUE(PersistentFiles().empty());
    // Seen from the persistent folder, "../escape" would land here, one level up. The temporary
    // name is checked as well, in case a write began before the name was refused.
    EXPECT_FALSE(fs::exists(dir / "escape.vorta3d"));
    EXPECT_FALSE(fs::exists(dir / "escape.vorta3d.tmp"));
  }
}

TEST_F(RmsWebLoadTest, HttpsRequestsGoAsHttp10WithTheCertificateChecked) {
  testing_support::TestCertificates certs;
  HttpServer secure(&certs);
  // The route handler runs on a server thread while the test reads the list on its own, so both
  // take this lock.
  std::mutex lock;
  std::vector<std::string> versions;
  const auto bundle = testing_support::MixedData(4096, 5);
  secure.Route("/ResourcesAndroid/s.vorta3d",
               [&](const httplib::Request& req, httplib::Response& res) {
                 std::lock_guard guard(lock);
                 versions.push_back(req.version);
                 res.set_content(std::string(bundle.begin(), bundle.end()), "text/plain");
               });
  // Replaces the plain HTTP root from SetUp, so the requests below go to the TLS server.
  RMSGlobal::SetContentRoot(secure.Url("/"));

  // Without the test CA the server is not trusted.
  RMSWebLoad::Inst().WebRequestLoad(ELoadFromType::Assets, "s", "s", Record());
  ASSERT_TRUE(PollToEnd());
  EXPECT_EQ(RMS::versionState, EVersionState::LoadDataError);
  EXPECT_GE(capture.Count("SSL"), 1u);

  // The first attempt leaves the downloader in its error state, so it has to be reset before a
  // second request can count as a success.
  RMSWebLoad::ResetStatics();
  RMS::ResetVersionState();
  vorta::WebRequest::SetExtraCaFile(certs.CaFile());
  RMSWebLoad::Inst().WebRequestLoad(ELoadFromType::Assets, "s", "s", Record());
  ASSERT_TRUE(PollToEnd());
  EXPECT_EQ(RMS::versionState, EVersionState::Normal);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(FileBytes(Persistent("s.vorta3d")), bundle);
  std::lock_guard guard(lock);
  // There is one version although two requests were made: the first failed while the connection
  // was being secured, before the handler could run.
  EXPECT_EQ(versions, std::vector<std::string>{"HTTP/1.0"});
}

}  // namespace
