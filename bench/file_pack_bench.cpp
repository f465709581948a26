// Unpacking a 256 MiB file pack into single files: the streaming reader (with the LZ4 unit's
// file-to-file task, as the resource download uses it) and the buffered reader, each beside a
// plain loop that LZ4-decodes the same chunks with the library call and writes every entry with
// plain stdio writes, and once more with the durable commit the readers' outputs get (a
// temporary file, flushed to the disk, renamed over the entry). Prints reader / plain time
// ratios at the end of the run.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/compression/compress_base.h"
#include "app/filepack/low_memory_unpack.h"
#include "app/filepack/zfile_pack.h"
#include "bench/ratio_reporter.h"
#include "engine/io/binary_reader.h"
#include "engine/io/files.h"
#include "testing/mixed_data.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Also the byte count each benchmark reports per iteration, so throughput is measured in pack
// bytes, not in the unpacked output.
constexpr int64_t kPackSize = int64_t{256} << 20;
constexpr size_t kBlobRaw = size_t{8} << 20;
constexpr int kBlobs = 4;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// The pack on disk: entries cycle through a few distinct compressed blobs until the pack
// reaches kPackSize.
class Fixture {
 public:
  // Blobs are compressed and the table is laid out in memory first, because the file opens with
  // the table's size and entry count and both must be final before anything is written.
  // PlainUnpack relies on the resulting order: two ints, the table records, then the blobs back to
  // back in table order.
  Fixture() {
    std::vector<ZSourceData> blobs;
    for (int i = 0; i < kBlobs; ++i) {
      blobs.emplace_back("blob", testing_support::MixedData(kBlobRaw, 100 + i));
      blobs.back().compress();
    }
    std::vector<ZFileInfo> table;
    int64_t data = 0;
    // Starts at 8 for the two four-byte ints ahead of the table. Each record adds its saved size,
    // so the final value is the file offset of the first blob.
    int32_t infosSize = 8;
    // The size is tested before an entry is added, so the pack ends at or slightly above
    // kPackSize, by less than one record plus one blob.
    while (infosSize + data < kPackSize) {
      const auto& blob = blobs[table.size() % kBlobs];
      // Distinct names keep entries from overwriting each other's output. Index 5, for example,
      // becomes "e005" and takes blob 5 % 4 = 1.
      char name[16];
      std::snprintf(name, sizeof name, "e%03zu", table.size());
      table.emplace_back(name, static_cast<int32_t>(blob.cmpdata.size()),
                         static_cast<int32_t>(blob.data.size()));
      infosSize += table.back().getsavedsize();
      data += static_cast<int64_t>(blob.cmpdata.size());
    }
    // PlainUnpack reads the table from a buffer of MAX_INFO_SIZE bytes, so a longer table would be
    // cut off there.
    Require(infosSize <= ZlibFilesPack::MAX_INFO_SIZE, "table too large");
    pack_ = (dir_ / "bench.zfp").generic_string();
    auto file = vorta::FileStream::Open(pack_, vorta::FileMode::Create, vorta::FileAccess::Write);
    Require(file != nullptr, "cannot create the pack");
    ZlibFilesPack::writeint(*file, infosSize);
    ZlibFilesPack::writeint(*file, static_cast<int32_t>(table.size()));
    for (const auto& info : table) info.Save(*file);
    // Has to repeat the i % kBlobs choice made for the table, or an entry's recorded sizes would
    // describe another blob's bytes.
    for (size_t i = 0; i < table.size(); ++i) file->Write(blobs[i % kBlobs].cmpdata);
    file->Close();
    // fopen in PlainUnpack does not create missing folders, so the output folders are made here,
    // before any run.
    for (const char* sub : {"stream", "buffered", "plain"}) {
      std::filesystem::create_directories(dir_ / sub);
    }
    entries_ = table.size();
  }

  const std::string& Pack() const { return pack_; }
  std::string Out(const char* sub) const { return (dir_ / sub).generic_string(); }
  size_t Entries() const { return entries_; }

 private:
  testing_support::TempDir dir_;
  std::string pack_;
  size_t entries_ = 0;
};

// Built on the first call and shared by all four benchmarks. Each calls it ahead of its timing
// loop, so compressing and writing the pack is not measured.
const Fixture& Pack() {
  static const Fixture fixture;
  return fixture;
}

// Decodes a little-endian base-128 number: seven bits per byte, with the high bit set while more
// bytes follow. The bytes AC 02 give 0x2C + (2 << 7) = 300. pos ends just past the number, and
// at() throws if the input stops in the middle of one.
uint64_t Varint(const Bytes& b, size_t& pos) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = b.at(pos++);
    v |= uint64_t{byte & 0x7fu} << shift;
    if (!(byte & 0x80)) return v;
  }
}

