// Frame-task and frame-loop costs: starting and finishing 100,000 tasks (coroutine and
// hand-written) with heap allocations counted, and one frame with 10,000 behaviours.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"
#include "engine/tasks/task_runner.h"

namespace {
using bench_support::OneStep;

// Measures the cost of many short tasks and of many per-frame callbacks. RunTasks does the set-up,
// warm-up and counting for both kinds of task, which differ only in the function that starts a
// batch. A timed iteration starts one full batch and steps one frame, in which the batch ends, so
// no tasks pile up between iterations. The behaviour benchmark starts no tasks and only steps
// frames.
constexpr int kTasks = 100000;

class Host : public vorta::Behaviour {};

// Suspends once and ends when resumed, the shortest coroutine that still has to wait.
vorta::Enumerator OneFrame() { co_yield nullptr; }

// start_all must start exactly kTasks tasks on the host, because the per-task figures divide by
// that number.
template <class StartAll>
void RunTasks(benchmark::State& state, StartAll start_all) {
  vorta::EngineLog::SetConsoleEcho(false);
  vorta::Player player;
  player.RunFrame(1.0 / 30);
  Host* host = vorta::SceneObject::Create("host")->CreateComponent<Host>();
  start_all(host);  // warm the record pool
  // Finishes the warm-up batch, so that none of it runs into the first timed frame.
  player.RunFrame(1.0 / 30);
  long long allocs = 0;
  for (auto _ : state) {
    long long before = bench_support::Allocations();
    start_all(host);
    player.RunFrame(1.0 / 30);  // every task finishes
    allocs += bench_support::Allocations() - before;
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
  state.counters["allocs_per_task"] =
      static_cast<double>(allocs) / static_cast<double>(state.iterations() * kTasks);
  // The rate is tasks per second, and inverting it gives seconds per task: 100,000 tasks in 10 ms
  // show as 100n.
  state.counters["ns_per_task"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kTasks),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CoroutineTasks(benchmark::State& state) {
  RunTasks(state, [](Host* h) {
    for (int i = 0; i < kTasks; ++i) h->StartTask(OneFrame());
  });
}
BENCHMARK(BM_CoroutineTasks)->Unit(benchmark::kMillisecond);

void BM_HandWrittenTasks(benchmark::State& state) {
  // Static and never resized, so the steps keep their addresses and outlive the tasks that use
  // them. The same steps serve every batch, hence the Arm before each start.
  static std::vector<OneStep> steps(kTasks);
  RunTasks(state, [](Host* h) {
    for (auto& s : steps) {
      s.Arm();
      h->StartTask(vorta::Enumerator::Borrow(s));
    }
  });
}
BENCHMARK(BM_HandWrittenTasks)->Unit(benchmark::kMillisecond);

// Does next to nothing in its two callbacks, so the time measured is mostly that of calling them.
class Spinner : public vorta::Behaviour {
 public:
  void OnUpdate() override { benchmark::DoNotOptimize(++count_); }
  void OnLateUpdate() override { benchmark::DoNotOptimize(++count_); }

 private:
  long count_ = 0;
};

void BM_FrameWith10000Behaviours(benchmark::State& state) {
  constexpr int kBehaviours = 10000;
  vorta::EngineLog::SetConsoleEcho(false);
  vorta::Player player;
  player.Start("bench", [](vorta::Scene& s) {
    for (int i = 0; i < kBehaviours; ++i) s.CreateObject("b")->CreateComponent<Spinner>();
  });
  player.RunFrame(1.0 / 30);  // start callbacks
  for (auto _ : state) player.RunFrame(1.0 / 30);
  // An item is one behaviour in one frame, so ns_per_behaviour covers both its update and its late
  // update.
  state.SetItemsProcessed(state.iterations() * kBehaviours);
  state.counters["ns_per_behaviour"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBehaviours),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWith10000Behaviours)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
