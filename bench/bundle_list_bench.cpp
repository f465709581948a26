// Reading and digesting a 20,000-entry bundle list ("Manifest.bytes", indented JSON written by
// our writer): GImpl::FromJsonFile into the typed list (every member checked,
// every file name vetted) plus the list digest in 4096-character chunks, as the client's list
// check does it, against reading the file, parsing it with nlohmann-json alone and one MD5 of
// its bytes. Prints the ratios of the mean times (target within 3x).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>

#include "app/crypto/cipher.h"
#include "bench/ratio_reporter.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/file_cache_info.h"
#include "bundles/gimpl.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetBundleSystem::FileCacheInfo;
using AssetSystem::GImpl;

// This is the length of the generated list and also the size each read is checked against, so a
// short read cannot pass as a fast one.
constexpr int kEntries = 20000;

// Throws out of the benchmark, so a failed write or read stops the run instead of yielding a time
// for missing data.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Entries shaped like a build's: generated and hand-made bundles, a few assets and
// dependencies each, full checksums and a file time.
AssetBundleList MakeList() {
  AssetBundleList list;
  list.InitList(false);
  list.SetVersion("1.0.0.5");
  list.SetBuildTime(
      *vorta::DateTime::FromParts(2024, 3, 1, 8, 30, 15, 0, vorta::DateTimeKind::Utc));
  for (int i = 0; i < kEntries; ++i) {
    auto info = std::make_shared<AssetBundleInfo>();
    // The multiplication scatters the numbers so that names do not come in sorted order: i = 1
    // gives 7919 and i = 13 gives 102947 % 100003 = 2944. The two factors share no divisor and
    // there are fewer entries than 100003, so no number repeats. The largest product, about 158
    // million, still fits an int.
    const std::string stem =
        (i % 3 == 0 ? "_sys_gen_/ui/Panel_" : "data/maps/Map-") + std::to_string(i * 7919 % 100003);
    info->SetBundleName(stem);
    if (i % 11 == 0) info->SetVariantName("hd");
    info->SetTag(static_cast<eAssetTag>(i % 32));
    // One bit out of eight, so the values are the powers of two from 1 to 128.
    info->SetCatalog(static_cast<uint16_t>(1 << (i % 8)));
    info->SetFileName(std::to_string(i % 256) + "/" + std::to_string(i) + ".vorta3d");
    // The cast to 64 bits is needed because the product outgrows 32 bits from i = 2 on. The
    // remainder brings it back into the unsigned 32-bit range: 2 * 2654435761 = 5308871522 becomes
    // 1013904226.
    info->SetCRC(static_cast<int64_t>(i) * 2654435761 % 4294967296);
    info->SetCRCLite(static_cast<int64_t>(i) * 40503 % 4294967296);
    // One hex digit repeated 32 times, the length of an MD5 in hex: entry 10 gets 32 times "a".
    info->SetMD5(std::string(32, "0123456789abcdef"[i % 16]));
    // The three lengths keep a plausible order for every i: compressed below file length, file
    // length below total.
    info->SetFileLength(1000 + i * 37);
    info->SetCompressedFileLength(500 + i * 17);
    info->SetTotalLength(2000 + i * 53);
    // Every fourth entry has no dependencies set, so the list holds both forms.
    if (i % 4 != 0) info->SetDependencies(std::vector<std::string>{"shaders", "resources"});
    vorta::List<std::string> files;
    // One to four files per entry, 2.5 on average, which makes 50,000 file names to read and
    // digest in the whole list.
    for (int f = 0; f < 1 + i % 4; ++f) {
      files.push_back("Assets/Res/" + stem + "/asset_" + std::to_string(f) + ".prefab");
    }
    info->SetFiles(std::move(files));
    // Days stay within 1 to 28, so the date exists in February and the result can be dereferenced
    // without a check.
    info->SetFileTime(*vorta::DateTime::FromParts(2024, 2, 1 + i % 28, i % 24, i % 60, 0, i % 1000,
                                                  vorta::DateTimeKind::Utc));
    list.Bundles()->push_back(std::move(info));
  }
  return list;
}