// The plain loop: read the table, then per entry read its bytes, decode each chunk with
// LZ4_decompress_safe and fwrite it to the entry's file (durable: to a temporary file that is
// synced and renamed over it).
void PlainUnpack(const std::string& pack, const std::string& out, bool durable) {
  std::FILE* in = std::fopen(pack.c_str(), "rb");
  Require(in != nullptr, "open pack");
  Bytes head(ZlibFilesPack::MAX_INFO_SIZE);
  // fread returns less than asked when the pack is shorter than the buffer, so the buffer is cut
  // to the bytes really read.
  head.resize(std::fread(head.data(), 1, head.size(), in));
  ZPackHeader header;
  const auto table = header.ReadInfos(head, 0, static_cast<int64_t>(head.size()));
  Require(table.has_value(), "table");
  // The first read may have run past the table into blob data, so the position goes back to the
  // first blob. From there the entries are contiguous and need no further seeks.
  std::fseek(in, header.infosSize, SEEK_SET);
  Bytes packed;
  Bytes plain(size_t{1} << 20);
  for (const auto& info : *table) {
    // Shrinking keeps the capacity, so this allocates only for an entry larger than those before
    // it.
    packed.resize(static_cast<size_t>(info.cmpSize));
    Require(std::fread(packed.data(), 1, packed.size(), in) == packed.size(), "read entry");
    const std::string path = out + "/" + artifact::filepack::OutputFileName(info.name);
    // The temporary file sits in the same folder as the entry, which keeps the later rename within
    // one file system.
    const std::string temp = durable ? path + ".~part" : path;
    std::FILE* target = std::fopen(temp.c_str(), "wb");
    Require(target != nullptr, "create entry");
    // Each chunk is a flags varint, a raw size varint and, only when bit 0 of the flags is set, a
    // packed size varint, followed by the payload. Without that bit the payload is stored as it
    // is, so its length is the raw size.
    for (size_t pos = 0; pos < packed.size();) {
      const uint64_t flags = Varint(packed, pos);
      const uint64_t raw = Varint(packed, pos);
      if (flags & 1) {
        const uint64_t size = Varint(packed, pos);
        const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data() + pos),
                                          reinterpret_cast<char*>(plain.data()),
                                          static_cast<int>(size), static_cast<int>(raw));
        // The call returns the number of bytes decoded, or a negative value on bad input, so one
        // comparison catches both a failure and a short result.
        Require(n == static_cast<int>(raw), "decode");
        std::fwrite(plain.data(), 1, raw, target);
        pos += size;
      } else {
        std::fwrite(packed.data() + pos, 1, raw, target);
        pos += raw;
      }
    }
    // fflush must come first, since fsync only covers bytes that have left the stdio buffer. Both
    // must precede fclose, which closes the descriptor.
    if (durable) {
      Require(std::fflush(target) == 0 && ::fsync(::fileno(target)) == 0, "sync");
    }
    std::fclose(target);
    // Renaming last means the final name only ever points to a fully written file. It also
    // replaces the file an earlier iteration left there.
    if (durable) Require(std::rename(temp.c_str(), path.c_str()) == 0, "rename");
  }
  std::fclose(in);
}

void BM_StreamingReader(benchmark::State& state) {
  const auto& fixture = Pack();
  LZ4Compress unit;
  for (auto _ : state) {
    // Opened anew in each iteration, so every pass starts at the head of the pack and pays for the
    // open as PlainUnpack does.
    auto file = vorta::FileStream::OpenRead(fixture.Pack());
    vorta::BinaryReader reader(*file);
    testing_support::RunRoutine(Extensions::LowMemoryUnpack::Unpack(
        fixture.Out("stream"), reader,
        [&unit](std::string from, std::string to) { return unit.Decompress(from, to); }, {}));
  }
  state.SetBytesProcessed(state.iterations() * kPackSize);
}

void BM_BufferedReader(benchmark::State& state) {
  const auto& fixture = Pack();
  LZ4Compress unit;
  for (auto _ : state) {
    // Loading the whole pack stays inside the timed loop, because the other sides also read it
    // from disk as part of their work.
    const auto pack = vorta::io::ReadAllBytes(fixture.Pack());
    unit.DataReadAndDeCompressTest(*pack, fixture.Out("buffered") + "/");
  }
  state.SetBytesProcessed(state.iterations() * kPackSize);
}

void BM_PlainDecodeAndWrite(benchmark::State& state) {
  const auto& fixture = Pack();
  for (auto _ : state) PlainUnpack(fixture.Pack(), fixture.Out("plain"), false);
  state.SetBytesProcessed(state.iterations() * kPackSize);
}

void BM_PlainDecodeAndDurableWrite(benchmark::State& state) {
  const auto& fixture = Pack();
  for (auto _ : state) PlainUnpack(fixture.Pack(), fixture.Out("plain"), true);
  state.SetBytesProcessed(state.iterations() * kPackSize);
}

// The suffix Google Benchmark appends to a run's name for Iterations(3) and UseRealTime() in
// Register. The pairs in main look runs up by full name, so a change there has to be repeated
// here.
constexpr const char* kRuns = "/iterations:3/real_time";

void Register(const char* name, void (*body)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, body)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register("BM_PlainDecodeAndWrite", BM_PlainDecodeAndWrite);
  Register("BM_PlainDecodeAndDurableWrite", BM_PlainDecodeAndDurableWrite);
  Register("BM_StreamingReader", BM_StreamingReader);
  Register("BM_BufferedReader", BM_BufferedReader);
  std::vector<bench_support::RatioReporter::Pair> pairs;
  // Yields four pairs, each reader against each plain loop. The fragments must complete the
  // registered names: "Streaming" and "DurableWrite" select BM_StreamingReader and
  // BM_PlainDecodeAndDurableWrite.
  for (const std::string reader : {"Streaming", "Buffered"}) {
    for (const std::string plain : {"Write", "DurableWrite"}) {
      pairs.emplace_back(
          "BM_" + reader + "Reader" + kRuns, "BM_PlainDecodeAnd" + plain + kRuns,
          reader + " reader / plain decode and " + (plain == "Write" ? "write" : "durable write"));
    }
  }
  bench_support::RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
