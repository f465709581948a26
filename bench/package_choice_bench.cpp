// The package choice over a 20,000-entry list with 2,000 bundle files present and CRC checks on:
// 1,000 files with an unchanged old entry (one CRC-lite each), 1,000 without an old entry (one
// MD5 each), 18,000 unchanged entries whose files are missing (updated, no read). Against the
// same CRC-lite and MD5 calls made directly on the same files, and against those with the
// existence test of every entry's file added (one lookup each, or from folder listings). Prints the
// ratios of the mean times (target within 1.2x).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/threads/thread_application.h"
#include "bench/ratio_reporter.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/file_digests.h"
#include "bundles/settings.h"
#include "engine/io/files.h"
#include "patch/folder_snapshot.h"
#include "patch/runtime_package_tools.h"
#include "testing/mixed_data.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetSystem::Settings;

constexpr int kEntries = 20000;
constexpr int kPresent = 2000;
constexpr size_t kFileSize = 16 << 10;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

class Fixture {
 public:
  Fixture() {
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir_.str());
    folder_ = Settings::Get(eVarFlag::AssetBundleFilesPath);
    Require(vorta::io::CreateDirectories(folder_), "cannot make the bundle folder");
    next_ = std::make_shared<AssetBundleList>();
    next_->InitList(false);
    old_ = std::make_shared<AssetBundleList>();
    old_->InitList(false);
    save_ = std::make_shared<AssetBundleList>();
    save_->InitList(true);
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = "bundles/b" + std::to_string(i);
      auto info = std::make_shared<AssetBundleInfo>();
      info->SetBundleName(name);
      info->SetFileName(name + ".vorta3d");
      info->SetFileLength(kFileSize);
      info->SetCatalog(1);
      const std::string path = folder_ + "/" + name + ".vorta3d";
      all_paths_.push_back(path);
      if (i < kPresent) {
        vorta::io::CreateDirectories(folder_ + "/bundles");
        Require(vorta::io::WriteAllBytes(path, testing_support::MixedData(kFileSize, i)),
                "cannot write a bundle");
        info->SetMD5(artifact::bundles::FileMd5(path));
        info->SetCRCLite(artifact::bundles::FileCrcLite(path));
        (i % 2 == 0 ? crc_files_ : md5_files_).push_back(path);
      } else {
        info->SetMD5("0123456789abcdef0123456789abcdef");
      }
      next_->Bundles()->push_back(info);
      if (i >= kPresent || i % 2 == 0) {
        old_->Bundles()->push_back(std::make_shared<AssetBundleInfo>(*info));
      }
    }
    tools_ = std::make_unique<AssetSystem::RuntimePackageTools>(
        next_, old_, save_,
        std::make_shared<std::vector<std::shared_ptr<AssetSystem::IFileContent>>>(), false, 0,
        false, true, false);
  }
  AssetSystem::RuntimePackageTools& Tools() { return *tools_; }
  const std::vector<std::string>& CrcFiles() const { return crc_files_; }
  const std::vector<std::string>& Md5Files() const { return md5_files_; }
  const std::vector<std::string>& AllPaths() const { return all_paths_; }
  size_t Saved() { return save_->Dictionary().size(); }

 private:
  testing_support::TempDir dir_;
  std::string folder_;
  std::shared_ptr<AssetBundleList> next_, old_, save_;
  std::unique_ptr<AssetSystem::RuntimePackageTools> tools_;
  std::vector<std::string> crc_files_, md5_files_, all_paths_;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_PackageChoice(benchmark::State& state) {
  Fixture& fixture = Shared();
  for (auto _ : state) {
    testing_support::RunRoutine(fixture.Tools().GetNeedDownloadPackage(1, true));
  }
  if (fixture.Saved() != kPresent) {
    state.SkipWithError(("kept " + std::to_string(fixture.Saved()) + " entries").c_str());
  }
}
BENCHMARK(BM_PackageChoice)->Unit(benchmark::kMillisecond);

// The CRC-lite and MD5 calls the choice makes, directly.
void DirectChecks(const Fixture& fixture) {
  for (const std::string& path : fixture.CrcFiles()) {
    benchmark::DoNotOptimize(artifact::bundles::FileCrcLite(path));
  }
  for (const std::string& path : fixture.Md5Files()) {
    benchmark::DoNotOptimize(artifact::bundles::FileMd5(path));
  }
}

void BM_DirectChecks(benchmark::State& state) {
  const Fixture& fixture = Shared();
  for (auto _ : state) DirectChecks(fixture);
}
BENCHMARK(BM_DirectChecks)->Unit(benchmark::kMillisecond);

// The same, plus the existence test of every entry's file that the rule starts from.
void BM_DirectChecksAndExists(benchmark::State& state) {
  const Fixture& fixture = Shared();
  for (auto _ : state) {
    for (const std::string& path : fixture.AllPaths()) {
      benchmark::DoNotOptimize(vorta::io::FileExists(path));
    }
    DirectChecks(fixture);
  }
}
BENCHMARK(BM_DirectChecksAndExists)->Unit(benchmark::kMillisecond);

// The same, with the existence tests answered from folder listings as the choice answers them.
void BM_DirectChecksAndListing(benchmark::State& state) {
  const Fixture& fixture = Shared();
  for (auto _ : state) {
    artifact::patch::FolderSnapshot files;
    for (const std::string& path : fixture.AllPaths()) {
      benchmark::DoNotOptimize(files.FileExists(path));
    }
    DirectChecks(fixture);
  }
}
BENCHMARK(BM_DirectChecksAndListing)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter(
      {{"BM_PackageChoice", "BM_DirectChecks",
        "package choice, 20,000 entries, 2,000 files / the same CRC-lite and MD5 calls "
        "(target within 1.2x)"},
       {"BM_PackageChoice", "BM_DirectChecksAndExists",
        "package choice / the same calls plus a file-exists test per entry"},
       {"BM_PackageChoice", "BM_DirectChecksAndListing",
        "package choice / the same calls plus the existence tests from folder listings"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
