// Pools against making and freeing: ObjectPool New/Store of a 256-byte object against
// new/delete, and ComponentPool GetObject/PoolObject against copying the template (Spawn) and
// destroying the copy. No frame runs inside the loops, so the copy is destroyed at once
// (DestroyNow) rather than at the end of a frame that never comes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

#include "app/resource_management/object_pool.h"
#include "bench/ratio_reporter.h"
#include "engine/assets/spawn.h"
#include "engine/core/component_registry.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/log/engine_log.h"
#include "resources/component_pool.h"

namespace {

class Payload {
 public:
  // The braces zero the array, so new Payload() pays for clearing 256 bytes as well as for the
  // allocation.
  std::array<std::byte, 256> bytes{};
};

void BM_ObjectPoolNewStore(benchmark::State& state) {
  ResourceManagement::ObjectPool<Payload> pool(16, 64);
  // Stores one object before timing starts, so the first measured New() already finds one in the
  // pool. Each pass puts back what it took, and the pool never runs dry.
  pool.Store(pool.New());
  for (auto _ : state) {
    auto obj = pool.New();
    benchmark::DoNotOptimize(obj.get());
    pool.Store(std::move(obj));
  }
}

void BM_NewDelete(benchmark::State& state) {
  for (auto _ : state) {
    auto* obj = new Payload();
    benchmark::DoNotOptimize(obj);
    delete obj;
  }
}

// The least a pooled component can be: DoReset only counts and DoClear does nothing, so the
// measured time is that of the pool and not of the component's own cleanup.
class Pooled : public vorta::Behaviour, public ResourceManagement::IRecycled {
 public:
  VORTA_OBJECT_TYPE("Bench.Pooled")
  void DoReset() override { ++resets; }
  void DoClear() override {}
  int resets = 0;
};

class Scene {
 public:
  // The order matters: Pooled is registered before CreateComponent asks for it, and the player is
  // started before the objects are made. Console echo is turned off first to keep engine log lines
  // out of the benchmark report.
  Scene() {
    vorta::EngineLog::SetConsoleEcho(false);
    vorta::ComponentRegistry::Global().Register<Pooled>();
    player.Start("bench", vorta::SceneBuilder());
    templ = vorta::SceneObject::Create("Template");
    templ->CreateComponent<Pooled>();
    templ->CreateChild("Child");
    holder = vorta::SceneObject::Create("Pool");
  }
  vorta::Player player;
  vorta::SceneObject* templ = nullptr;
  vorta::SceneObject* holder = nullptr;
};

void BM_ComponentPoolGetPool(benchmark::State& state) {
  Scene scene;
  // Declared after scene, so the pool is destroyed first, while the scene's player is still alive.
  ResourceManagement::ComponentPool<Pooled> pool(&scene.holder->GetTransform(), 1, scene.templ,
                                                 vorta::Vector3(), vorta::Quaternion::Identity());
  for (auto _ : state) {
    Pooled* c = pool.GetObject();
    benchmark::DoNotOptimize(c);
    // The object goes back before the next GetObject, so no more than one is out at a time.
    pool.PoolObject(c);
  }
}

void BM_SpawnDestroy(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    vorta::SceneObject* copy =
        vorta::Spawn(scene.templ, vorta::Vector3(), vorta::Quaternion::Identity());
    copy->SetPersistent(true);
    // Looks up the component because GetObject hands one back too; both sides end up with a usable
    // Pooled.
    benchmark::DoNotOptimize(copy->FindComponent<Pooled>());
    vorta::DestroyNow(copy);
  }
}

BENCHMARK(BM_ObjectPoolNewStore);
BENCHMARK(BM_NewDelete);
BENCHMARK(BM_ComponentPoolGetPool);
BENCHMARK(BM_SpawnDestroy);

}  // namespace

// The goals are only text in the labels: a ratio above them does not change the exit code. If the
// pool takes 10 ns and new/delete 40 ns, the first line shows 0.25x.
int main(int argc, char** argv) {
  return bench_support::RunWithRatios(
      argc, argv,
      {
          {"BM_ObjectPoolNewStore", "BM_NewDelete",
           "ObjectPool New/Store / new+delete (goal <= 0.5)"},
          {"BM_ComponentPoolGetPool", "BM_SpawnDestroy",
           "ComponentPool GetObject/PoolObject / Spawn+Destroy (goal <= 0.25)"},
      });
}
