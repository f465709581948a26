// Unpacking packages into the bundle folder: selection, copying, checks, refusals, the queue
// and the save requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/io/stream.h"
#include "patch/tests/unpack_fixture.h"

namespace patch_test {
namespace {

class UnpackModes : public UnpackTest,
                    public ::testing::WithParamInterface<std::pair<eCompress, bool>> {};

// Three entries: one kept by the choice, one wanted, one the new list no longer has.
TEST_P(UnpackModes, UnpacksOnlyTheWantedEntry) {
  const auto [mode, threads] = GetParam();
  kind = mode;
  const std::string keptOld = Content("a", 3000), wanted = Content("b2", 5000);
  Info a = Entry("a", keptOld, true);
  Info b = Entry("b", wanted);
  WriteBundle("b", "old b");
  auto pack = Pack("p0.pkg", {{"a", keptOld}, {"b", wanted}, {"x", Content("x", 100)}});
  RuntimePackageTools& t = Tools(threads);
  Choose();
  ASSERT_TRUE(UnpackAll({pack}));

  EXPECT_EQ(ReadBundle("b"), wanted);
  EXPECT_EQ(ReadBundle("a"), keptOld);
  EXPECT_FALSE(vorta::io::FileExists(BundlePath("x")));
  EXPECT_TRUE(Saved("b", b));
  EXPECT_FALSE(vorta::io::FileExists(PackPath("p0.pkg")));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(Logged(debug, "##Checked Bundle## a"));
  EXPECT_TRUE(Logged(debug, "##Removed Bundle## x.vorta3d"));
  EXPECT_EQ(errors, std::vector<std::string>{});
  EXPECT_EQ(messages, std::vector<eDownloadMessage>{});
  // The worker path makes no verify-half progress calls.
  std::vector<std::pair<std::string, float>> expected{{"p0.pkg", 0.0f}, {"p0.pkg", 2.0f / 6}};
  if (!threads || mode == eCompress::Dont) expected.emplace_back("p0.pkg", 5.0f / 6);
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(t.UnpackCoroutineCount(), 0);
  EXPECT_EQ(t.UnpackedPackageBytes(), pack->FileLength);
  if (threads && mode != eCompress::Dont) {
    EXPECT_TRUE(t.SlotHasWorker(0));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnpackModes,
                         ::testing::Values(std::make_pair(eCompress::Dont, false),
                                           std::make_pair(eCompress::GZip, false),
                                           std::make_pair(eCompress::LZ4, false)));
// Real worker threads: part of the thread-sanitizer pass.
INSTANTIATE_TEST_SUITE_P(Threads, UnpackModes,
                         ::testing::Values(std::make_pair(eCompress::GZip, true),
                                           std::make_pair(eCompress::LZ4, true)));

// A full buffer costs a frame only when more of the entry follows, and the hash runs across
// frames only above 1 MiB.
TEST_F(UnpackTest, BufferBoundaryWaitsAndHashes) {
  int md5 = 0, md5Async = 0;
  auto sync = Settings::GetFileMD5;
  Settings::GetFileMD5 = [&, sync](const std::string& p) {
    ++md5;
    return sync(p);
  };
  auto async = Settings::GetFileMD5Async;
  Settings::GetFileMD5Async = [&, async](const std::string& p,
                                         std::function<void(const std::string&)> done) {
    ++md5Async;
    return async(p, std::move(done));
  };
  for (const size_t size : {size_t{1048576}, size_t{1048577}}) {
    SCOPED_TRACE(size);
    const std::string name = "e" + std::to_string(size);
    const std::string content = Content(name, size);
    Info info = Entry(name, content);
    md5 = md5Async = 0;
    Pack(name + ".pkg", {{name, content}});
    auto file = vorta::FileStream::OpenRead(PackPath(name + ".pkg"));
    std::vector<RuntimePackageTools::DecompData> records(1);
    records[0].SetContent(std::nullopt, BundlePath(name), info, false);
    records[0].Position = file->Length() - static_cast<int64_t>(size);
    std::vector<uint8_t> buffer(RuntimePackageTools::UNPACK_BUFFER_SIZE);
    const int copyFrames = testing_support::RunRoutine(RuntimePackageTools::UnpackInternal(
        file.get(), buffer, file->Length(), 1, &records, {}, false));
    EXPECT_EQ(copyFrames, size == 1048576 ? 0 : 1);
    bool ok = false;
    testing_support::RunRoutine(RuntimePackageTools::NotDecompressInternal(
        1, &records,
        [&](bool good, int32_t, const RuntimePackageTools::DecompData&) { ok = good; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(md5, size == 1048576 ? 1 : 0);
    EXPECT_EQ(md5Async, size == 1048576 ? 0 : 1);
    EXPECT_EQ(ReadBundle(name), content);
  }
}

// A package that ends inside an entry: the copy ends, the check fails, the old file stays.
TEST_F(UnpackTest, ReadOfNothingEndsTheEntry) {
  const std::string content = Content("c", 4000);
  Info info = Entry("c", content);
  WriteBundle("c", "old c");
  vorta::MemoryStream cut;
  cut.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), 100));
  std::vector<RuntimePackageTools::DecompData> records(1);
  records[0].SetContent(std::nullopt, BundlePath("c"), info, false);
  std::vector<uint8_t> buffer(64);
  const int frames = testing_support::RunRoutine(
      RuntimePackageTools::UnpackInternal(&cut, buffer, 4000, 1, &records, {}, false));
  EXPECT_LT(frames, 4);
  bool ok = true;
  testing_support::RunRoutine(RuntimePackageTools::NotDecompressInternal(
      1, &records, [&](bool good, int32_t, const RuntimePackageTools::DecompData&) { ok = good; }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadBundle("c"), "old c");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(UnpackTest, BundleInTwoPackagesIsWrittenOnce) {
  const std::string content = Content("d", 2000);
  Info d = Entry("d", content);
  auto first = Pack("p1.pkg", {{"d", content}});
  auto second = Pack("p2.pkg", {{"d", content}});
  int hashes = 0;
  Tools();
  Choose();
  auto md5 = Settings::GetFileMD5;
  Settings::GetFileMD5 = [&, md5](const std::string& p) {
    ++hashes;
    return md5(p);
  };
  ASSERT_TRUE(UnpackAll({first, second}));
  EXPECT_EQ(hashes, 1);
  EXPECT_EQ(ReadBundle("d"), content);
  EXPECT_TRUE(Logged(debug, "##Checked Bundle## d"));
  EXPECT_FALSE(vorta::io::FileExists(PackPath("p1.pkg")));
  EXPECT_FALSE(vorta::io::FileExists(PackPath("p2.pkg")));
}

TEST_F(UnpackTest, StartUnpackFalseHoldsTheQueue) {
  const std::string content = Content("e", 1000);
  Entry("e", content);
  auto pack = Pack("p.pkg", {{"e", content}});
  RuntimePackageTools& t = Tools(false, false);
  Choose();
  t.BeginUnpackProcess(packs, folder);
  t.EnqueueUnpack(pack);
  stepper.Frames(5);
  EXPECT_EQ(t.PackageQueueCount(), 1u);
  EXPECT_EQ(t.WaitingUnpackCoroutineCount(), 1);
  EXPECT_TRUE(vorta::io::FileExists(PackPath("p.pkg")));
  EXPECT_TRUE(progress.empty());
  t.SetStartUnpack(true);
  stepper.Frames(1);
  EXPECT_EQ(t.PackageQueueCount(), 0u);
  ASSERT_TRUE(Drive([&] { return t.WaitingUnpackCoroutineCount() == 0; }));
  EXPECT_EQ(ReadBundle("e"), content);
  t.EndUnpackProcess();
  EXPECT_TRUE(Drive([&] { return t.QueueProcessClosed(); }));
}

// Refused packages report UnpackFailed, stay in the package folder, leave the old file and
// list entry, and still release everything so the process ends.
TEST_F(UnpackTest, RefusedPackagesEndTheTask) {
  enum Fault { kVersion, kCount, kCut, kHugeCount, kMd5 };
  for (const Fault fault : {kVersion, kCount, kCut, kHugeCount, kMd5}) {
    SCOPED_TRACE(fault);
    ResetLists();
    errors.clear();
    messages.clear();
    const std::string content = Content("f", 3000);
    Info f = Entry("f", content);
    WriteBundle("f", "old f");
    artifact::patch_tools::PackageWriter writer;
    if (fault == kVersion) writer.SetVersionText("PACKAGE_VERSION:2.0");
    auto pack = Pack("f.pkg", {{"f", fault == kMd5 ? Content("other", 3000) : content}}, writer);
    if (fault == kCount) pack->Bundles.push_back("g");
    if (fault == kCut) {
      auto bytes = *vorta::io::ReadAllBytes(PackPath("f.pkg"));
      bytes.resize(bytes.size() - 10);
      vorta::io::WriteAllBytes(PackPath("f.pkg"), bytes);
    }
    if (fault == kHugeCount) {
      auto bytes = *vorta::io::ReadAllBytes(PackPath("f.pkg"));
      const int32_t n = 5000;
      std::memcpy(bytes.data() + 72, &n, 4);
      vorta::io::WriteAllBytes(PackPath("f.pkg"), bytes);
      pack->Bundles.resize(5000, "f");
    }
    RuntimePackageTools& t = Tools();
    Choose();
    ASSERT_TRUE(UnpackAll({pack}));
    EXPECT_EQ(ReadBundle("f"), "old f");
    EXPECT_FALSE(Saved("f", f));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(t.UnpackCoroutineCount(), 0);
    EXPECT_EQ(t.RecordCapacity(0), 256u);
    if (fault == kMd5) {
      EXPECT_EQ(messages, std::vector<eDownloadMessage>{});
      EXPECT_FALSE(vorta::io::FileExists(PackPath("f.pkg")));
      continue;
    }
    EXPECT_EQ(messages, std::vector{eDownloadMessage::UnpackFailed});
    EXPECT_TRUE(vorta::io::FileExists(PackPath("f.pkg")));
    EXPECT_EQ(t.UnpackedPackageBytes(), 0);
    const std::string path = PackPath("f.pkg");
    if (fault == kVersion) {
      EXPECT_TRUE(
          Logged(errors, "Unpack " + path + " failed. (Wrong Package Format:PACKAGE_VERSION:2.0)"));
    } else if (fault == kCount) {
      EXPECT_TRUE(Logged(errors, "Unpack " + path + " failed. (Wrong Bundles Count)"));
    } else {
      EXPECT_FALSE(errors.empty());
    }
  }
}

// A task host that refuses to start an unpack task (its behaviour gone) drops it unstarted:
// its slot and counts are released all the same, and the next package unpacks.
TEST_F(UnpackTest, UnpackDroppedUnstartedReleasesItsSlot) {
  const std::string content = Content("h", 2000);
  Entry("h", content);
  auto first = Pack("h1.pkg", {{"h", content}});
  auto second = Pack("h2.pkg", {{"h", content}});
  RuntimePackageTools& t = Tools();
  Choose();
  const Settings::StartCoroutineFunc start = Settings::StartCoroutine;
  int starts = 0;
  Settings::StartCoroutine = [&, start](vorta::Enumerator task) {
    // The queue task, then the first unpack task, which is refused.
    if (++starts == 2) return vorta::FrameTask();
    return start(std::move(task));
  };
  t.BeginUnpackProcess(packs, folder);
  t.EnqueueUnpack(first);
  stepper.Frames(3);
  ASSERT_EQ(t.UnpackCoroutineCount(), 0);
  ASSERT_EQ(t.WaitingUnpackCoroutineCount(), 0);
  t.EnqueueUnpack(second);
  ASSERT_TRUE(Drive([&] { return t.WaitingUnpackCoroutineCount() == 0; }));
  EXPECT_EQ(ReadBundle("h"), content);
  EXPECT_EQ(t.UnpackCoroutineCount(), 0);
  t.EndUnpackProcess();
  EXPECT_TRUE(Drive([&] { return t.QueueProcessClosed(); }));
}

// The record array grows by doubling for a package of more than 256 entries.
TEST_F(UnpackTest, RecordsGrowForLargePackages) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 257; ++i) {
    const std::string name = "m" + std::to_string(i);
    entries.emplace_back(name, Content(name, 20));
    Entry(name, entries.back().second);
  }
  auto pack = Pack("m.pkg", entries);
  RuntimePackageTools& t = Tools();
  Choose();
  ASSERT_TRUE(UnpackAll({pack}));
  EXPECT_EQ(t.RecordCapacity(0), 512u);
  EXPECT_EQ(ReadBundle("m256"), entries.back().second);
  EXPECT_EQ(save->Dictionary().size(), 257u);
}

// Save requests once more than the threshold of package bytes was unpacked since the last;
// the list then holds only entries whose files passed their check.
TEST_F(UnpackTest, SaveRequestsTakeOnlyVerifiedEntries) {
  std::vector<std::shared_ptr<Package>> list;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "s" + std::to_string(i);
    const std::string content = Content(name, 4000);
    Entry(name, content);
    list.push_back(Pack(name + ".pkg", {{name, content}}));
  }
  // A fourth entry whose package holds other bytes: never saved.
  Info bad = Entry("s3", Content("s3", 4000));
  list.push_back(Pack("s3.pkg", {{"s3", Content("wrong", 4000)}}));
  RuntimePackageTools& t = Tools();
  Choose();
  t.SetSaveManifestSize(list[0]->FileLength + list[0]->FileLength / 2);
  std::vector<size_t> saves;
  t.OnSaveAssetList = [&] {
    for (const auto& [name, info] : save->Dictionary()) {
      const std::string path = BundlePath(name);
      EXPECT_EQ(Settings::GetFileMD5(path), info->MD5()) << name;
    }
    saves.push_back(save->Dictionary().size());
  };
  ASSERT_TRUE(UnpackAll(list));
  // After the second package (2 L > 1.5 L) and after the fourth (4 L - 2 L > 1.5 L).
  EXPECT_EQ(saves, (std::vector<size_t>{2, 3}));
  EXPECT_FALSE(Saved("s3", bad));
}

// Closing stops the slot workers before the compression units go, and releases every slot.
TEST_F(UnpackTest, UnpackThreadsCloseBeforeUnitsAreFreed) {
  kind = eCompress::GZip;
  std::vector<std::shared_ptr<Package>> list;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "big" + std::to_string(i);
    const std::string content = Content(name, 3 << 20);
    Entry(name, content);
    WriteBundle(name, "old");
    list.push_back(Pack(name + ".pkg", {{name, content}}));
  }
  RuntimePackageTools& t = Tools(true);
  Choose();
  t.BeginUnpackProcess(packs, folder);
  for (const auto& pack : list) t.EnqueueUnpack(pack);
  // Close while a worker decompresses (a temporary output exists), or at the latest once all
  // is done.
  ASSERT_TRUE(Drive([&] {
    const auto names = Leftovers();
    return t.WaitingUnpackCoroutineCount() == 0 ||
           std::any_of(names.begin(), names.end(),
                       [](const std::string& n) { return n.find(".~") != std::string::npos; });
  }));
  t.Close(true);
  CompressManager::DestroyInst();
  stepper.Frames(3);
  EXPECT_EQ(t.UnpackCoroutineCount(), 0);
  EXPECT_EQ(t.WaitingUnpackCoroutineCount(), 0);
  EXPECT_TRUE(t.QueueProcessClosed());
  for (int i = 0; i < 3; ++i) {
    const std::string name = "big" + std::to_string(i);
    const std::string now = ReadBundle(name);
    EXPECT_TRUE(now == "old" || now == Content(name, 3 << 20)) << name;
  }
}

// An entry that does not decompress, on the main thread and on a worker: logged, not
// recorded, the old file kept, no temporary file left, and the process ends.
TEST_F(UnpackTest, UnpackThreadsCorruptEntry) {
  for (const bool threads : {false, true}) {
    SCOPED_TRACE(threads);
    ResetLists();
    errors.clear();
    kind = eCompress::GZip;
    const std::string content = Content("z", 3000);
    Info z = Entry("z", content);
    WriteBundle("z", "old z");
    kind = eCompress::Dont;  // stored as it is: not a gzip stream
    auto pack = Pack("z.pkg", {{"z", content}});
    kind = eCompress::GZip;
    RuntimePackageTools& t = Tools(threads);
    Choose();
    ASSERT_TRUE(UnpackAll({pack}));
    EXPECT_EQ(ReadBundle("z"), "old z");
    EXPECT_FALSE(Saved("z", z));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(t.UnpackCoroutineCount(), 0);
  }
}

// The on-demand unpack: only the asked-for entries, no lists, the package kept, a failed
// check reported and its file removed.
TEST_F(UnpackTest, UnpackDefferedWritesOnlyRequestedEntries) {
  for (const eCompress mode : {eCompress::Dont, eCompress::LZ4}) {
    SCOPED_TRACE(static_cast<int>(mode));
    kind = mode;
    Settings::CompressFlag = mode;
    ResetLists();
    vorta::io::DeleteRecursive(folder);
    vorta::io::CreateDirectories(folder);
    const std::string q = Content("q", 2000), r = Content("r", 2000);
    Info qi = Entry("q", q);
    Info ri = Entry("r", Content("r-new", 2000));  // the package holds other bytes
    WriteBundle("r", "old r");                     // a failed check leaves no file of it
    Entry("s", Content("s", 10));
    auto pack = Pack("d.pkg", {{"q", q}, {"r", r}, {"s", Content("s", 10)}});
    std::vector<uint8_t> buffer(RuntimePackageTools::UNPACK_BUFFER_SIZE);
    std::vector<eDownloadMessage> reported;
    testing_support::RunRoutine(RuntimePackageTools::UnpackDeffered(
        *pack, PackPath("d.pkg"), folder, buffer, {qi, ri},
        [&](eDownloadMessage m) { reported.push_back(m); }, mode != eCompress::Dont));
    EXPECT_EQ(ReadBundle("q"), q);
    EXPECT_FALSE(vorta::io::FileExists(BundlePath("r")));
    EXPECT_FALSE(vorta::io::FileExists(BundlePath("s")));
    EXPECT_EQ(reported, std::vector{eDownloadMessage::CheckFileFailed});
    EXPECT_TRUE(vorta::io::FileExists(PackPath("d.pkg")));
    EXPECT_TRUE(save->Dictionary().empty());
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// A priority change from a worker's own action while the main thread stops it ends.
TEST(UnpackThreadsWorker, PriorityChangeDuringStop) {
  Kestrune::Common::SingleThreadWorker worker;
  std::atomic<bool> started{false};
  worker.StartTask([&] {
    started = true;
    for (int i = 0; i < 50; ++i) worker.SetThreadPriority(vorta::ThreadPriority::Normal);
  });
  while (!started) std::this_thread::yield();
  worker.Stop();
  SUCCEED();
}

}  // namespace
}  // namespace patch_test
