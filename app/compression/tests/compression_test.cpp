/*
 * Exercises the compression manager and its units from outside, through byte, stream, file,
 * frame-task and thread-safe forms. Most tests make deterministic sample data, push it through one
 * form and compare the result with another form, with a system tool, with zlib or LZ4 directly, or
 * with hand-written bytes. Calls such as Compress and Decompress on the manager make the unit of
 * the given kind current, while the thread-safe forms leave it alone, and several tests depend on
 * that difference. The manager is a singleton, so the fixture destroys it around each test, and
 * files live in a temporary folder owned by the fixture.
 */
#include <gtest/gtest.h>
#include <lz4.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/compression/compress_manager.h"
#include "app/compression/lz4_chunk_stream.h"
#include "app/schedulers/coroutine_mgr.h"
#include "app/tests/support/test_support.h"
#include "app/threads/single_thread_worker.h"
#include "app/threads/thread_application.h"
#include "engine/io/files.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/mixed_data.h"
#include "testing/temp_dir.h"

namespace {

using app_test::DebugSwitch;
using artifact::compression::kLz4ChunkSize;
using testing_support::MixedData;
using testing_support::RandomBytes;
using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path) {
  // A file that can't be read comes back as empty bytes, so a test that must tell a missing file
  // from an empty one checks std::filesystem::exists as well.
  return vorta::io::ReadAllBytes(path.generic_string()).value_or(Bytes{});
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  // A fatal assertion returns only from this helper, not from the calling test, which goes on and
  // then usually fails on the missing content.
  ASSERT_TRUE(vorta::io::WriteAllBytes(path.generic_string(), bytes));
}

// Names of the files in a folder (to see that nothing temporary is left behind).
std::vector<std::string> Listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted before tests compare them
  // with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a frame task to its end; the number of steps that yielded.
int RunToEnd(vorta::Enumerator task) {
  int steps = 0;
  while (task.MoveNext()) ++steps;
  // The last MoveNext, which returns false, isn't counted: a task that yields twice and then ends
  // gives 2. An exception thrown by a step passes through to the caller.
  return steps;
}

// Destroying the manager before a test as well as after it means no current unit is inherited, so
// a test can rely on the state a new manager starts in. The temporary folder is a member, and
// gtest builds a new fixture object per test, so file names can be reused between tests.
class Compression : public ::testing::Test {
 protected:
  void SetUp() override { CompressManager::DestroyInst(); }
  void TearDown() override { CompressManager::DestroyInst(); }
  CompressManager& Manager() { return CompressManager::Inst(); }
  TempDir dir_;
  std::string Path(const std::string& name) const { return (dir_ / name).generic_string(); }
};

struct KindCase {
  eCompress kind;
  const char* name;
};
// eCompress::None is left out because it selects no unit; the test for the state after shutdown
// covers it. The names only label failures through SCOPED_TRACE.
const KindCase kKinds[] = {{eCompress::LZ4, "LZ4"},     {eCompress::GZip, "GZip"},
                           {eCompress::LZMA, "LZMA"},   {eCompress::Deflate, "Deflate"},
                           {eCompress::BZip2, "BZip2"}, {eCompress::Dont, "Dont"}};

// ---- round trips ----

// Over two LZ4 chunks and two work buffers, so every loop turns more than once.
const Bytes& Sample() {
  // Built once on first use and shared by reference, since many loops compare against it. The
  // 1,348,576 bytes make one full LZ4 chunk plus 300,000 bytes, or one full work buffer of
  // 1,000,000 plus 348,576.
  static const Bytes data = MixedData(kLz4ChunkSize + 300000, 7);
  return data;
}

TEST_F(Compression, BytesAndStreamFormsRoundTripForEveryKind) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.name);
    // This call also makes the unit of this kind current, which is why GetCompressBase further
    // down returns the right unit for the stream forms.
    auto packed = Manager().Compress(Sample(), c.kind);
    ASSERT_TRUE(packed.has_value());
    // The Dont kind passes data through unchanged, so its output can't be smaller than the input.
    if (c.kind != eCompress::Dont) {
      EXPECT_LT(packed->size(), Sample().size());
    }
    EXPECT_EQ(Manager().Decompress(*packed, c.kind), Sample());

    // Streams, written and read in uneven pieces.
    auto* unit = Manager().GetCompressBase();
    auto target = std::make_unique<vorta::MemoryStream>();
    // The writer takes ownership of the memory stream, so this raw pointer is valid only while the
    // writer lives. The result is read through it after Close but before the writer goes out of
    // scope.
    auto* target_view = target.get();
    auto writer = unit->CompressStream(std::move(target));
    for (size_t at = 0; at < Sample().size();) {
      // The leading 1 keeps a piece from being empty, so the loop always advances. Sizes start at
      // 1, 2, 4, 8 and double until the offset passes 70001, after which they vary: at offset
      // 131,071 the piece is 61,071 bytes. Pieces therefore straddle chunk and buffer boundaries.
      const size_t n = std::min<size_t>(Sample().size() - at, 1 + at % 70001);
      writer->Write(Sample().data() + at, n);
      at += n;
    }
    writer->Close();
    EXPECT_EQ(target_view->ToArray(), *packed) << "stream and byte forms agree";
    auto reader = unit->DecompressStream(std::make_unique<vorta::MemoryStream>(*packed));
    Bytes back;
    uint8_t piece[777];
    // A read may return less than the 777 bytes asked for; only 0 means the end of the data.
    for (size_t n; (n = reader->Read(piece, sizeof piece)) > 0;) {
      back.insert(back.end(), piece, piece + n);
    }
    reader->Close();
    EXPECT_EQ(back, Sample());

    // Empty input round-trips too.
    auto empty = Manager().Compress(Bytes{}, c.kind);
    // Having a value and being empty are different things: LZ4 and Dont turn empty input into a
    // successful result of zero bytes, while a missing value means failure.
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(Manager().Decompress(*empty, c.kind), Bytes{});
  }
}

