// Asset requests by name over one bundle of 100 loaded text assets: RMS.LoadSync of a cached
// asset against the loader front's counted TryGetAsset of the same names (target within 1.3x),
// and 10,000 KRResource.Load calls of cached assets from Lua per iteration, stepped frame by
// frame until every callback has run (frames and time per request reported; the load records
// made during the runs are counted and must stay 0).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/debug_log/d.h"
#include "app/threads/thread_application.h"
#include "bench/ratio_reporter.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/gimpl.h"
#include "bundles/settings.h"
#include "engine/assets/bundle_file.h"
#include "engine/assets/text_asset.h"
#include "engine/log/engine_log.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "resources/lua_bindings.h"
#include "resources/rms.h"
#include "testing/frame_stepper.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

// The same count sizes the bundle, the list of names, the wrap of the index in both C++ loops and
// the modulo in the Lua script, so every request made while timing names an asset that World has
// loaded already: Text_0 to Text_99.
constexpr int kAssets = 100;
constexpr int kLuaLoads = 10000;

// The bundle stores the full path while requests use the bare name, so PathOf and NameOf must
// agree for the same i: "Assets/ResourcesBuild/A/Text_7.txt" is asked for as "Text_7".
std::string PathOf(int i) { return "Assets/ResourcesBuild/A/Text_" + std::to_string(i) + ".txt"; }
std::string NameOf(int i) { return "Text_" + std::to_string(i); }

// The front over one bundle of kAssets texts, every asset loaded once, and a running player.
class World {
 public:
  // The steps build on each other: the bundle and its manifest are on disk before the loader
  // initializes, the name map is built after that, and only then are assets requested by name. A
  // failed write or load throws, so no benchmark runs on a half-built world.
  World() {
    vorta::EngineLog::SetConsoleEcho(false);
    D::SetDebugMode(false);
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir.str());
    const std::string folder = AssetSystem::Settings::Get(eVarFlag::AssetBundleFilesPath);
    std::filesystem::create_directories(folder);
    vorta::BundleWriter writer;
    auto entry = std::make_shared<AssetBundleSystem::AssetBundleInfo>();
    vorta::List<std::string> files;
    for (int i = 0; i < kAssets; ++i) {
      writer.Add(PathOf(i), vorta::AssetType::Text, "text " + std::to_string(i));
      files.push_back(PathOf(i));
    }
    std::string error;
    if (!writer.WriteFile(folder + "/a.vorta3d", &error)) throw std::runtime_error(error);
    entry->SetBundleName("a");
    entry->SetFileName("a.vorta3d");
    entry->SetMD5("m");
    entry->SetFiles(std::move(files));
    entry->SetTotalLength(100);
    entry->SetFileLength(100);
    AssetBundleSystem::AssetBundleList list;
    list.InitList(true);
    // The key has to be the entry's own bundle name, set to "a" above.
    list.Dictionary()["a"] = entry;
    list.BuildBunldes();
    AssetSystem::GImpl::ToJsonFile<AssetBundleSystem::AssetBundleList>(
        folder + "/" + std::string(AssetSystem::Settings::MANIFEST_JSON), list);

    stepper.Start();
    AssetBundleLoader& front = AssetBundleLoader::Inst();
    AssetBundleMonitor::Inst();
    front.PrepareLoader();
    testing_support::RunRoutine(front.LoaderOrNull()->Initialize(nullptr, false));
    front.BuildNameMap();
    for (int i = 0; i < kAssets; ++i) {
      names.push_back(NameOf(i));
      // This first load is what makes the later requests cached ones. The returned reference is
      // only tested for null here and not kept.
      if (!RMS::LoadSync<vorta::TextAsset>(names.back())) throw std::runtime_error("not loaded");
    }

