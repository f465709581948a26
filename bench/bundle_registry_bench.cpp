// Registering a 20,000-bundle list (one asset each) in the bundle registry and 100,000
// reference add/release pairs on its assets, against building a std::unordered_map of the same
// 20,000 names and 100,000 lookups with an increment and a decrement. Prints the ratio of the
// mean times (target within 3x) and the time per operation of each side.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/loader.h"
#include "engine/log/engine_log.h"
#include "testing/routine_runner.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetBundleSystem::Loader;

// With 100,000 pairs of two operations each, one iteration comes to 20,000 + 200,000 = 220,000
// operations, the divisor for time_per_op on both sides.
constexpr int kBundles = 20000;
constexpr int kPairs = 100000;
// One operation: a registered bundle, or one add or one release.
constexpr int64_t kOperations = kBundles + 2 * int64_t{kPairs};

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Gives each i below kBundles its own path, in scattered order: i = 2 gives
// "assets/res/bundle_15838/asset.prefab". The list and the lookups both use this function, which
// is what guarantees that every lookup finds its entry.
std::string PathOf(int i) {
  return "assets/res/bundle_" + std::to_string(i * 7919 % 100003) + "/asset.prefab";
}

std::shared_ptr<AssetBundleList> MakeList() {
  auto list = std::make_shared<AssetBundleList>();
  list->InitList(false);
  for (int i = 0; i < kBundles; ++i) {
    auto info = std::make_shared<AssetBundleInfo>();
    info->SetBundleName("bundle_" + std::to_string(i * 7919 % 100003));
    info->SetFileName(std::to_string(i % 256) + "/" + std::to_string(i) + ".vorta3d");
    info->SetMD5(std::string(32, "0123456789abcdef"[i % 16]));
    // Exactly one file per bundle, so the map benchmark can take the first file as the key and
    // both sides hold 20,000 names.
    info->SetFiles(vorta::List<std::string>{PathOf(i)});
    list->Bundles()->push_back(std::move(info));
  }
  return list;
}

// The lookups of the pairs, spread over the list.
std::vector<std::string> MakeLookups() {
  std::vector<std::string> paths;
  paths.reserve(kPairs);
  // 13 and 20,000 share no divisor, so each run of 20,000 steps visits every path once, in jumps
  // of 13, and the 100,000 lookups hit each path five times. For example, i = 1539 gives 20007 %
  // 20000 = 7.
  for (int i = 0; i < kPairs; ++i) paths.push_back(PathOf(i * 13 % kBundles));
  return paths;
}

void BM_RegistryRegisterAndCount(benchmark::State& state) {
  vorta::EngineLog::SetConsoleEcho(false);
  const std::shared_ptr<AssetBundleList> list = MakeList();
  const std::vector<std::string> lookups = MakeLookups();
  for (auto _ : state) {
    // A new Loader for each iteration, so registration starts from an empty registry every time.
    // The list and the lookup strings are made before the loop and are not timed.
    Loader loader;
    testing_support::RunRoutine(loader.Initialize(list, false));
    Require(loader.ListLoaded(), "registration did not finish");
    for (const std::string& path : lookups) {
      // The result of FindPath is dereferenced directly, which relies on the path being
      // registered. AddRefCount takes the entry and ReleaseAsset the path.
      loader.AddRefCount(*loader.FindPath(path)->Info);
      loader.ReleaseAsset(path, 1);
    }
    benchmark::DoNotOptimize(loader.LoadedCount());
  }
  // Inverted rate, so the counter is the time of one iteration divided by 220,000: an iteration of
  // 22 ms shows as 100 ns.
  state.counters["time_per_op"] = benchmark::Counter(
      static_cast<double>(kOperations),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RegistryRegisterAndCount)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapBuildAndCount(benchmark::State& state) {
  const std::shared_ptr<AssetBundleList> list = MakeList();
  const std::vector<std::string> lookups = MakeLookups();
  for (auto _ : state) {
    std::unordered_map<std::string, int> counts;
    // The key is a copy of the file name and the count starts at 0. The map is not reserved in
    // advance, so its growth is part of the time.
    for (const auto& entry : *list->Bundles()) counts.emplace((*entry->Files())[0], 0);
    for (const std::string& path : lookups) {
      // The lookup is done twice on purpose, once for the increment and once for the decrement,
      // rather than keeping the iterator for both.
      ++counts.find(path)->second;
      --counts.find(path)->second;
    }
    benchmark::DoNotOptimize(counts.size());
  }
  state.counters["time_per_op"] = benchmark::Counter(
      static_cast<double>(kOperations),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UnorderedMapBuildAndCount)->Unit(benchmark::kMillisecond);

// Where the time goes: registration alone, and the pairs alone on a registered list.
void BM_RegistryRegisterOnly(benchmark::State& state) {
  vorta::EngineLog::SetConsoleEcho(false);
  const std::shared_ptr<AssetBundleList> list = MakeList();
  for (auto _ : state) {
    // The same registration as in BM_RegistryRegisterAndCount, without the pairs. Its time and
    // that of BM_RegistryCountOnly show how the combined figure splits.
    Loader loader;
    testing_support::RunRoutine(loader.Initialize(list, false));
    benchmark::DoNotOptimize(loader.ListLoaded());
  }
}
BENCHMARK(BM_RegistryRegisterOnly)->Unit(benchmark::kMillisecond);

void BM_RegistryCountOnly(benchmark::State& state) {
  const std::vector<std::string> lookups = MakeLookups();
  Loader loader;
  // Registered once, ahead of the loop, so only the pairs are timed.
  testing_support::RunRoutine(loader.Initialize(MakeList(), false));
  for (auto _ : state) {
    for (const std::string& path : lookups) {
      // One loader serves all iterations here, so each add must be matched by its release;
      // otherwise the counts would grow from one iteration to the next.
      loader.AddRefCount(*loader.FindPath(path)->Info);
      loader.ReleaseAsset(path, 1);
    }
    benchmark::DoNotOptimize(loader.LoadedCount());
  }
}
BENCHMARK(BM_RegistryCountOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Only the combined benchmarks form a ratio. The two partial ones have no counterpart on the map
  // side and are reported as plain times.
  bench_support::RatioReporter reporter(
      {{"BM_RegistryRegisterAndCount", "BM_UnorderedMapBuildAndCount",
        "registry: register 20,000 bundles + 100,000 add/release pairs / unordered_map build + "
        "100,000 lookups with ++ and -- (target within 3x)"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
