// Cost of starting and ending scheduler tasks against the engine's own StartTask, with heap
// allocations per task counted. Batches stay within the scheduler's pool (1024 records kept),
// so once warm a hand-written routine allocates nothing on either path, and a coroutine
// routine allocates only its own frame.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "app/schedulers/coroutine_mgr.h"
#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"

namespace {
using bench_support::OneStep;

constexpr int kBatch = 1000;

class Host : public vorta::Behaviour {};

vorta::Enumerator OneFrame() { co_yield nullptr; }

std::vector<OneStep>& Steps() {
  static std::vector<OneStep> steps(kBatch);
  return steps;
}

// Runs start_all (kBatch tasks) and one frame per iteration; the tasks end in that frame.
template <class StartAll>
void RunBatches(benchmark::State& state, StartAll start_all) {
  vorta::EngineLog::SetConsoleEcho(false);
  vorta::Player player;
  player.Start("bench", vorta::SceneBuilder());
  Host* host = vorta::SceneObject::Create("host")->CreateComponent<Host>();
  for (int warm = 0; warm < 2; ++warm) {
    start_all(host);
    player.RunFrame(1.0 / 30);
  }
  long long allocs = 0;
  for (auto _ : state) {
    const long long before = bench_support::Allocations();
    start_all(host);
    player.RunFrame(1.0 / 30);
    allocs += bench_support::Allocations() - before;
  }
  const double tasks = static_cast<double>(state.iterations()) * kBatch;
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["allocs_per_task"] = static_cast<double>(allocs) / tasks;
  state.counters["ns_per_task"] =
      benchmark::Counter(tasks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EngineStartTask_HandWritten(benchmark::State& state) {
  RunBatches(state, [](Host* h) {
    for (auto& s : Steps()) {
      s.Arm(1);
      h->StartTask(vorta::Enumerator::Borrow(s));
    }
  });
}
BENCHMARK(BM_EngineStartTask_HandWritten)->Unit(benchmark::kMicrosecond);

void BM_StartCoroutineEx_HandWritten(benchmark::State& state) {
  RunBatches(state, [](Host*) {
    for (auto& s : Steps()) {
      s.Arm(1);
      CoroutineMgr::StartCoroutineEx(vorta::Enumerator::Borrow(s));
    }
  });
}
BENCHMARK(BM_StartCoroutineEx_HandWritten)->Unit(benchmark::kMicrosecond);

void BM_StartCoroutineEx_HandWrittenWithNotify(benchmark::State& state) {
  static long long ended = 0;
  RunBatches(state, [](Host*) {
    for (auto& s : Steps()) {
      s.Arm(1);
      CoroutineMgr::StartCoroutineEx(
          vorta::Enumerator::Borrow(s),
          [](CoroutineMgr::CoroutineEx, CoroutineMgr::CrNotifyKind) { ++ended; });
    }
  });
  benchmark::DoNotOptimize(ended);
}
BENCHMARK(BM_StartCoroutineEx_HandWrittenWithNotify)->Unit(benchmark::kMicrosecond);

void BM_EngineStartTask_Coroutine(benchmark::State& state) {
  RunBatches(state, [](Host* h) {
    for (int i = 0; i < kBatch; ++i) h->StartTask(OneFrame());
  });
}
BENCHMARK(BM_EngineStartTask_Coroutine)->Unit(benchmark::kMicrosecond);

void BM_StartCoroutineEx_Coroutine(benchmark::State& state) {
  RunBatches(state, [](Host*) {
    for (int i = 0; i < kBatch; ++i) CoroutineMgr::StartCoroutineEx(OneFrame());
  });
}
BENCHMARK(BM_StartCoroutineEx_Coroutine)->Unit(benchmark::kMicrosecond);

// Tasks that end inside the start call: the record goes straight back to the pool.
void BM_StartCoroutineEx_EndsInFirstStep(benchmark::State& state) {
  RunBatches(state, [](Host*) {
    for (auto& s : Steps()) {
      s.Arm(0);
      CoroutineMgr::StartCoroutineEx(vorta::Enumerator::Borrow(s));
    }
  });
}
BENCHMARK(BM_StartCoroutineEx_EndsInFirstStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
