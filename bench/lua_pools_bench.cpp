// The pooled path against making and destroying copies: KRPool.Get then Recover of a pooled
// instance of a loaded template (a root with three children), against vorta::Spawn plus
// vorta::Destroy of the same template under the same parent (target: at most a quarter of the
// cost). Each iteration does kBatch operations and then runs one frame, so the deferred destroys
// really happen and both sides pay the same frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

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
#include "engine/assets/spawn.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"
#include "engine/lua/value.h"
#include "resources/kr_pool.h"
#include "resources/kr_resource.h"
#include "testing/frame_stepper.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kBatch = 100;
constexpr const char* kOrb = "Assets/ResourcesBuild/Fx/Orb.prefab";

// A running player, the front over one bundle holding the template, and a pool whose template
// and one instance have been made.
class World {
 public:
  World() {
    vorta::EngineLog::SetConsoleEcho(false);
    D::SetDebugMode(false);
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir.str());
    const std::string folder = AssetSystem::Settings::Get(eVarFlag::AssetBundleFilesPath);
    std::filesystem::create_directories(folder);
    vorta::BundleWriter writer;
    writer.Add(kOrb, vorta::AssetType::Template,
               R"({"name":"Orb","children":[{"name":"Core"},{"name":"Glow"},{"name":"Trail"}]})");
    std::string error;
    if (!writer.WriteFile(folder + "/fx.vorta3d", &error)) throw std::runtime_error(error);
    auto entry = std::make_shared<AssetBundleSystem::AssetBundleInfo>();
    entry->SetBundleName("fx");
    entry->SetFileName("fx.vorta3d");
    entry->SetMD5("m");
    vorta::List<std::string> files;
    files.push_back(kOrb);
    entry->SetFiles(std::move(files));
    entry->SetTotalLength(100);
    entry->SetFileLength(100);
    AssetBundleSystem::AssetBundleList list;
    list.InitList(true);
    list.Dictionary()["fx"] = entry;
    list.BuildBunldes();
    AssetSystem::GImpl::ToJsonFile<AssetBundleSystem::AssetBundleList>(
        folder + "/" + std::string(AssetSystem::Settings::MANIFEST_JSON), list);

    stepper.Start();
    AssetBundleLoader& front = AssetBundleLoader::Inst();
    AssetBundleMonitor::Inst();
    front.PrepareLoader();
    testing_support::RunRoutine(front.LoaderOrNull()->Initialize(nullptr, false));
    front.BuildNameMap();

    pool = KRPool::Create("Orb");
    pool->Get(Keep(), vorta::lua::Value());
    if (!stepper.RunUntil([&] { return static_cast<bool>(last); }, 30)) {
      throw std::runtime_error("the template did not load");
    }
    pool->Recover(last.GetOrNull());
  }

  // A host callback that keeps the instance it receives.
  KRResourceLoadCallback Keep() {
    return KRResourceLoadCallback([this](const std::string&, vorta::Ref<vorta::Object> instance,
                                         KRResource::LoadArgs) { last = std::move(instance); });
  }

  testing_support::TempDir dir;
  testing_support::FrameStepper stepper;
  KRPool* pool = nullptr;
  vorta::Ref<vorta::Object> last;
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

void BM_PoolGetRecover(benchmark::State& state) {
  World& world = TheWorld();
  const KRResourceLoadCallback keep = world.Keep();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      world.pool->Get(keep, vorta::lua::Value());
      world.pool->Recover(world.last.GetOrNull());
    }
    world.stepper.Frames(1);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["idle"] = world.pool->Query_PoolItemCount();
}
BENCHMARK(BM_PoolGetRecover);

void BM_SpawnDestroy(benchmark::State& state) {
  World& world = TheWorld();
  vorta::SceneObject* original = world.pool->cache.Get();
  vorta::SceneObject* parent = &world.pool->Owner();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      vorta::SceneObject* copy = vorta::Spawn(original, parent, true);
      benchmark::DoNotOptimize(copy);
      vorta::Destroy(copy);
    }
    world.stepper.Frames(1);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SpawnDestroy);

}  // namespace

int main(int argc, char** argv) {
  const int result = bench_support::RunWithRatios(
      argc, argv,
      {{"BM_PoolGetRecover", "BM_SpawnDestroy", "KRPool Get+Recover vs Spawn+Destroy"}});
  // The loader goes before the statics it unregisters from.
  AssetBundleMonitor::DestroyInst(true);
  AssetBundleLoader::DestroyInst();
  return result;
}
