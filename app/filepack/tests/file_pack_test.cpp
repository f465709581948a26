/*
 * Runs packs from the writer, or built by hand, through the buffered read at once, the buffered
 * frame task and the streaming reader, and compares the files they leave with the sources.
 * Well-formed packs come mostly from GeneratePack; RawPack writes its fields unchecked, so it can
 * also build packs the writer would refuse. The fixture points the process-wide persistent data
 * path at an `out` folder in a temporary directory, where the frame task leaves its files. One
 * LZ4Compress unit serves a whole test, so the tests also show that it is reusable after success,
 * failure and a dropped task.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/compression/compress_base.h"
#include "app/compression/compress_manager.h"
#include "app/filepack/low_memory_unpack.h"
#include "app/filepack/zfile_pack.h"
#include "app/tests/support/test_support.h"
#include "app/threads/thread_application.h"
#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/files.h"
#include "testing/log_capture.h"
#include "testing/mixed_data.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using artifact::filepack::OutputFileName;
using artifact::filepack::ZPackError;
using Extensions::LowMemoryUnpack;
using Kestrune::Utilities::ThreadApplication;
using Bytes = std::vector<uint8_t>;

using Runner = testing_support::RoutineRunner;
using testing_support::MixedData;

// Passes on the count from RunRoutine, which StreamingCopiesHalfMebibyteSteps compares with the
// number of copy steps.
int RunToEnd(vorta::Enumerator routine) { return testing_support::RunRoutine(std::move(routine)); }

// An unreadable or absent file gives the same result as an empty one, so a test that expects empty
// contents must also check that the file exists, for instance through Names.
Bytes FileBytes(const std::string& path) { return vorta::io::ReadAllBytes(path).value_or(Bytes{}); }

// File names in a folder (not recursive), sorted.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& path : vorta::io::ListFiles(folder.generic_string(), "*", false)) {
    out.push_back(std::filesystem::path(path).filename().string());
  }
  return out;
}

// A table entry exactly as it is to be written: the sizes may be negative or disagree with the
// data, and no check is made on the name.
class RawEntry {
 public:
  RawEntry(std::string n, int32_t c, int32_t r) : name(std::move(n)), cmpSize(c), rawSize(r) {}
  std::string name;
  int32_t cmpSize;
  int32_t rawSize;
};

// A pack built field by field; infosSize and fileNum are computed unless given.
Bytes RawPack(const std::vector<RawEntry>& entries, const Bytes& data,
              std::optional<int32_t> infosSize = std::nullopt,
              std::optional<int32_t> fileNum = std::nullopt) {
  int32_t size = 8;
  // The 10 bytes are the 2-byte name length and two 4-byte sizes, so a single entry "a" gives 8 +
  // 11 = 19.
  for (const auto& e : entries) size += static_cast<int32_t>(e.name.size()) + 10;
  vorta::MemoryStream out;
  vorta::BinaryWriter w(out);
  // A given infosSize replaces only this field. The table keeps its real length, which is how a
  // case makes the two disagree.
  w.WriteInt32(infosSize.value_or(size));
  w.WriteInt32(fileNum.value_or(static_cast<int32_t>(entries.size())));
  for (const auto& e : entries) {
    w.WriteUInt16(static_cast<uint16_t>(e.name.size()));
    w.WriteBytes({reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size()});
    w.WriteInt32(e.cmpSize);
    w.WriteInt32(e.rawSize);
  }
  w.WriteBytes(data);
  return out.TakeBytes();
}

// A decompress routine that copies the file as it is.
vorta::Enumerator CopyFile(std::string source, std::string target) {
  // Throwing makes a failed copy end the unpack task too. The routine has no yield of its own, so
  // it does not blur the count of copy steps.
  if (!vorta::io::CopyFile(source, target)) throw vorta::IoError("copy failed");
  co_return;
}

// The data path is a static setting that outlives the test, so the old value is saved before the
// constructor body changes it and is put back by the destructor.
class FilePackTest : public ::testing::Test {
 protected:
  FilePackTest() : old_folder_(ThreadApplication::persistentDataPath()) {
    std::filesystem::create_directories(out());
    ThreadApplication::SetPersistentDataPath(out().generic_string());
  }
  ~FilePackTest() override { ThreadApplication::SetPersistentDataPath(old_folder_); }

  std::filesystem::path out() const { return dir_ / "out"; }
  // The trailing slash matters, because the tests build output paths by plain concatenation, as in
  // prefix() + "a.vorta3d".
  std::string prefix() const { return out().generic_string() + "/"; }

  std::string PackPath() const { return (dir_ / "pack.zfp").generic_string(); }
  std::string WritePack(const Bytes& pack) const {
    EXPECT_TRUE(vorta::io::WriteAllBytes(PackPath(), pack));
    return PackPath();
  }
  // Packs the sources into PackPath() and returns that path.
  std::string Generate(std::vector<ZSourceData>& sources) const {
    ZlibFilesPack::GeneratePack(PackPath(), sources);
    return PackPath();
  }

  // Removing the whole folder also drops leftover temporary files. It is created again at once so
  // that the next reader and Names find it there.
  void ClearOut() const {
    std::filesystem::remove_all(out());
    std::filesystem::create_directories(out());
  }

  // Reads the pack file at `path` with each reader in turn into out(), checking and clearing
  // the folder after each.
  void ReadWithEveryReader(const std::string& path, const std::function<void()>& check) {
    const Bytes pack = FileBytes(path);
    {
      SCOPED_TRACE("buffered, at once");
      unit_.DataReadAndDeCompressTest(pack, prefix());
      check();
    }
    ClearOut();
    {
      SCOPED_TRACE("buffered, frame task");
      // This form takes no folder argument, so the check holds only because the fixture has set
      // the persistent data path to out().
      RunToEnd(unit_.DataReadAndDeCompress(pack));
      check();
    }
    ClearOut();
    {
      SCOPED_TRACE("streaming");
      Stream(path);
      check();
    }
    ClearOut();
  }

  // Streams the pack file at `path` into out() with the LZ4 unit's file-to-file task.
  int Stream(const std::string& path, LowMemoryUnpack::ProgressStatus progress = {}) {
    auto file = vorta::FileStream::OpenRead(path);
    vorta::BinaryReader reader(*file);
    // The folder goes in without its trailing slash, which makes Unpack append it. The file and
    // reader are locals, which is enough because RunToEnd finishes the task before they go out of
    // scope.
    return RunToEnd(LowMemoryUnpack::Unpack(
        out().generic_string(), reader,
        [this](std::string from, std::string to) { return unit_.Decompress(from, to); },
        std::move(progress)));
  }

  // Declared first and therefore destroyed last, after the unit that may have worked in the
  // folder.
  testing_support::TempDir dir_;
  std::string old_folder_;
  LZ4Compress unit_;
};

TEST_F(FilePackTest, GeneratedPackReadsBackThroughEveryReader) {
  // The four sources cover the one name that gets ".txt", a name outside ASCII, a size one byte
  // above the 1,048,576-byte chunk, and an entry without data.
  std::vector<ZSourceData> sources;
  sources.emplace_back("ResourceList", app_test::Bytes("a.vorta3d\nb.vorta3d\n"));
  sources.emplace_back("角色_é", MixedData(3000, 1));
  sources.emplace_back("big", MixedData(1048577, 2));
  sources.emplace_back("empty", Bytes{});
  const std::string path = PackPath();
  const int64_t length = ZlibFilesPack::GeneratePack(path, sources);
  const Bytes pack = FileBytes(path);
  ASSERT_EQ(length, static_cast<int64_t>(pack.size()));
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"pack.zfp"});  // no temporary left

  // The order is by byte value: 'R' (0x52) comes before 'b' and 'e', and the UTF-8 lead byte 0xE8
  // of the last name comes after them all.
  const std::vector<std::string> expected = {"ResourceList.txt", "big.vorta3d", "empty.vorta3d",
                                             "角色_é.vorta3d"};
  ReadWithEveryReader(path, [&] {
    EXPECT_EQ(Names(out()), expected);
    for (const auto& s : sources) {
      EXPECT_EQ(FileBytes(prefix() + OutputFileName(s.name)), s.data) << s.name;
    }
  });
}

TEST_F(FilePackTest, HeadArrivingInPiecesIsCollected) {
  std::vector<ZSourceData> sources;
  sources.emplace_back("ResourceList", app_test::Bytes("list"));
  sources.emplace_back("b", MixedData(700, 10));
  const std::string path = Generate(sources);
  const Bytes pack = FileBytes(path);
  const int size = static_cast<int>(pack.size());
  // Here 8 + (12 + 10) + (1 + 10) = 41. The splits 3, 8, 40 and 41 thus end inside infosSize,
  // right after the head, one byte before the end of the table, and exactly at it.
  const int infosSize = ZlibFilesPack::readint(pack, 0);

  // A first piece that ends with the table has the table read and leaves the data waiting.
  for (const int split : {3, 8, infosSize - 1, infosSize}) {
    SCOPED_TRACE(split);
    // ReadInfoTest is given no folder, so the unit has to know it beforehand.
    unit_.SavePath = prefix();
    unit_.ReadInfoTest(pack, 0, split);
    EXPECT_EQ(unit_.mZFileInfoAy.has_value(), split == infosSize);
    EXPECT_TRUE(Names(out()).empty());
    // The data starts at infosSize, wherever the first piece ended.
    unit_.ReadInfoTest(pack, split, size - split);
    EXPECT_EQ(FileBytes(prefix() + "ResourceList.txt"), sources[0].data);
    EXPECT_EQ(FileBytes(prefix() + "b.vorta3d"), sources[1].data);
    EXPECT_EQ(unit_.GetDecompressProgress(), 1.0f);
    // Without this the next split would continue from the finished pack instead of starting a new
    // one. Progress is read first, while it still stands at 1.
    unit_.Clear();
    ClearOut();
  }
}

TEST_F(FilePackTest, ManagerReadsWithTheUnitOfTheKind) {
  std::vector<ZSourceData> sources;
  sources.emplace_back("a", MixedData(2000, 9));
  const std::string path = Generate(sources);
  const Bytes pack = FileBytes(path);

  // The manager is a shared instance, so it is dropped before the test, to start without units
  // from elsewhere, and again at the end.
  CompressManager::DestroyInst();
  auto& manager = CompressManager::Inst();
  RunToEnd(manager.DataReadAndDeCompress(pack, eCompress::LZ4));
  EXPECT_EQ(manager.GetCompressBase(), manager.GetUnit<LZ4Compress>());
  EXPECT_EQ(FileBytes(prefix() + "a.vorta3d"), sources[0].data);
  // With the first output gone, the last comparison can pass only if the second read wrote the
  // file again.
  std::filesystem::remove(prefix() + "a.vorta3d");
  // Passing None is still expected to decompress the pack, with the same output as the LZ4 kind.
  manager.DataReadAndDeCompressTest(pack, prefix(), eCompress::None);
  EXPECT_EQ(FileBytes(prefix() + "a.vorta3d"), sources[0].data);
  CompressManager::DestroyInst();
}

TEST_F(FilePackTest, TableCountsUtf8BytesAndSplitsLargeEntriesIntoChunks) {
  std::vector<ZSourceData> sources;
  sources.emplace_back("角色", Bytes{1, 2, 3});
  sources.emplace_back("big", MixedData(1048577, 3));
  const std::string path = Generate(sources);
  const Bytes pack = FileBytes(path);

  ZPackHeader head;
  const auto table = head.ReadInfos(pack, 0, static_cast<int64_t>(pack.size()));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 2u);
  // "角色" is 6 UTF-8 bytes (2 characters): the length field and the entry length count bytes.
  EXPECT_EQ(ZlibFilesPack::readword(pack, 8), 6);
  EXPECT_EQ((*table)[0].getsavedsize(), 16);
  // The head takes 8 bytes, the first entry 6 + 10 = 16 and "big" 3 + 10 = 13, 37 in all.
  EXPECT_EQ(head.infosSize, 8 + 16 + 13);
  EXPECT_EQ(head.fileNum, 2);

  const ZFileInfo& big = (*table)[1];
  EXPECT_EQ(big.rawSize, 1048577);
  EXPECT_EQ(big.cmpSize, static_cast<int32_t>(sources[1].cmpdata.size()));
  // Walk the chunk headers: 1,048,576 bytes, then 1.
  std::vector<uint64_t> chunkSizes;
  const Bytes& c = sources[1].cmpdata;
  size_t pos = 0;
  // Seven bits a byte, lowest group first, with the high bit set on every byte but the last: 80 80
  // 40 is 0x40 << 14 = 1,048,576. The bounds-checked at() turns a truncated number into an
  // exception.
  auto varint = [&] {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = c.at(pos++);
      v |= uint64_t{b & 0x7fu} << shift;
      if (!(b & 0x80)) return v;
    }
  };
  while (pos < c.size()) {
    const uint64_t flags = varint();
    const uint64_t raw = varint();
    // With bit 0 set, a further number gives the stored length; otherwise the chunk holds its raw
    // bytes. The right side is evaluated before `pos` is read for the addition, so the bytes
    // varint() consumes are counted as well.
    pos += (flags & 1) ? varint() : raw;
    chunkSizes.push_back(raw);
  }
  // Landing exactly on the end shows that the stream has no trailer after the last chunk.
  EXPECT_EQ(pos, c.size());
  EXPECT_EQ(chunkSizes, (std::vector<uint64_t>{1048576, 1}));
}

TEST_F(FilePackTest, EmptyPack) {
  std::vector<ZSourceData> none;
  const std::string path = PackPath();
  EXPECT_EQ(ZlibFilesPack::GeneratePack(path, none), 8);
  const Bytes pack = FileBytes(path);
  EXPECT_EQ(pack, app_test::Hex("0800000000000000"));

  // The readers differ on this pack: both buffered forms accept it and write nothing, while the
  // streaming one reports a wrong format because fileNum is 0.
  unit_.DataReadAndDeCompressTest(pack, prefix());
  RunToEnd(unit_.DataReadAndDeCompress(pack));
  EXPECT_EQ(unit_.GetDecompressProgress(), 0.0f);

  app_test::DebugSwitch debug(true);
  testing_support::LogCapture log;
  Stream(path);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Wrong format"), 1u);
  EXPECT_TRUE(Names(out()).empty());
}

TEST_F(FilePackTest, PackOfEmptyEntriesWritesEmptyFiles) {
  std::vector<ZSourceData> sources;
  sources.emplace_back("e", Bytes{});
  const std::string path = Generate(sources);
  // An empty source compresses to zero bytes, so the pack ends where the table does: 8 + (1 + 10)
  // = 19.
  ASSERT_EQ(vorta::io::FileLength(path), 8 + 11);  // head and table, no data at all
  ReadWithEveryReader(path, [&] {
    EXPECT_EQ(Names(out()), std::vector<std::string>{"e.vorta3d"});
    EXPECT_EQ(vorta::io::FileLength(prefix() + "e.vorta3d"), 0);
  });
}

// 19 names of 200 bytes and one of `last` bytes: a head and table of 8 + 19 * 210 + last + 10.
std::vector<ZSourceData> SourcesOfHeadSize(int last) {
  std::vector<ZSourceData> sources;
  for (int i = 0; i < 19; ++i) {
    std::string name(200, 'a');
    // The first letter runs from 'A' to 'S', which keeps the 19 names distinct; equal names would
    // overwrite each other's output and spoil the file count.
    name[0] = static_cast<char>('A' + i);
    sources.emplace_back(name, Bytes{static_cast<uint8_t>(i)});
  }
  sources.emplace_back(std::string(static_cast<size_t>(last), 'z'), Bytes{9, 9});
  return sources;
}

TEST_F(FilePackTest, HeadOfExactly4096BytesIsTheLargest) {
  // 8 + 19 * 210 + 88 + 10 = 4,096, so a last name of 89 bytes is the first that does not fit.
  auto fits = SourcesOfHeadSize(88);
  const std::string path = PackPath();
  ZlibFilesPack::GeneratePack(path, fits);
  const Bytes pack = FileBytes(path);
  EXPECT_EQ(ZlibFilesPack::readint(pack, 0), 4096);
  // The buffered reader's head buffer is exactly full when the table completes.
  unit_.DataReadAndDeCompressTest(pack, prefix());
  EXPECT_EQ(Names(out()).size(), 20u);
  ClearOut();
  Stream(path);
  EXPECT_EQ(Names(out()).size(), 20u);

  auto over = SourcesOfHeadSize(89);
  const std::string overPath = (dir_ / "over.zfp").generic_string();
  try {
    ZlibFilesPack::GeneratePack(overPath, over);
    FAIL() << "a 4,097-byte head was written";
  } catch (const ZPackError& e) {
    EXPECT_STREQ(e.what(), "ZlibFilesPack infos size not match");
  }
  // The length is checked before the output is opened, so not even an empty file appears.
  EXPECT_FALSE(vorta::io::FileExists(overPath));
}

TEST_F(FilePackTest, StreamingCopiesHalfMebibyteSteps) {
  for (const int size : {0, 1, 524288, 524289, 3 * 524288}) {
    SCOPED_TRACE(size);
    const Bytes data = MixedData(static_cast<size_t>(size), 4);
    // The entry is stored uncompressed and CopyFile hands it on unchanged, so the size under test
    // is exactly the number of bytes the reader has to copy.
    const std::string path = WritePack(RawPack({RawEntry("e", size, size)}, data));
    auto file = vorta::FileStream::OpenRead(path);
    vorta::BinaryReader reader(*file);
    const int frames = RunToEnd(LowMemoryUnpack::Unpack(prefix(), reader, CopyFile, nullptr));
    // One frame for each started step: 0, 1, 1, 2 and 3 frames for the five sizes. An empty entry
    // takes none but still gets its file.
    EXPECT_EQ(frames, (size + 524287) / 524288);
    EXPECT_EQ(FileBytes(prefix() + "e.vorta3d"), data);
    EXPECT_FALSE(vorta::io::FileExists(prefix() + "e.vorta3d.tmp"));
  }
}

TEST_F(FilePackTest, ProgressGoesFromZeroToOne) {
  std::vector<ZSourceData> sources;
  sources.emplace_back("a", MixedData(5000, 5));
  sources.emplace_back("b", MixedData(100, 6));
  sources.emplace_back("c", MixedData(20000, 7));
  const std::string path = Generate(sources);

  std::vector<float> seen;
  Stream(path, [&](float p) { seen.push_back(p); });
  const double a = static_cast<double>(sources[0].cmpdata.size());
  const double b = static_cast<double>(sources[1].cmpdata.size());
  const double c = static_cast<double>(sources[2].cmpdata.size());
  // The comparison is exact, so the shares are worked out in double and narrowed once at the end.
  // Progress goes by compressed bytes here, not by entries.
  EXPECT_EQ(seen, (std::vector<float>{0.0f, static_cast<float>(a / (a + b + c)),
                                      static_cast<float>((a + b) / (a + b + c)), 1.0f}));

  // Buffered: the share of entries done, watched frame by frame; cleared at the end.
  std::vector<float> buffered;
  const Bytes pack = FileBytes(path);
  Runner run(unit_.DataReadAndDeCompress(pack));
  while (run.Step()) buffered.push_back(unit_.GetDecompressProgress());
  EXPECT_EQ(buffered.front(), 0.0f);
  // With three entries, two done gives 2/3. The division is in float so that it equals the
  // reported value bit for bit.
  EXPECT_NE(std::find(buffered.begin(), buffered.end(), 2.0f / 3.0f), buffered.end());
  EXPECT_TRUE(std::is_sorted(buffered.begin(), buffered.end()));
  EXPECT_EQ(unit_.GetDecompressProgress(), 0.0f);

  // Empty entries only: progress still ends at 1.
  seen.clear();
  Stream(WritePack(RawPack({RawEntry("x", 0, 0), RawEntry("y", 0, 0)}, {})),
         [&](float p) { seen.push_back(p); });
  // No compressed bytes means a share of 0/0. The reader is expected to report 1 after each of the
  // two entries instead, following the 0 for the table.
  EXPECT_EQ(seen, (std::vector<float>{0.0f, 1.0f, 1.0f}));
}

// The buffered readers must raise ZPackError for every case; the flag concerns the streaming
// reader alone.
class MalformedCase {
 public:
  const char* what;
  Bytes pack;
  bool wrongFormat;  // the streaming reader logs "Wrong format" instead of raising
};

// Takes its argument by value, so the caller's bytes stay whole. `n` must not exceed the size, or
// zeros would be appended.
Bytes Cut(Bytes bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

std::vector<MalformedCase> MalformedCases() {
  const Bytes data = {1, 2, 3, 4};
  // Entry "a" alone ends at 19 and with "b" at 30. So a cut at 14 stops inside cmpSize, an
  // infosSize of 29 is one byte short, and 21 leaves two bytes over. The oversized case carries
  // 4,200 data bytes so that the limit refuses it and not a lack of input.
  std::vector<MalformedCase> cases = {
      {"no bytes", {}, true},
      {"cut inside the head", app_test::Hex("08000000000000"), true},
      {"cut inside the table", Cut(RawPack({RawEntry("a", 4, 4)}, data), 14), true},
      {"infosSize 4097", RawPack({RawEntry("a", 4, 4)}, Bytes(4200, 0), 4097), true},
      {"infosSize below 8", RawPack({}, data, 4), true},
      {"negative infosSize", RawPack({}, data, -8), true},
      {"negative fileNum", RawPack({}, data, std::nullopt, -1), true},
      {"huge fileNum", RawPack({RawEntry("a", 4, 4)}, data, std::nullopt, 0x7fffffff), true},
      {"negative cmpSize", RawPack({RawEntry("a", -1, 4)}, data), false},
      {"negative rawSize", RawPack({RawEntry("a", 4, -1)}, data), false},
      {"entry beyond infosSize", RawPack({RawEntry("a", 4, 4), RawEntry("b", 0, 0)}, data, 29),
       false},
      {"table ends before infosSize", RawPack({RawEntry("a", 4, 4)}, Bytes(24, 0), 21), false},
      {"entry beyond the data", RawPack({RawEntry("a", 400, 400)}, data), false},
      {"no data after the table", RawPack({RawEntry("a", 4, 4)}, {}), false},
  };
  for (const char* name : {"", ".", "..", "../evil", "sub/x", "/abs", "C:x", "a:b", "x\\y"}) {
    cases.push_back({name, RawPack({RawEntry(name, 4, 4)}, data), false});
  }
  // The explicit length keeps the text after the NUL, where a plain C string would end at "a".
  cases.push_back({"NUL", RawPack({RawEntry(std::string("a\0b", 3), 4, 4)}, data), false});
  return cases;
}

TEST_F(FilePackTest, MalformedPacksFailAndWriteNothingOutsideTheFolder) {
  app_test::DebugSwitch debug(true);
  for (const auto& c : MalformedCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(unit_.DataReadAndDeCompressTest(c.pack, prefix()), ZPackError);
    EXPECT_THROW(RunToEnd(unit_.DataReadAndDeCompress(c.pack)), ZPackError);

    const std::string path = WritePack(c.pack);
    // A new capture for each case keeps the count at one.
    testing_support::LogCapture log;
    if (c.wrongFormat) {
      Stream(path);
      EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Wrong format"), 1u);
    } else {
      // One base type covers both outcomes: a refused table raises ZPackError, while data that
      // ends too early raises EndOfStreamError.
      EXPECT_THROW(Stream(path), vorta::IoError);
    }
    // An entry such as "../evil" would land here, beside the pack, if its name were let through.
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"pack.zfp"});
    // Only the streaming reader's copy of an entry cut short may stay.
    for (const auto& name : Names(out())) EXPECT_EQ(name, "a.vorta3d.tmp");
    ClearOut();
  }
}

TEST_F(FilePackTest, FailureKeepsEarlierEntriesAndClearsTheUnit) {
  std::vector<ZSourceData> good;
  good.emplace_back("one", Bytes{1, 2, 3});
  good.front().compress();
  const Bytes& cmp = good.front().cmpdata;
  const int32_t n = static_cast<int32_t>(cmp.size());

  // The second entry is cut short: the first stays written.
  const Bytes cut = RawPack({RawEntry("one", n, 3), RawEntry("two", n, 3)}, cmp);
  EXPECT_THROW(unit_.DataReadAndDeCompressTest(cut, prefix()), ZPackError);
  EXPECT_EQ(Names(out()), std::vector<std::string>{"one.vorta3d"});

  // An entry that does not decompress names itself.
  const Bytes corrupt = RawPack({RawEntry("bad", 3, 3)}, Bytes{0x07, 0xff, 0xff});
  try {
    unit_.DataReadAndDeCompressTest(corrupt, prefix());
    FAIL() << "a corrupt entry was read";
  } catch (const ZPackError& e) {
    EXPECT_STREQ(e.what(), "Decompress Error : bad");
  }
  // The frame task must fail as well, but neither the exception type nor its text is fixed.
  EXPECT_ANY_THROW(RunToEnd(unit_.DataReadAndDeCompress(corrupt)));

  // The counters were cleared: the same unit reads a good pack afterwards.
  ClearOut();
  const Bytes pack = RawPack({RawEntry("one", n, 3)}, cmp);
  unit_.DataReadAndDeCompressTest(pack, prefix());
  EXPECT_EQ(FileBytes(prefix() + "one.vorta3d"), (Bytes{1, 2, 3}));
  EXPECT_EQ(unit_.mHeadInfoSize, 0);
  EXPECT_EQ(unit_.mDecompressCount, 0);
}

TEST_F(FilePackTest, UnitReadsOnePackAtATime) {
  std::vector<ZSourceData> sources;
  // Three buffers of data keep the task unfinished after its first step, which the refusals below
  // depend on.
  sources.emplace_back("a", MixedData(3 * CompressBase::BUFFER_SIZE, 8));
  const std::string path = Generate(sources);
  const Bytes pack = FileBytes(path);

  {
    Runner first(unit_.DataReadAndDeCompress(pack));
    ASSERT_TRUE(first.Step());
    EXPECT_THROW(unit_.DataReadAndDeCompressTest(pack, prefix()), ZPackError);
    EXPECT_THROW(RunToEnd(unit_.DataReadAndDeCompress(pack)), ZPackError);
    // The refused reads must leave the running one intact, so it is finished and its output
    // compared.
    first.Finish();
    EXPECT_EQ(FileBytes(prefix() + "a.vorta3d"), sources[0].data);
  }
  // A read dropped half way frees the unit too.
  {
    Runner dropped(unit_.DataReadAndDeCompress(pack));
    // The runner is destroyed at the closing brace with the task suspended, and that alone has to
    // release the unit.
    ASSERT_TRUE(dropped.Step());
  }
  unit_.DataReadAndDeCompressTest(pack, prefix());
  EXPECT_EQ(unit_.GetDecompressProgress(), 0.0f);
}

// The writer refuses what its readers would refuse, before it writes anything.
TEST_F(FilePackTest, GeneratePackRefusesNamesItsReadersRefuse) {
  // The old contents need not be a valid pack, as they are only compared byte for byte.
  const Bytes old_pack = app_test::Bytes("the old pack");
  WritePack(old_pack);
  for (const char* name : {"", ".", "..", "../x", "sub/x", "/abs", "C:x", "a:b", "x\\y"}) {
    SCOPED_TRACE(name);
    std::vector<ZSourceData> sources;
    // A good source goes first, so the refusal comes after the writer has already accepted an
    // entry.
    sources.emplace_back("fine", Bytes{1, 2});
    sources.emplace_back(name, Bytes{3});
    EXPECT_THROW(ZlibFilesPack::GeneratePack(PackPath(), sources), ZPackError);
    EXPECT_EQ(FileBytes(PackPath()), old_pack);
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"pack.zfp"}) << "no temporary file";
  }
  std::vector<ZSourceData> nul;
  nul.emplace_back(std::string("a\0b", 3), Bytes{1});
  EXPECT_THROW(ZlibFilesPack::GeneratePack(PackPath(), nul), ZPackError);
  EXPECT_EQ(FileBytes(PackPath()), old_pack);
}

}  // namespace