class Fixture {
 public:
  Fixture() {
    vorta::EngineLog::SetConsoleEcho(false);
    path_ = (dir_ / "Manifest.bytes").generic_string();
    GImpl::ToJsonFormatTxtFile(path_, MakeList());
    // The write's outcome is judged by whether the file exists afterwards.
    Require(vorta::io::FileExists(path_), "cannot write the list");
  }
  const std::string& Path() const { return path_; }

 private:
  // The directory has to live as long as the fixture, since every benchmark reads the list from it
  // again.
  testing_support::TempDir dir_;
  std::string path_;
};

// The first call makes the list and writes it. The benchmarks call this ahead of their loops, so
// that work is not timed.
const std::string& File() {
  static const Fixture fixture;
  return fixture.Path();
}

void BM_ReadListAndDigestChunked(benchmark::State& state) {
  const std::string& path = File();
  for (auto _ : state) {
    // The list is parsed anew and destroyed in each iteration, so building and freeing its entries
    // both count.
    const std::optional<AssetBundleList> list = GImpl::FromJsonFile<AssetBundleList>(path);
    Require(list && list->Bundles()->size() == kEntries, "cannot read the list");
    benchmark::DoNotOptimize(FileCacheInfo::GetMD5LowMemory(*list, 4096));
  }
}
BENCHMARK(BM_ReadListAndDigestChunked)->Unit(benchmark::kMillisecond);

void BM_ReadListAndDigestInOnePiece(benchmark::State& state) {
  const std::string& path = File();
  for (auto _ : state) {
    const std::optional<AssetBundleList> list = GImpl::FromJsonFile<AssetBundleList>(path);
    Require(list && list->Bundles()->size() == kEntries, "cannot read the list");
    benchmark::DoNotOptimize(FileCacheInfo::GetMD5(*list));
  }
}
BENCHMARK(BM_ReadListAndDigestInOnePiece)->Unit(benchmark::kMillisecond);

void BM_JsonParseAndFileMd5(benchmark::State& state) {
  const std::string& path = File();
  for (auto _ : state) {
    const std::optional<std::string> text = vorta::io::ReadAllText(path);
    Require(text.has_value(), "cannot read the list");
    // The baseline reads the file once and uses that text twice, for the parse and for the MD5.
    // The digests on the other side are computed from the typed list instead of the file's bytes.
    const nlohmann::json json = nlohmann::json::parse(*text);
    benchmark::DoNotOptimize(json.size());
    benchmark::DoNotOptimize(artifact::crypto::Md5(artifact::crypto::AsBytes(*text)));
  }
}
BENCHMARK(BM_JsonParseAndFileMd5)->Unit(benchmark::kMillisecond);

// Where the time goes: the digest alone over a list already read.
void BM_DigestChunkedAlone(benchmark::State& state) {
  // Read once before the loop. Subtracting this benchmark's time from that of
  // BM_ReadListAndDigestChunked leaves roughly the cost of reading the list.
  const std::optional<AssetBundleList> list = GImpl::FromJsonFile<AssetBundleList>(File());
  Require(list.has_value(), "cannot read the list");
  for (auto _ : state) benchmark::DoNotOptimize(FileCacheInfo::GetMD5LowMemory(*list, 4096));
}
BENCHMARK(BM_DigestChunkedAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // All three ratios share one baseline. The names must match the registered functions, and the
  // reporter has to be handed to RunSpecifiedBenchmarks below to see the results.
  bench_support::RatioReporter reporter(
      {{"BM_ReadListAndDigestChunked", "BM_JsonParseAndFileMd5",
        "list read + chunked digest / nlohmann parse + MD5 of the file, 20,000 entries "
        "(target within 3x)"},
       {"BM_ReadListAndDigestInOnePiece", "BM_JsonParseAndFileMd5",
        "list read + one-piece digest / nlohmann parse + MD5 of the file"},
       {"BM_DigestChunkedAlone", "BM_JsonParseAndFileMd5",
        "chunked digest alone / nlohmann parse + MD5 of the file"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
