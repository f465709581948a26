// The front's start-up tasks over a 20,000-entry local bundle list: CheckManifest (the list read
// on the list worker and handed back through the polled signal, then its digest in chunks) and
// InitializeData (the Loader reading the list and registering it, then the name map), against
// the same work called directly on the main thread: the list parser, the digest in one piece,
// Loader::Initialize and the name map. Frames are stepped back to back, so the figure is the
// cost of the tasks and the hand-over, not of a frame rate. Each side warms up first, or the
// first run of the process (growing the heap) falls on the side that runs first. Prints the
// ratio of the mean times (target within 1.2x).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/debug_log/d.h"
#include "app/threads/thread_application.h"
#include "bench/ratio_reporter.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/file_cache_info.h"
#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "engine/log/main_thread_id.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetSystem::Settings;

constexpr int kEntries = 20000;
constexpr double kWarmUpSeconds = 0.5;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// A local list of bundles with two assets each under the build path, so every entry adds keys.
class Fixture {
 public:
  Fixture() {
    vorta::SetMainThreadToCurrent();
    vorta::EngineLog::SetConsoleEcho(false);
    D::SetDebugMode(false);
    artifact::bundles::RestoreHubDefaults();
    using Kestrune::Utilities::ThreadApplication;
    ThreadApplication::SetPersistentDataPath(dir_.str());
    ThreadApplication::SetPlatform(static_cast<int>(vorta::PlatformId::Android));
    AssetBundleList list;
    list.InitList(false);
    list.SetVersion("1.0.0.5");
    for (int i = 0; i < kEntries; ++i) {
      auto info = std::make_shared<AssetBundleInfo>();
      const std::string stem = "ui/panel_" + std::to_string(i * 7919 % 100003);
      info->SetBundleName(stem);
      info->SetFileName(std::to_string(i % 256) + "/" + std::to_string(i) + ".vorta3d");
      info->SetMD5(std::string(32, "0123456789abcdef"[i % 16]));
      info->SetFileLength(1000 + i);
      info->SetTotalLength(1000 + i);
      info->SetFiles(
          vorta::List<std::string>{"Assets/ResourcesBuild/FirstBundle/" + stem + "/main.prefab",
                                   "Assets/ResourcesBuild/FirstBundle/" + stem + "/icon.png"});
      list.Bundles()->push_back(std::move(info));
    }
    path_ =
        Settings::Combine(Settings::Get(eVarFlag::AssetBundleFilesPath), Settings::MANIFEST_JSON);
    AssetSystem::GImpl::ToJsonFormatTxtFile(path_, list);
    Require(vorta::io::FileExists(path_), "cannot write the list");
  }
  const std::string& Path() const { return path_; }

 private:
  testing_support::TempDir dir_;
  std::string path_;
};

const std::string& ListPath() {
  static const Fixture fixture;
  return fixture.Path();
}

// Both sides start from a front without a Loader and drop it untimed, with the list read (the
// front keeps its own until InitializeGC; the direct side hands its back).
template <class Work>
void Measure(benchmark::State& state, Work work) {
  ListPath();
  for (auto _ : state) {
    state.PauseTiming();
    auto front = std::make_unique<AssetBundleLoader>();
    state.ResumeTiming();
    std::shared_ptr<const AssetBundleList> kept = work(*front);
    Require(front->NameCount() >= 2 * kEntries, "the map was not built");
    state.PauseTiming();
    kept.reset();
    front.reset();
    state.ResumeTiming();
  }
}

void BM_StartupTasks(benchmark::State& state) {
  Measure(state, [](AssetBundleLoader& front) {
    testing_support::RunRoutine(front.CheckManifest(false));
    testing_support::RunRoutine(front.InitializeData(false));
    Require(front.Done && front.LocalListMD5().has_value(), "the tasks did not finish");
    return std::shared_ptr<const AssetBundleList>();
  });
}
BENCHMARK(BM_StartupTasks)->Unit(benchmark::kMillisecond)->MinWarmUpTime(kWarmUpSeconds);

void BM_DirectCalls(benchmark::State& state) {
  Measure(state, [](AssetBundleLoader& front) {
    std::optional<AssetBundleList> read =
        AssetSystem::GImpl::FromJsonFormatTxtFile<AssetBundleList>(
            std::optional<std::string>(ListPath()));
    Require(read && read->Bundles()->size() == kEntries, "cannot read the list");
    auto list = std::make_shared<const AssetBundleList>(std::move(*read));
    benchmark::DoNotOptimize(AssetBundleSystem::FileCacheInfo::GetMD5(*list));
    front.PrepareLoader();
    // With no list given the Loader reads the local list itself, as InitializeData has it.
    testing_support::RunRoutine(front.LoaderOrNull()->Initialize(nullptr, false));
    front.BuildNameMap();
    return list;
  });
}
BENCHMARK(BM_DirectCalls)->Unit(benchmark::kMillisecond)->MinWarmUpTime(kWarmUpSeconds);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunWithRatios(
      argc, argv,
      {{"BM_StartupTasks/min_warmup_time:0.500", "BM_DirectCalls/min_warmup_time:0.500",
        "CheckManifest + InitializeData / direct calls, 20,000 entries (target within 1.2x)"}});
}
