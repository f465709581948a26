// The hub's whole-file digests over one 256 MiB file: GetFileCRC (streamed in blocks) against
// zlib's crc32 over the same file read with fread in blocks of the same size, and GetFileMD5
// (the digest fed block by block) against reading the file whole and one MD5 call, and against
// hashing alone. Prints the ratios of the mean times (target within 1.1x).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/crypto/cipher.h"
#include "bench/ratio_reporter.h"
#include "bundles/file_digests.h"
#include "bundles/settings.h"
#include "engine/io/files.h"
#include "testing/mixed_data.h"
#include "testing/temp_dir.h"

namespace {

constexpr size_t kFileSize = size_t{256} << 20;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

class Fixture {
 public:
  Fixture() {
    path_ = (dir_ / "bundles.pkg").generic_string();
    const std::vector<uint8_t> data = testing_support::MixedData(kFileSize, 7);
    Require(vorta::io::WriteAllBytes(path_, data), "cannot write the file");
  }
  const std::string& Path() const { return path_; }

 private:
  testing_support::TempDir dir_;
  std::string path_;
};

const std::string& File() {
  static const Fixture fixture;
  return fixture.Path();
}

void BM_GetFileCRC(benchmark::State& state) {
  const std::string& path = File();
  for (auto _ : state) benchmark::DoNotOptimize(AssetSystem::Settings::GetFileCRC(path));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_GetFileCRC)->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32Blocks(benchmark::State& state) {
  const std::string& path = File();
  std::vector<uint8_t> block(artifact::bundles::kFileDigestBlock);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr, "cannot open the file");
    uLong crc = crc32(0L, Z_NULL, 0);
    while (const size_t n = std::fread(block.data(), 1, block.size(), file)) {
      crc = crc32_z(crc, block.data(), n);
    }
    std::fclose(file);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_ZlibCrc32Blocks)->Unit(benchmark::kMillisecond);

void BM_GetFileMD5(benchmark::State& state) {
  const std::string& path = File();
  for (auto _ : state) benchmark::DoNotOptimize(AssetSystem::Settings::GetFileMD5(path));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_GetFileMD5)->Unit(benchmark::kMillisecond);

void BM_ReadWholeAndMd5(benchmark::State& state) {
  const std::string& path = File();
  for (auto _ : state) {
    const auto bytes = vorta::io::ReadAllBytes(path);
    Require(bytes.has_value(), "cannot read the file");
    benchmark::DoNotOptimize(artifact::crypto::Md5(*bytes));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_ReadWholeAndMd5)->Unit(benchmark::kMillisecond);

// Hashing alone, over the file's bytes already in memory: what reading costs GetFileMD5 on top.
void BM_Md5InMemory(benchmark::State& state) {
  const auto bytes = vorta::io::ReadAllBytes(File());
  Require(bytes.has_value(), "cannot read the file");
  for (auto _ : state) benchmark::DoNotOptimize(artifact::crypto::Md5(*bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_Md5InMemory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter(
      {{"BM_GetFileCRC", "BM_ZlibCrc32Blocks",
        "GetFileCRC / zlib crc32 in the same blocks, 256 MiB (target within 1.1x)"},
       {"BM_GetFileMD5", "BM_ReadWholeAndMd5",
        "GetFileMD5 / whole file read + one MD5, 256 MiB (target within 1.1x)"},
       {"BM_GetFileMD5", "BM_Md5InMemory", "GetFileMD5 / MD5 of the bytes already in memory"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