TEST_F(Compression, FileAndFrameTaskFormsRoundTripForEveryKind) {
  WriteFile(dir_ / "plain", Sample());
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Manager().Compress(Path("plain"), Path("a.z"), c.kind));
    ASSERT_TRUE(Manager().Compress(Sample(), Path("b.z"), c.kind));
    const Bytes packed = ReadFile(dir_ / "a.z");
    // Compressing from a file and from memory must give identical bytes, so the decoding forms
    // below can use either as their source.
    EXPECT_EQ(ReadFile(dir_ / "b.z"), packed);

    // This form reports failure by throwing, so there is no result to assert; an exception would
    // fail the test by itself.
    Manager().DecompressWithoutCoroutine(Path("a.z"), Path("out1"), c.kind);
    EXPECT_EQ(ReadFile(dir_ / "out1"), Sample());
    ASSERT_TRUE(Manager().DecompressCheck(packed, Path("out2"), c.kind));
    EXPECT_EQ(ReadFile(dir_ / "out2"), Sample());

    // One work buffer (1,000,000 bytes) a frame: the sample takes two yielding steps.
    EXPECT_EQ(RunToEnd(Manager().Decompress(Path("a.z"), Path("out3"), c.kind)), 2);
    EXPECT_EQ(ReadFile(dir_ / "out3"), Sample());
    EXPECT_EQ(RunToEnd(Manager().Decompress(packed, Path("out4"), c.kind)), 2);
    EXPECT_EQ(ReadFile(dir_ / "out4"), Sample());
  }
}

TEST_F(Compression, FrameTasksRunOnTheSchedulerOneWorkBufferAFrame) {
  testing_support::FrameStepper stepper;
  stepper.Start();
  using Kind = CoroutineMgr::CrNotifyKind;
  const Bytes data = MixedData(2500000, 13);  // two and a half work buffers
  const Bytes packed = *Manager().Compress(data, eCompress::GZip);
  WriteFile(dir_ / "in.gz", packed);
  // The callback below writes to this local by reference, so it has to outlive both tasks started
  // in this test.
  Kind ended = Kind::nkNone;
  auto notify = [&ended](CoroutineMgr::CoroutineEx, Kind kind) { ended = kind; };

  // The first step runs inside the start call; each later frame moves one more buffer.
  CoroutineMgr::StartCoroutineEx(Manager().Decompress(Path("in.gz"), Path("out"), eCompress::GZip),
                                 notify);
  // Together with the step made by the start call these are three steps, moving 1,000,000,
  // 1,000,000 and 500,000 bytes. All the data has been written by then, but the task hasn't yet
  // met the end of its source.
  stepper.Frames(2);
  EXPECT_EQ(ended, Kind::nkNone);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out")) << "the target appears only when complete";
  // The fourth step reads no more data, puts the finished file in place and reports the result.
  stepper.Frames(1);
  EXPECT_EQ(ended, Kind::nkOk);
  EXPECT_EQ(ReadFile(dir_ / "out"), data);

  // A corrupt source ends the task with an error at the step that meets it.
  Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  testing_support::LogCapture log;
  CoroutineMgr::StartCoroutineEx(Manager().Decompress(cut, Path("out2"), eCompress::GZip), notify);
  stepper.Frames(3);
  // The variable still held nkOk from the first task, so nkError can only have come from the
  // second one.
  EXPECT_EQ(ended, Kind::nkError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out2"));
}

TEST_F(Compression, ThreadSafeFormsUseTheCallersBufferAndReturnTheFinishedLength) {
  WriteFile(dir_ / "plain", Sample());
  // A buffer of 4,096 bytes forces hundreds of turns of the copy loop on the sample, and the
  // output must still match the other forms byte for byte.
  Bytes small(4096);  // far below the work buffer
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.name);
    const int64_t length = Manager().CompressThreadSafe(Path("plain"), Path("t.z"), small, c.kind);
    // The length includes the trailer that finishing the format writes.
    EXPECT_EQ(length, static_cast<int64_t>(std::filesystem::file_size(dir_ / "t.z")));
    // The right side is an optional, so this comparison also fails when Compress returns no value.
    EXPECT_EQ(ReadFile(dir_ / "t.z"), Manager().Compress(Sample(), c.kind));

    Manager().DecompressThreadSafe(Path("t.z"), Path("t.out"), small, c.kind);
    EXPECT_EQ(ReadFile(dir_ / "t.out"), Sample());
    EXPECT_EQ(Manager().DecompressThreadSafe(ReadFile(dir_ / "t.z"), small, c.kind), Sample());
  }
  Bytes none;
  EXPECT_EQ(Manager().CompressThreadSafe(Path("plain"), Path("t.z"), none, eCompress::GZip), -1)
      << "an empty buffer cannot move data";
  // The thread-safe compressor reports a missing input as -1 rather than by throwing, unlike the
  // decompressing file form, which throws.
  EXPECT_EQ(Manager().CompressThreadSafe(Path("missing"), Path("t.z"), small, eCompress::GZip), -1);
}