    vorta::lua::BindingRegistry registry;
    artifact::resources::RegisterResourcesBindings(registry);
    lua.Bind(registry);
    // delivered is a global because the benchmark resets and reads it from separate chunks, while
    // done stays local and is reached through LoadMany. With 10,000 requests over 100 assets, i =
    // 1 asks for Text_1 and i = 100 for Text_0, so each name is requested 100 times.
    lua.DoString(R"lua(
      delivered = 0
      local function done(name, asset, args) delivered = delivered + 1 end
      function LoadMany(count, assets)
        for i = 1, count do KRResource.Load("Text_" .. (i % assets), "", done) end
      end
    )lua");
  }

  testing_support::TempDir dir;
  testing_support::FrameStepper stepper;
  std::vector<std::string> names;
  vorta::lua::LuaState lua;
};

// The world is built on the first call and never deleted, so all the benchmarks share it. Call
// this before the timing loop, or the setup is timed too.
World& TheWorld() {
  static World* world = new World();
  return *world;
}

void BM_RmsLoadSyncCached(benchmark::State& state) {
  World& world = TheWorld();
  // Taken after TheWorld(), so the loads made during setup do not show up in records_made.
  const int made = artifact::resources::LoadStatesMade();
  int i = 0;
  for (auto _ : state) {
    vorta::Ref<vorta::TextAsset> asset = RMS::LoadSync<vorta::TextAsset>(world.names[i]);
    benchmark::DoNotOptimize(asset);
    if (++i == kAssets) i = 0;
  }
  state.counters["records_made"] = artifact::resources::LoadStatesMade() - made;
}
BENCHMARK(BM_RmsLoadSyncCached);

void BM_LoaderTryGetAssetCounted(benchmark::State& state) {
  World& world = TheWorld();
  AssetBundleLoader& front = AssetBundleLoader::Inst();
  int i = 0;
  for (auto _ : state) {
    // A fresh, empty reference each time, so that filling and releasing it is part of the measured
    // cost, as it is for the reference in BM_RmsLoadSyncCached.
    vorta::Ref<vorta::TextAsset> asset;
    front.TryGetAsset<vorta::TextAsset>(world.names[i], asset, -1, true);
    benchmark::DoNotOptimize(asset);
    if (++i == kAssets) i = 0;
  }
}
BENCHMARK(BM_LoaderTryGetAssetCounted);

void BM_LuaLoadCached10000(benchmark::State& state) {
  World& world = TheWorld();
  const int made = artifact::resources::LoadStatesMade();
  int64_t frames = 0;
  for (auto _ : state) {
    // The reset goes into the same chunk as the calls. Without it the total of the previous
    // iteration would end the wait below at once.
    world.lua.DoString("delivered = 0 LoadMany(" + std::to_string(kLuaLoads) + ", " +
                       std::to_string(kAssets) + ")");
    // Callbacks are counted in Lua, so the total is asked for again after each frame. The loop
    // ends only when all 10,000 have run; a request that never calls back would keep it going
    // forever.
    while (world.lua.DoString("return delivered").at(0).AsInteger() < kLuaLoads) {
      world.stepper.Frames(1);
      ++frames;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLuaLoads);
  // kAvgIterations divides the sum by the iterations: 30 frames over 10 iterations are reported as
  // 3.
  state.counters["frames_per_run"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  // The rate flag gives requests per second over all iterations and kInvert turns that into
  // seconds per request: an iteration of 5 ms comes out as 5 ms / 10,000 = 0.5 us.
  state.counters["time_per_request"] = benchmark::Counter(
      static_cast<double>(kLuaLoads),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["records_made"] = artifact::resources::LoadStatesMade() - made;
}
BENCHMARK(BM_LuaLoadCached10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The first two strings of a pair must be the names of registered benchmarks, so renaming a
  // function means changing them here as well.
  return bench_support::RunWithRatios(argc, argv,
                                      {{"BM_RmsLoadSyncCached", "BM_LoaderTryGetAssetCounted",
                                        "RMS.LoadSync (cached) vs counted TryGetAsset"}});
}
