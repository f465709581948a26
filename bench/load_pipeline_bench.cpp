// 1,000 asset requests over 100 bundles (10 text assets each, every bundle depending on the
// next one), run as frame tasks on a stepped frame loop until all complete and then released,
// against opening the same bundles and loading the same assets directly through vorta::Bundle
// and closing them with their objects. Prints the ratio of the mean times (target within 2x)
// and the time per request of each side.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/threads/thread_application.h"
#include "bench/ratio_reporter.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/loader.h"
#include "bundles/settings.h"
#include "engine/assets/asset.h"
#include "engine/assets/bundle.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/text_asset.h"
#include "engine/log/engine_log.h"
#include "testing/frame_stepper.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetBundleSystem::Loader;
using AssetSystem::Settings;

constexpr int kBundles = 100;
constexpr int kAssets = 10;
// RequestPath maps 0 to 999 one to one onto the assets. 37 shares no factor with 100, so each run
// of 100 requests visits every bundle once, while i / kBundles picks the asset. Request 205 goes
// to bundle 7585 % 100 = 85, asset 2.
constexpr int kRequests = kBundles * kAssets;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

std::string BundleName(int b) { return "bundle_" + std::to_string(b); }
// The writer, the list and the requests all take their paths from here, so the spelling agrees on
// every side.
std::string AssetPath(int b, int a) {
  return "assets/b" + std::to_string(b) + "/asset_" + std::to_string(a) + ".txt";
}
// The requests, spread over the bundles.
std::string RequestPath(int i) { return AssetPath(i * 37 % kBundles, i / kBundles); }

// The bundle files in a temporary bundle folder and the list that names them.
class Content {
 public:
  Content() {
    vorta::EngineLog::SetConsoleEcho(false);
    artifact::bundles::RestoreHubDefaults();
    // Must precede the folder lookup below, which derives the bundle folder from this path; that
    // keeps the files inside the temporary directory.
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir.str());
    folder = Settings::Get(eVarFlag::AssetBundleFilesPath);
    std::filesystem::create_directories(folder);
    for (int b = 0; b < kBundles; ++b) {
      vorta::BundleWriter writer;
      for (int a = 0; a < kAssets; ++a) {
        // Each asset is 64 copies of one letter, from 'a' for asset 0 to 'j' for asset 9.
        writer.Add(AssetPath(b, a), vorta::AssetType::Text, std::string(64, 'a' + a));
      }
      std::string error;
      Require(writer.WriteFile(File(b), &error), "bundle write failed");
    }
  }
  std::string File(int b) const { return folder + "/" + BundleName(b) + ".vorta3d"; }

  std::shared_ptr<AssetBundleList> List() const {
    auto list = std::make_shared<AssetBundleList>();
    list->InitList(false);
    for (int b = 0; b < kBundles; ++b) {
      auto info = std::make_shared<AssetBundleInfo>();
      info->SetBundleName(BundleName(b));
      // Has to match the name File() gives the bundle on disk, for example "bundle_3.vorta3d".
      info->SetFileName(BundleName(b) + ".vorta3d");
      info->SetMD5("m");
      info->SetFileLength(1000);
      info->SetTotalLength(2000);
      vorta::List<std::string> files;
      for (int a = 0; a < kAssets; ++a) files.push_back(AssetPath(b, a));
      info->SetFiles(std::move(files));
      // The modulo closes the chain into a ring: bundle_99 depends on bundle_0. Since the requests
      // touch every bundle anyway, the dependencies add no bundle that BM_BundleDirect does not
      // open too.
      info->SetDependencies(std::vector<std::string>{BundleName((b + 1) % kBundles)});
      list->Bundles()->push_back(std::move(info));
    }
    return list;
  }

  testing_support::TempDir dir;
  std::string folder;
};

// The bundle files are written once, on the first call, and serve both benchmarks. The call comes
// before the timed loop.
Content& Shared() {
  static Content content;
  return content;
}

void BM_LoadPipelineRequests(benchmark::State& state) {
  Content& content = Shared();
  testing_support::FrameStepper stepper;
  stepper.Start();
  Loader loader;
  // Registering the list happens outside the timed loop, so only requests, frames and releases are
  // measured.
  testing_support::RunRoutine(loader.Initialize(content.List(), false));
  Require(loader.ListLoaded(), "registration did not finish");
  // Results are read back from these elements after the tasks finish, so the vector gets its full
  // size up front and does not grow while requests are running.
  std::vector<LoadState> states(kRequests);
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      states[i].Reset();
      Settings::StartCoroutine(loader.LoadAssetAsync<vorta::TextAsset>(RequestPath(i), states[i]));
    }
    int frames = 0;
    // Nothing else drives the loader here, so each pass steps one frame and then makes the
    // end-of-frame call by hand. The limit turns a stalled request into an error after 999 frames
    // instead of an endless loop.
    while (loader.LoadTaskCount() > 0) {
      Require(++frames < 1000, "requests did not complete");
      stepper.Frames(1);
      loader.OnEndOfFrame();
    }
    for (int i = 0; i < kRequests; ++i) {
      Require(states[i].Result == eLoadMessage::Success, "a request failed");
      // Gives back the single use this iteration's request took. The check below then proves that
      // all bundles closed, so the next iteration opens them from disk again, as the direct side
      // does.
      loader.ReleaseAsset(RequestPath(i), 1);
    }
    Require(vorta::Bundle::OpenBundles().empty(), "bundles left open");
  }
  // The rate flag scales the count by the iterations and divides by the time, and kInvert turns
  // that into seconds per request. An iteration of 50 ms would show 50 microseconds.
  state.counters["time_per_request"] = benchmark::Counter(
      kRequests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadPipelineRequests)->Unit(benchmark::kMillisecond);

void BM_BundleDirect(benchmark::State& state) {
  Content& content = Shared();
  testing_support::FrameStepper stepper;
  stepper.Start();
  std::vector<vorta::Bundle*> bundles(kBundles);
  for (auto _ : state) {
    for (int b = 0; b < kBundles; ++b) {
      bundles[b] = vorta::Bundle::OpenFile(content.File(b));
      Require(bundles[b] != nullptr, "open failed");
    }
    for (int i = 0; i < kRequests; ++i) {
      // The same bundle choice as in RequestPath, so the handle used is the one that contains the
      // path.
      const int b = i * 37 % kBundles;
      Require(bundles[b]->Load<vorta::TextAsset>(RequestPath(i)) != nullptr, "load failed");
    }
    // Passing true also destroys the loaded objects, matching the release on the pipeline side and
    // leaving nothing open for the next iteration.
    for (vorta::Bundle* bundle : bundles) bundle->Close(true);
  }
  state.counters["time_per_request"] = benchmark::Counter(
      kRequests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BundleDirect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter(
      {{"BM_LoadPipelineRequests", "BM_BundleDirect",
        "load pipeline: 1,000 requests over 100 bundles run frame by frame / the same opens and "
        "loads through vorta::Bundle (target within 2x)"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