// ---- formats, proven against the system's own tools ----

bool HaveTool(const char* tool) {
  // The shell's own lookup returns 0 when the tool is found on the path; its output is discarded.
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(Compression, OutputsDecodeWithTheSystemToolsAndTheirOutputsDecodeWithTheUnits) {
  struct Tool {
    eCompress kind;
    const char* tool;
  };
  // Only kinds with a standard container are listed. Raw deflate has no header for a tool to
  // recognise, and the LZ4 unit writes its own chunk format.
  const Tool tools[] = {
      {eCompress::GZip, "gzip"}, {eCompress::BZip2, "bzip2"}, {eCompress::LZMA, "lzip"}};
  const Bytes data = MixedData(300000, 3);
  WriteFile(dir_ / "plain", data);
  for (const auto& t : tools) {
    SCOPED_TRACE(t.tool);
    if (!HaveTool(t.tool)) {
      // A missing tool counts as a failure instead of a silent skip, but a non-fatal one, so the
      // remaining tools are still tried.
      ADD_FAILURE() << t.tool << " is not installed (scripts/install-deps installs it)";
      continue;
    }
    ASSERT_TRUE(Manager().Compress(Path("plain"), Path("ours"), t.kind));
    // The data goes in through standard input, so the tool can't object to the file name; gzip -d
    // refuses a named file without a known suffix. The single quotes keep a path with spaces in
    // one piece.
    const std::string decode =
        std::string(t.tool) + " -d -c < '" + Path("ours") + "' > '" + Path("ours.out") + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    EXPECT_EQ(ReadFile(dir_ / "ours.out"), data);

    const std::string encode =
        std::string(t.tool) + " -c < '" + Path("plain") + "' > '" + Path("theirs") + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
    EXPECT_EQ(Manager().Decompress(ReadFile(dir_ / "theirs"), t.kind), data);
  }
}

TEST_F(Compression, HeadersAndLevelsOfTheZlibAndLzipFormats) {
  const Bytes data = MixedData(200000, 5);
  auto gz = Manager().Compress(data, eCompress::GZip);
  // The size check must be fatal, because the lines after it index into the header.
  ASSERT_TRUE(gz && gz->size() > 10);
  EXPECT_EQ((*gz)[0], 0x1f);
  EXPECT_EQ((*gz)[1], 0x8b);
  EXPECT_EQ((*gz)[2], 8);  // deflate

  auto lz = Manager().Compress(data, eCompress::LZMA);
  ASSERT_TRUE(lz && lz->size() > 6);
  // The last of these six bytes is the dictionary size field, the same byte that the rejection
  // test overwrites at index 5.
  EXPECT_EQ(Bytes(lz->begin(), lz->begin() + 6), (Bytes{'L', 'Z', 'I', 'P', 1, 0x71}));

  auto bz = Manager().Compress(data, eCompress::BZip2);
  ASSERT_TRUE(bz && bz->size() > 4);
  EXPECT_EQ(Bytes(bz->begin(), bz->begin() + 4), (Bytes{'B', 'Z', 'h', '9'}));

  // Raw deflate at level 1 is exactly what zlib makes at level 1 with no wrapper.
  auto raw = Manager().Compress(data, eCompress::Deflate);
  ASSERT_TRUE(raw.has_value());
  z_stream z{};
  // Negative window bits ask zlib for raw deflate with no header or trailer, here with a 32 KiB
  // window. The zeroed z_stream leaves the allocators null, which selects zlib's defaults.
  ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can reach
  // Z_STREAM_END. The buffer is cut to total_out afterwards, before the comparison.
  Bytes expected(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = expected.data();
  z.avail_out = static_cast<uInt>(expected.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  expected.resize(z.total_out);
  deflateEnd(&z);
  EXPECT_EQ(*raw, expected);
}

TEST_F(Compression, ReadersRejectWhatIsNotTheirFormat) {
  const Bytes a = app_test::Bytes("first member");
  // Only these kinds need at least one member. For LZ4 and Dont, empty input is a valid empty
  // stream, so they don't belong in this loop.
  for (eCompress kind : {eCompress::GZip, eCompress::BZip2, eCompress::LZMA}) {
    SCOPED_TRACE(static_cast<int>(kind));
    testing_support::LogCapture log;
    EXPECT_FALSE(Manager().Decompress(app_test::Bytes("plain text, no header"), kind));
    EXPECT_FALSE(Manager().Decompress(Bytes{}, kind)) << "no member at all";
    Bytes cut = *Manager().Compress(MixedData(5000), kind);
    // Losing three bytes only shortens the closing fields, so this checks that a reader doesn't
    // report success merely because the data itself was complete.
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(Manager().Decompress(cut, kind)) << "trailer cut short";
  }
  // A lzip header claiming a 512 MiB dictionary is refused before anything allocates it, also
  // in a member after the first.
  Bytes huge = *Manager().Compress(a, eCompress::LZMA);
  // The low five bits of this header byte are the base-2 logarithm of the dictionary size: 0x1D is
  // 29, and 2 to the 29th is 536,870,912 bytes.
  huge[5] = 0x1D;
  Bytes second = *Manager().Compress(a, eCompress::LZMA);
  // The first member is valid and decodes, so the refusal has to come from the check made at the
  // second member's header, and the whole call must then give no result.
  second.insert(second.end(), huge.begin(), huge.end());
  testing_support::LogCapture log;
  EXPECT_FALSE(Manager().Decompress(huge, eCompress::LZMA));
  EXPECT_FALSE(Manager().Decompress(second, eCompress::LZMA));
}

// What each of the seven decompressing forms makes of `packed`: the output, or none when the
// form reported a failure (by its result or by raising). A failed file form leaves no file.
std::vector<std::pair<std::string, std::optional<Bytes>>> DecodeEveryWay(CompressManager& m,
                                                                         const TempDir& dir,
                                                                         const Bytes& packed,
                                                                         eCompress kind) {
  const auto path = [&](const char* name) { return (dir / name).generic_string(); };
  vorta::io::WriteAllBytes(path("packed"), packed);
  std::vector<std::pair<std::string, std::optional<Bytes>>> out;
  Bytes buffer(4096);
  const auto file_form = [&](const char* form, const std::function<void(std::string)>& run) {
    const std::string target = path(form);
    // The helper runs many times in the same folder with the same names. Without this removal,
    // output from an earlier call could be taken for the result of this one, and the check that a
    // failed form leaves no file would fail wrongly.
    std::filesystem::remove(target);
    std::optional<Bytes> result;
    try {
      run(target);
      result = ReadFile(target);
    } catch (const std::exception&) {
      // The result stays empty on this path, which is how the caller sees a failure. The check
      // also covers a failure that comes only after much of the output was written.
      EXPECT_FALSE(std::filesystem::exists(target)) << form;
    }
    out.emplace_back(form, std::move(result));
  };
  testing_support::LogCapture quiet;
  out.emplace_back("Decompress(bytes)", m.Decompress(packed, kind));
  out.emplace_back("DecompressThreadSafe(bytes)", m.DecompressThreadSafe(packed, buffer, kind));
  file_form("DecompressThreadSafe(file)",
            [&](std::string t) { m.DecompressThreadSafe(path("packed"), t, buffer, kind); });
  file_form("DecompressWithoutCoroutine",
            [&](std::string t) { m.DecompressWithoutCoroutine(path("packed"), t, kind); });
  file_form("DecompressCheck", [&](std::string t) {
    // DecompressCheck reports failure by returning false, so it is turned into an exception here
    // to go through the same handling as the throwing forms.
    if (!m.DecompressCheck(packed, t, kind)) throw vorta::IoError("false");
  });
  file_form("Decompress(file) task",
            [&](std::string t) { RunToEnd(m.Decompress(path("packed"), t, kind)); });
  file_form("Decompress(bytes) task",
            [&](std::string t) { RunToEnd(m.Decompress(packed, t, kind)); });
  return out;
}

// Concatenated members (streams) decode in full, as the system tools decode them; bytes after
// the last member that start no member fail every form.
TEST_F(Compression, ConcatenatedMembersDecodeInFullAndTrailingBytesFail) {
  struct Tool {
    eCompress kind;
    const char* tool;
    Bytes magic;
  };
  // The magic is the start of a member's header. It is used below to build trailers that look like
  // the beginning of another member but stop too early.
  const Tool tools[] = {{eCompress::GZip, "gzip", {0x1f, 0x8b}},
                        {eCompress::BZip2, "bzip2", {'B', 'Z', 'h'}},
                        {eCompress::LZMA, "lzip", {'L', 'Z', 'I', 'P'}}};
  // The first member is longer than the readers' input buffer; the second is empty.
  const std::vector<Bytes> parts = {RandomBytes(100000, 1), {}, MixedData(120, 2)};
  Bytes whole;
  for (size_t i = 0; i < parts.size(); ++i) {
    WriteFile(dir_ / ("part" + std::to_string(i)), parts[i]);
    whole.insert(whole.end(), parts[i].begin(), parts[i].end());
  }
  for (const auto& t : tools) {
    SCOPED_TRACE(t.tool);
    if (!HaveTool(t.tool)) {
      ADD_FAILURE() << t.tool << " is not installed (scripts/install-deps installs it)";
      continue;
    }
    std::string members;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string member = Path(std::string("m") + std::to_string(i));
      const std::string encode = std::string(t.tool) + " -c < '" +
                                 Path("part" + std::to_string(i)) + "' > '" + member + "'";
      ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
      members += " '" + member + "'";
    }
    const std::string joined_path = Path("joined");
    const std::string join = "cat" + members + " > '" + joined_path + "'";
    ASSERT_EQ(std::system(join.c_str()), 0) << join;
    const std::string decode =
        std::string(t.tool) + " -d -c < '" + joined_path + "' > '" + Path("tool.out") + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    // The tool's own reading of the joined file is checked first, so a mismatch in the loop below
    // points to the units and not to the test data.
    ASSERT_EQ(ReadFile(dir_ / "tool.out"), whole) << "the tool reads every member";

    const Bytes joined = ReadFile(joined_path);
    for (const auto& [form, result] : DecodeEveryWay(Manager(), dir_, joined, t.kind)) {
      EXPECT_EQ(result, whole) << form;
    }
    // A member the client writes itself, followed by the tool's: both are read.
    Bytes mixed = *Manager().Compress(parts[2], t.kind);
    // The order matters: the unit's own member comes first, so the reader has to cross from its
    // own output into members made by the tool, including the empty one.
    mixed.insert(mixed.end(), joined.begin(), joined.end());
    Bytes expected = parts[2];
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_EQ(Manager().Decompress(mixed, t.kind), expected);

    // This drops the last byte of the magic, leaving 1f for gzip, BZ for bzip2 and LZI for lzip.
    Bytes cut_magic = t.magic;
    cut_magic.pop_back();
    const std::vector<std::pair<const char*, Bytes>> trailers = {
        {"one byte", {'x'}},
        {"zero padding", Bytes(512, 0)},
        {"text", app_test::Bytes("trailing garbage after the data")},
        {"a cut magic", cut_magic},
        {"a magic and nothing more", t.magic},
    };
    for (const auto& [what, trailer] : trailers) {
      SCOPED_TRACE(what);
      // All the valid members come first, so each form has decoded everything useful before it
      // meets the bad bytes, and still has to report failure and leave no output.
      Bytes bad = joined;
      bad.insert(bad.end(), trailer.begin(), trailer.end());
      for (const auto& [form, result] : DecodeEveryWay(Manager(), dir_, bad, t.kind)) {
        EXPECT_EQ(result, std::nullopt) << form;
      }
    }
  }
}

// ---- the LZ4 chunk stream, byte for byte ----

Bytes Lz4(const Bytes& data) { return *CompressManager::Inst().Compress(data, eCompress::LZ4); }

TEST_F(Compression, Lz4ChunkLayout) {
  EXPECT_EQ(Lz4({}), Bytes{}) << "no chunk at all";
  EXPECT_EQ(Manager().Decompress(Bytes{}, eCompress::LZ4), Bytes{});
  EXPECT_EQ(Manager().Compress(Bytes{}, eCompress::Dont), Bytes{});

  // Incompressible: stored chunks, flags 2, no compressed length. 1,048,576 = 80 80 40.
  const Bytes noise = RandomBytes(kLz4ChunkSize + 1, 9);
  const Bytes one_chunk(noise.begin(), noise.end() - 1);
  // The size is 2 to the 20th: its two low groups of seven bits are zero and are written as 80 80,
  // and what remains is 64, written as 40.
  Bytes expected = {0x02, 0x80, 0x80, 0x40};
  expected.insert(expected.end(), one_chunk.begin(), one_chunk.end());
  // A buffer that is exactly full produces one chunk, with no empty chunk after it when the writer
  // closes.
  EXPECT_EQ(Lz4(one_chunk), expected);
  expected.insert(expected.end(), {0x02, 0x01, noise.back()});
  EXPECT_EQ(Lz4(noise), expected) << "one byte more is a second chunk of length 1";

  // Compressible: flags 3, both lengths, then a block that LZ4 itself decodes.
  const Bytes text = MixedData(5000, 2);
  const Bytes packed = Lz4(text);
  ASSERT_GT(packed.size(), 5u);
  EXPECT_EQ(packed[0], 0x03);
  // 5000 is 39 times 128 plus 8. The low group 8 gets the continuation bit and becomes 0x88, and
  // 39 is 0x27.
  EXPECT_EQ(packed[1], 0x88);  // 5000 = 0x88 0x27
  EXPECT_EQ(packed[2], 0x27);
  size_t at = 3;
  uint64_t block = 0;
  // Reads the compressed size the same way, low group first, until a byte without the top bit;
  // afterwards the position is at the first byte of the block.
  for (int shift = 0;; shift += 7) {
    block |= static_cast<uint64_t>(packed[at] & 0x7F) << shift;
    if ((packed[at++] & 0x80) == 0) break;
  }
  // Header and block together must account for the whole output, which proves there is one chunk
  // and nothing after it.
  ASSERT_EQ(at + block, packed.size());
  Bytes decoded(text.size());
  EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data() + at),
                                reinterpret_cast<char*>(decoded.data()), static_cast<int>(block),
                                static_cast<int>(decoded.size())),
            static_cast<int>(text.size()));
  EXPECT_EQ(decoded, text);

  // A flush emits what is buffered as a chunk of its own.
  auto target = std::make_unique<vorta::MemoryStream>();
  // The writer owns the stream from the next statement on; the pointer stays usable because the
  // writer is a local that outlives the final check.
  auto* view = target.get();
  artifact::compression::Lz4ChunkWriter writer(std::move(target));
  writer.Write(Bytes{1, 2, 3});
  writer.Flush();
  writer.Write(Bytes{4});
  writer.Close();
  EXPECT_EQ(view->ToArray(), (Bytes{0x02, 0x03, 1, 2, 3, 0x02, 0x01, 4}));
}

