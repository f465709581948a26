// Name lookups of the bundle front over 20,000 asset paths: 1,000,000 Map calls with short
// keys that are in the map (hits), and with names that are not, which are lower-cased and
// probed again (misses), against std::unordered_map lookups of the same keys doing the same
// probes and copying the same results. Prints the ratios of the mean times (target within 2x
// for hits).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/debug_log/d.h"
#include "bench/ratio_reporter.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/bundle_settings.h"
#include "engine/log/engine_log.h"
#include "testing/routine_runner.h"

namespace {

constexpr int kNames = 20000;
constexpr int kLookups = 1000000;

// The multiplier scatters the numbers so that neighbouring indexes do not give neighbouring names:
// 1 gives 7919 and 13 gives 2944. No number repeats within kNames, so each asset has its own path.
std::string PathOf(int i) {
  return "Assets/ResourcesBuild/FirstBundle/UI/Panel_" + std::to_string(i * 7919 % 100003) +
         ".prefab";
}
// Must stay the short lower-case form of PathOf for the same index; otherwise the hit benchmarks
// would time misses.
std::string KeyOf(int i) { return "ui/panel_" + std::to_string(i * 7919 % 100003); }
// The capitals make the first probe fail, and the lower-cased form is not in the map either, so
// every lookup pays for both probes.
std::string MissOf(int i) { return "UI/Missing_" + std::to_string(i * 7919 % 100003); }

// Each bundle holds exactly one asset, so the list has kNames bundles and as many paths.
std::shared_ptr<AssetBundleSystem::AssetBundleList> MakeList() {
  auto list = std::make_shared<AssetBundleSystem::AssetBundleList>();
  list->InitList(false);
  for (int i = 0; i < kNames; ++i) {
    auto info = std::make_shared<AssetBundleSystem::AssetBundleInfo>();
    info->SetBundleName("bundle_" + std::to_string(i));
    info->SetFileName(std::to_string(i) + ".vorta3d");
    info->SetMD5(std::string(32, 'a'));
    info->SetFiles(vorta::List<std::string>{PathOf(i)});
    list->Bundles()->push_back(std::move(info));
  }
  return list;
}

const std::unordered_map<std::string, std::string>& Plain();

AssetBundleLoader& Front() {
  // Built on the first call and shared by the benchmarks. The object is never deleted, so
  // references to it stay valid until the process ends.
  static AssetBundleLoader* front = [] {
    // Logging is turned down before the loader is built, so that console output does not disturb
    // the run.
    vorta::EngineLog::SetConsoleEcho(false);
    D::SetDebugMode(false);
    auto* made = new AssetBundleLoader();
    made->PrepareLoader();
    // PrepareLoader has to come first, since the loader pointer is used here unchecked. The
    // routine is run before BuildNameMap because the name keys are derived from the registered
    // paths.
    testing_support::RunRoutine(made->LoaderOrNull()->Initialize(MakeList(), false));
    made->BuildNameMap();
    // A failed lookup returns the lower-cased name and raises nothing, so an empty map would go
    // unnoticed and be timed as hits. One known key guards against that.
    if (made->Map(KeyOf(1)) != PathOf(1)) throw std::runtime_error("map not built");
    return made;
  }();
  return *front;
}

// The same keys in a plain map, derived as the front derives them from the registry's paths
// (the asset paths and the bundle-only keys).
const std::unordered_map<std::string, std::string>& Plain() {
  static const std::unordered_map<std::string, std::string> plain = [] {
    std::unordered_map<std::string, std::string> out;
    for (const std::string& path : Front().LoaderOrNull()->PathList()) {
      // One path can yield several keys, and a key seen again takes the later path.
      BundleSettings::OnBuildPathMapping(
          [&](const std::string& key, const std::string& full) { out.insert_or_assign(key, full); },
          path);
    }
    // Equal key counts are required so that both sides search tables of the same size; this
    // compares the counts, not the contents.
    if (out.size() != Front().NameCount()) throw std::runtime_error("key counts differ");
    return out;
  }();
  return plain;
}

// Names are made ahead of the timed loops, so string formatting is not measured.
std::vector<std::string> Names(std::string (*of)(int)) {
  std::vector<std::string> names;
  names.reserve(kNames);
  for (int i = 0; i < kNames; ++i) names.push_back(of(i));
  return names;
}

void BM_FrontMapHits(benchmark::State& state) {
  AssetBundleLoader& front = Front();
  Plain();  // built right after the front's map, so neither side has fresher memory
  const std::vector<std::string> keys = Names(KeyOf);
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      // The keys are cycled, giving 50 passes over the 20,000 names in each iteration.
      std::string full = front.Map(keys[i % kNames]);
      // Keeps the compiler from dropping a result that nothing reads.
      benchmark::DoNotOptimize(full);
    }
  }
  // Counts single lookups, so the reported rate is per lookup and not per batch.
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_FrontMapHits)->Unit(benchmark::kMillisecond);

void BM_PlainMapHits(benchmark::State& state) {
  const auto& plain = Plain();
  const std::vector<std::string> keys = Names(KeyOf);
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      auto it = plain.find(keys[i % kNames]);
      // The path is copied out of the map to match the string that the front hands back; keeping
      // only the iterator would make this side look cheaper.
      std::string full = it == plain.end() ? std::string() : it->second;
      benchmark::DoNotOptimize(full);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PlainMapHits)->Unit(benchmark::kMillisecond);

void BM_FrontMapMisses(benchmark::State& state) {
  AssetBundleLoader& front = Front();
  const std::vector<std::string> names = Names(MissOf);
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      std::string lowered = front.Map(names[i % kNames]);
      benchmark::DoNotOptimize(lowered);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_FrontMapMisses)->Unit(benchmark::kMillisecond);

void BM_PlainMapMisses(benchmark::State& state) {
  const auto& plain = Plain();
  const std::vector<std::string> names = Names(MissOf);
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      const std::string& name = names[i % kNames];
      std::string result;
      // Follows the front's steps: exact name first, and the lower-cased copy is made only after
      // that probe fails.
      if (auto it = plain.find(name); it != plain.end()) {
        result = it->second;
      } else {
        std::string lowered = artifact::bundles::LowerKey(name);
        auto low = plain.find(lowered);
        // When the second probe fails too, the lowered name itself is the result. It is moved, so
        // this side pays for no extra copy.
        result = low == plain.end() ? std::move(lowered) : low->second;
      }
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PlainMapMisses)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The first two strings of each entry must match the registered function names, so renaming a
  // benchmark means changing them here as well.
  bench_support::RatioReporter reporter(
      {{"BM_FrontMapHits", "BM_PlainMapHits",
        "front Map / std::unordered_map, 1,000,000 hits over 20,000 names (target within 2x)"},
       {"BM_FrontMapMisses", "BM_PlainMapMisses",
        "front Map / std::unordered_map, 1,000,000 lower-casing misses"}});
  // Runs after Initialize, which has taken the library's own flags out of argv, and passes the
  // reporter in so that it receives the measured times.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
