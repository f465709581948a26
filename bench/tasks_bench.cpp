// Frame-task and frame-loop costs: starting and finishing 100,000 tasks (coroutine and
// hand-written) with heap allocations counted, and one frame with 10,000 behaviours.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/core/player.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"
#include "engine/tasks/task_runner.h"

namespace {
std::atomic<long long> g_allocs{0};
}  // namespace

// Counting replacements of the global allocation functions. GCC sees the malloc inside the
// inlined operator new and wrongly calls the matching free a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kTasks = 100000;

class Host : public vorta::Behaviour {};

vorta::Enumerator OneFrame() { co_yield nullptr; }

class OneStep : public vorta::IEnumerator {
 public:
  bool MoveNext() override { return left_-- > 0; }
  const vorta::Yield& Current() const override { return nothing_; }
  vorta::Yield TakeCurrent() override { return vorta::Yield(); }
  void Arm() { left_ = 1; }

 private:
  int left_ = 0;
  vorta::Yield nothing_;
};

template <class StartAll>
void RunTasks(benchmark::State& state, StartAll start_all) {
  vorta::EngineLog::SetConsoleEcho(false);
  vorta::Player player;
  player.RunFrame(1.0 / 30);
  Host* host = vorta::SceneObject::Create("host")->CreateComponent<Host>();
  start_all(host);  // warm the record pool
  player.RunFrame(1.0 / 30);
  long long allocs = 0;
  for (auto _ : state) {
    long long before = g_allocs.load();
    start_all(host);
    player.RunFrame(1.0 / 30);  // every task finishes
    allocs += g_allocs.load() - before;
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
  state.counters["allocs_per_task"] =
      static_cast<double>(allocs) / static_cast<double>(state.iterations() * kTasks);
  state.counters["ns_per_task"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kTasks),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CoroutineTasks(benchmark::State& state) {
  RunTasks(state, [](Host* h) {
    for (int i = 0; i < kTasks; ++i) h->StartTask(OneFrame());
  });
}
BENCHMARK(BM_CoroutineTasks)->Unit(benchmark::kMillisecond);

void BM_HandWrittenTasks(benchmark::State& state) {
  static std::vector<OneStep> steps(kTasks);
  RunTasks(state, [](Host* h) {
    for (auto& s : steps) {
      s.Arm();
      h->StartTask(vorta::Enumerator::Borrow(s));
    }
  });
}
BENCHMARK(BM_HandWrittenTasks)->Unit(benchmark::kMillisecond);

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
  state.SetItemsProcessed(state.iterations() * kBehaviours);
  state.counters["ns_per_behaviour"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBehaviours),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWith10000Behaviours)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