TEST_F(Compression, Lz4ReaderCutsAndCorruptChunks) {
  const Bytes noise = RandomBytes(kLz4ChunkSize + 10, 4);
  const Bytes two = Lz4(noise);  // a stored chunk of 1 MiB, then one of 10 bytes
  // The first chunk's header is four bytes, one for the flags and three for the size 1,048,576,
  // followed by the stored block.
  const size_t first_end = 4 + kLz4ChunkSize;
  EXPECT_EQ(Manager().Decompress(Bytes(two.begin(), two.begin() + first_end), eCompress::LZ4),
            Bytes(noise.begin(), noise.begin() + kLz4ChunkSize))
      << "a cut between chunks is a shorter, valid stream";

  const Bytes small = Lz4(MixedData(3000, 8));  // one compressed chunk
  struct Case {
    const char* what;
    Bytes stream;
  };
  // Some sizes sit just past a limit. The varint 81 80 80 20 is 67,108,865, one more than 64 MiB,
  // and 80 40 claims 8,192 bytes from a two-byte block, though LZ4 expands by about 255 to 1 at
  // most. Nine varint bytes carry 63 bits, so a tenth byte may only be 0 or 1, and 02 overflows 64
  // bits.
  std::vector<Case> cases = {
      {"cut inside a stored block", Bytes(two.begin(), two.begin() + first_end - 1)},
      {"cut inside the next chunk's header", Bytes(two.begin(), two.begin() + first_end + 1)},
      {"cut inside a compressed block", Bytes(small.begin(), small.end() - 1)},
      {"cut inside a varint", {0x03, 0x80}},
      {"compressed length above uncompressed", {0x03, 0x04, 0x05, 1, 2, 3, 4, 5}},
      {"pass bits on a compressed chunk", {0x07, 0x04, 0x02, 0x11, 0x41}},
      {"uncompressed length above 64 MiB", {0x03, 0x81, 0x80, 0x80, 0x20, 0x04, 1, 2, 3, 4}},
      {"more than LZ4 can expand", {0x03, 0x80, 0x40, 0x02, 0x11, 0x41}},
      {"varint over 10 bytes",
       {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"varint over 64 bits", {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}},
      // A stored chunk claiming 2^40 bytes with three present: fails without a 1 TiB buffer.
      {"stored chunk longer than the data", {0x02, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 1, 2, 3}},
      {"block that does not decode", {0x03, 0x08, 0x03, 0xF0, 0xFF, 0xFF}},
  };
  testing_support::LogCapture log;
  for (const auto& c : cases) {
    EXPECT_FALSE(Manager().Decompress(c.stream, eCompress::LZ4).has_value()) << c.what;
  }

  // A compressed chunk with any flag value of 4 or more is refused; 3 is the value written.
  const Bytes run(20, 'A');
  Bytes block(LZ4_compressBound(static_cast<int>(run.size())));
  // The buffer starts at LZ4's worst-case size and is cut to the length the encoder returns,
  // because the chunk header must carry the exact block size.
  block.resize(static_cast<size_t>(LZ4_compress_default(
      reinterpret_cast<const char*>(run.data()), reinterpret_cast<char*>(block.data()),
      static_cast<int>(run.size()), static_cast<int>(block.size()))));
  ASSERT_LT(block.size(), run.size());
  // All the values are odd, so the compressed bit is set in each. 5 and 7 carry a pass bit, while
  // 33, 35, 131 and 259 have bits above the pass mask of 28. 131 and 259 need two varint bytes, so
  // a reader that looked only at the first seven bits would take them for 3.
  for (uint64_t flags : {1, 3, 5, 7, 33, 35, 131, 259}) {
    Bytes chunk;
    artifact::compression::lz4_chunk::PutVarint(chunk, flags);
    artifact::compression::lz4_chunk::PutVarint(chunk, run.size());
    artifact::compression::lz4_chunk::PutVarint(chunk, block.size());
    chunk.insert(chunk.end(), block.begin(), block.end());
    if (flags < 4) {
      EXPECT_EQ(Manager().Decompress(chunk, eCompress::LZ4), run) << flags;
    } else {
      EXPECT_FALSE(Manager().Decompress(chunk, eCompress::LZ4).has_value()) << flags;
    }
  }

  // Empty chunks are skipped; bit 1 is not needed; a stored chunk without bit 1 reads too.
  const Bytes with_empty = {0x02, 0x00, 0x03, 0x00, 0x00, 0x02, 0x02, 0x41, 0x42};
  // The bytes are an empty stored chunk (02 00), an empty compressed chunk with both sizes zero
  // (03 00 00), and a stored chunk of two bytes holding AB.
  EXPECT_EQ(Manager().Decompress(with_empty, eCompress::LZ4), app_test::Bytes("AB"));
  EXPECT_EQ(Manager().Decompress(Bytes{0x04, 0x01, 0x5A}, eCompress::LZ4), app_test::Bytes("Z"))
      << "pass bits matter only on compressed chunks";
}

// ---- failures: logging and no half-written files ----

TEST_F(Compression, CorruptBytesLogTwoLinesWhileDecompressCheckLogsNothing) {
  DebugSwitch debug(true);
  // The chunk promises 8 bytes from a 3-byte block. The block's first byte announces at least 15
  // literals and the two FF bytes extend that to 525 or more, but the block ends there, so LZ4
  // can't decode it.
  const Bytes corrupt = {0x03, 0x08, 0x03, 0xF0, 0xFF, 0xFF};
  {
    testing_support::LogCapture log;
    EXPECT_FALSE(Manager().Decompress(corrupt, eCompress::LZ4).has_value());
    const auto entries = log.Entries();
    // Has to be fatal, since the two entries are indexed right after it.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, vorta::LogLevel::Error);
    EXPECT_NE(entries[0].message.find("corrupt"), std::string::npos) << entries[0].message;
    EXPECT_EQ(entries[1].level, vorta::LogLevel::Error);
    EXPECT_FALSE(entries[1].message.empty()) << "the stack trace";
  }
  {
    testing_support::LogCapture log;
    EXPECT_FALSE(Manager().DecompressCheck(corrupt, Path("out"), eCompress::LZ4));
    EXPECT_TRUE(log.Entries().empty());
  }
  EXPECT_TRUE(Listing(dir_).empty()) << "no output and no temporary file left";
}

TEST_F(Compression, FailedOutputsLeaveTheOldTargetAndNoTemporaryFile) {
  const Bytes old_content = app_test::Bytes("the old, good file");
  WriteFile(dir_ / "target", old_content);
  // The forms below are given a source that starts well and then breaks off, so they can fail
  // after output has begun; the missing source covers failure before that.
  Bytes cut = *Manager().Compress(MixedData(400000), eCompress::GZip);
  cut.resize(cut.size() / 2);
  WriteFile(dir_ / "cut.gz", cut);

  EXPECT_FALSE(Manager().DecompressCheck(cut, Path("target"), eCompress::GZip));
  EXPECT_THROW(
      Manager().DecompressWithoutCoroutine(Path("cut.gz"), Path("target"), eCompress::GZip),
      vorta::IoError);
  Bytes buffer(1000);
  EXPECT_THROW(
      Manager().DecompressThreadSafe(Path("cut.gz"), Path("target"), buffer, eCompress::GZip),
      vorta::IoError);
  EXPECT_FALSE(Manager().Compress(Path("missing"), Path("target"), eCompress::GZip));
  EXPECT_THROW(RunToEnd(Manager().Decompress(Path("cut.gz"), Path("target"), eCompress::GZip)),
               vorta::IoError);
  EXPECT_THROW(RunToEnd(Manager().Decompress(Path("missing"), Path("target"), eCompress::GZip)),
               vorta::IoError);

  // A task dropped after its first step removes its partial output.
  {
    auto task = Manager().Decompress(*Manager().Compress(MixedData(2500000), eCompress::GZip),
                                     Path("target"), eCompress::GZip);
    // The task must be suspended partway for this case to mean anything. Leaving the block then
    // destroys it, and its cleanup has to remove the partial file without touching the target.
    ASSERT_TRUE(task.MoveNext());
  }
  EXPECT_EQ(ReadFile(dir_ / "target"), old_content);
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"cut.gz", "target"}));
}

