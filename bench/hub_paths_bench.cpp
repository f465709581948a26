// What registering the bundle list does per entry: the bundle folder from the hub's path table
// and the entry's file joined to it through the hub's slot, for 20,000 file names, against
// plain string concatenation of the same parts (and against sized appends, the tightest
// hand-written form). Prints the ratios of the mean times.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/threads/thread_application.h"
#include "bench/ratio_reporter.h"
#include "bundles/settings.h"

namespace {

constexpr int kEntries = 20000;
const std::string kPersistent = "/data/user/0/com.velmora.ostrapane/files";

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    out.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      out.push_back("ui/panels/panel_" + std::to_string(i * 7919 % 100000) + ".vorta3d");
    }
    return out;
  }();
  return names;
}

void BM_HubBundlePaths(benchmark::State& state) {
  Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(kPersistent);
  const auto& names = Names();
  for (auto _ : state) {
    for (const std::string& name : names) {
      std::string path = AssetSystem::Settings::CombineHash(
          AssetSystem::Settings::Get(eVarFlag::AssetBundleFilesPath), name);
      benchmark::DoNotOptimize(path);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_HubBundlePaths)->Unit(benchmark::kMicrosecond);

void BM_PlainConcatenation(benchmark::State& state) {
  const std::string& persistent = kPersistent;
  const auto& names = Names();
  for (auto _ : state) {
    for (const std::string& name : names) {
      std::string folder = persistent + "/" + "AssetBundles";
      std::string path = folder + "/" + name;
      benchmark::DoNotOptimize(path);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlainConcatenation)->Unit(benchmark::kMicrosecond);

// The tightest hand-written form: each text sized once, then appended.
void BM_ReservedAppend(benchmark::State& state) {
  const std::string& persistent = kPersistent;
  const auto& names = Names();
  for (auto _ : state) {
    for (const std::string& name : names) {
      std::string folder;
      folder.reserve(persistent.size() + 13);
      folder.append(persistent).append("/AssetBundles");
      std::string path;
      path.reserve(folder.size() + 1 + name.size());
      path.append(folder).append("/").append(name);
      benchmark::DoNotOptimize(path);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReservedAppend)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter(
      {{"BM_HubBundlePaths", "BM_PlainConcatenation",
        "hub folder + CombineHash / plain concatenation, 20,000 names (target within 2x)"},
       {"BM_HubBundlePaths", "BM_ReservedAppend",
        "hub folder + CombineHash / sized appends, 20,000 names"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