TEST_F(Compression, OutputNamedLikeTheInputPlusTmpAndInPlaceCompression) {
  const Bytes data = MixedData(100000, 6);
  // The source has the name that simply adding .tmp to the output name would give. If the unit
  // used that as its temporary file, it would overwrite the data it was still reading.
  WriteFile(dir_ / "x.vorta3d.tmp", *Manager().Compress(data, eCompress::LZ4));
  Manager().DecompressWithoutCoroutine(Path("x.vorta3d.tmp"), Path("x.vorta3d"), eCompress::LZ4);
  EXPECT_EQ(ReadFile(dir_ / "x.vorta3d"), data);
  EXPECT_EQ(
      RunToEnd(Manager().Decompress(Path("x.vorta3d.tmp"), Path("x.vorta3d"), eCompress::LZ4)), 1);
  EXPECT_EQ(ReadFile(dir_ / "x.vorta3d"), data);

  // The output may be the input: it is replaced only once complete.
  ASSERT_TRUE(Manager().Compress(Path("x.vorta3d"), Path("x.vorta3d"), eCompress::BZip2));
  EXPECT_EQ(Manager().Decompress(ReadFile(dir_ / "x.vorta3d"), eCompress::BZip2), data);
  // The source named .tmp must survive, and no other temporary file may be left over from the
  // three calls.
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"x.vorta3d", "x.vorta3d.tmp"}));
}

// ---- the manager ----

TEST_F(Compression, KindsSelectUnitsAndSwitchingIsStable) {
  auto& m = Manager();
  EXPECT_EQ(CompressManager::Default, eCompress::Dont);
  // This holds only on a newly built manager, which the fixture's SetUp guarantees.
  EXPECT_EQ(m.GetCompressBase(), m.GetUnit<DontCompress>()) << "Init ends on Dont";
  EXPECT_FALSE(m.CheckCompressBase());

  CompressBase* lz4 = m.GetUnit<LZ4Compress>();
  for (int kind : {0, 1, 7, 42, -1}) {
    // Going back to Dont on each turn matters: otherwise LZ4 would still be current from the turn
    // before, and a switch that did nothing would pass.
    m.CompressSwitch(eCompress::Dont);
    m.CompressSwitch(static_cast<eCompress>(kind));
    EXPECT_EQ(m.GetCompressBase(), lz4) << kind;
  }
  const Bytes data = MixedData(5000);
  EXPECT_EQ(m.Compress(data, static_cast<eCompress>(9)), m.Compress(data, eCompress::LZ4));

  const Bytes packed = Lz4(data);
  m.CompressSwitch(eCompress::GZip);
  CompressBase* gzip = m.GetCompressBase();
  EXPECT_EQ(gzip, m.GetUnit<GZipCompress>());
  m.CompressSwitch(eCompress::GZip);
  EXPECT_EQ(m.GetCompressBase(), gzip) << "switching twice keeps the unit";
  // No pack has been read, so the unit has no entry table and its progress is 0 rather than a
  // division by zero.
  EXPECT_EQ(m.GetDecompressProgress(), 0.0f);

  // Thread-safe forms leave the current unit alone.
  Bytes buffer(4096);
  EXPECT_EQ(m.DecompressThreadSafe(packed, buffer, eCompress::LZ4), data);
  EXPECT_EQ(m.GetCompressBase(), gzip);
}

TEST_F(Compression, UnitsTakeTheirPackFolderFromTheThreadSnapshot) {
  using Kestrune::Utilities::ThreadApplication;
  const std::string was = ThreadApplication::persistentDataPath();
  ThreadApplication::SetPersistentDataPath("/data/app/files");
  LZ4Compress unit;
  // The global path is put back before the checks, so a failed one can't leak it into other tests.
  // It also shows that the unit took its folder at construction and doesn't follow later changes.
  ThreadApplication::SetPersistentDataPath(was);
  EXPECT_EQ(unit.SavePath, "/data/app/files/");
  EXPECT_EQ(unit.mBuffer.size(), 1000000u);
  // The pack reader treats a head buffer smaller than its fixed size as a sign that the unit has
  // been disposed.
  EXPECT_EQ(unit.mHeadInfoBuffer.size(), 4096u);
  unit.Dispose();
  EXPECT_FALSE(unit.Compress(Bytes{1, 2, 3}).has_value()) << "a disposed unit is unusable";
}

TEST_F(Compression, AfterShutdownTheForgottenUnitsAreMissing) {
  auto& m = Manager();
  // Shuts the units down but leaves the manager object alive, so the reference stays valid and the
  // calls below meet a manager without units.
  m.OnDestoryInst();
  // True means that there is no current unit; the test of the kinds expects false from the same
  // call on a new manager.
  EXPECT_TRUE(m.CheckCompressBase());
  Bytes buffer(4096);
  WriteFile(dir_ / "plain", MixedData(100));
  EXPECT_EQ(m.CompressThreadSafe(Path("plain"), Path("out"), buffer, eCompress::LZ4), -1);
  EXPECT_FALSE(m.DecompressThreadSafe(Bytes{}, buffer, eCompress::GZip).has_value());
  EXPECT_FALSE(m.Compress(Path("plain"), Path("out"), eCompress::None));
  auto task = m.Decompress(Path("plain"), Path("out"), eCompress::None);
  EXPECT_FALSE(task.MoveNext()) << "NoAction ends at once";
  EXPECT_TRUE(task.Current().IsNothing());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
}

TEST_F(Compression, WorkerThreadAndMainThreadCompressAtOnce) {
  auto& m = Manager();
  const Bytes lz4_data = MixedData(3 * kLz4ChunkSize, 11);
  const Bytes gzip_data = MixedData(200000, 12);
  // Both packed inputs are made before the worker starts, and the worker then only reads them, so
  // they need no lock.
  const Bytes lz4_packed = Lz4(lz4_data);
  const Bytes gzip_packed = *m.Compress(gzip_data, eCompress::GZip);
  WriteFile(dir_ / "w.lz4", lz4_packed);

  std::atomic<bool> worker_ok{true};
  std::atomic<bool> worker_done{false};
  Kestrune::Common::SingleThreadWorker worker;
  worker.StartTask([&] {
    // The manager's other forms work through the shared current unit, so the worker keeps to the
    // thread-safe ones.
    Bytes buffer(64 * 1024);  // the worker's own buffer
    for (int i = 0; i < 4; ++i) {
      if (m.DecompressThreadSafe(lz4_packed, buffer, eCompress::LZ4) != lz4_data) {
        worker_ok = false;
      }
      // The braces build a two-character string from w and a digit, giving w0 to w3, so each round
      // writes its own files.
      const std::string out = Path(std::string{'w', static_cast<char>('0' + i)});
      m.DecompressThreadSafe(Path("w.lz4"), out, buffer, eCompress::LZ4);
      if (ReadFile(out) != lz4_data) worker_ok = false;
      // Recompressing the round's output must give the same length as the original packed data,
      // because the encoder's output depends only on its input.
      if (m.CompressThreadSafe(out, out + ".z", buffer, eCompress::LZ4) !=
          static_cast<int64_t>(lz4_packed.size())) {
        worker_ok = false;
      }
    }
    // Set as the last action of the task; the main loop waits for this flag, so it has to be
    // reached whatever the results were.
    worker_done = true;
  });
  // Runs at least 20 rounds and keeps going until the worker has finished, so the main thread is
  // busy for the whole of the worker's run.
  for (int i = 0; i < 20 || !worker_done; ++i) {
    EXPECT_EQ(m.Decompress(gzip_packed, eCompress::GZip), gzip_data);
    EXPECT_TRUE(m.Compress(gzip_data, eCompress::Deflate).has_value());
  }
  // The task holds references to locals of this test, so the worker is stopped before its result
  // is judged and before those locals go away.
  worker.Stop();
  EXPECT_TRUE(worker_ok);
  // The main thread's last call used Deflate. If the worker's LZ4 calls had switched the current
  // unit, it could be a different one here.
  EXPECT_EQ(m.GetCompressBase(), m.GetUnit<DeflateCompress>());
}

}  // namespace
