// 10,000 float tweens advanced over 100 frames against a raw loop that evaluates the same ease
// and calls the same setter.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"

namespace {

constexpr int kTweens = 10000;
constexpr int kFrames = 100;
constexpr float kDt = 1.0f / 30;
// The 100 frames cover about 3.33 s of this 5 s duration, so the ease is sampled up to about two
// thirds of its way.
constexpr float kDuration = 100 * kDt * 1.5f;  // none completes within the 100 frames

// Both benchmarks write here through Setter, so they pay for the same std::function call and
// store.
std::vector<float> g_values(kTweens);

std::function<void(float)> Setter(int i) {
  return [i](float v) { g_values[static_cast<std::size_t>(i)] = v; };
}

// Creating the 10,000 tweens is timed along with the frames, just as the raw loop times filling
// its vector.
void BM_Tweens(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kTweens; ++i) {
      vorta::Tweens::To<float>([] { return 0.0f; }, Setter(i), 1.0f, kDuration)
          .SetEase(vorta::Ease::OutQuad);
    }
    for (int f = 0; f < kFrames; ++f) vorta::Tweens::Advance(kDt);
    // The tweens are still running at this point. Without KillAll the next iteration would advance
    // them on top of its own, and the clean-up itself must not count as tween cost.
    state.PauseTiming();
    vorta::Tweens::KillAll();
    vorta::Tweens::Advance(0);  // drops the killed tweens
    state.ResumeTiming();
    benchmark::DoNotOptimize(g_values.data());
  }
}
BENCHMARK(BM_Tweens)->Unit(benchmark::kMillisecond);

class Raw {
 public:
  std::function<void(float)> setter;
  float start = 0, end = 1, elapsed = 0;
};

void BM_RawLoop(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Raw> raws(kTweens);
    for (int i = 0; i < kTweens; ++i) raws[static_cast<std::size_t>(i)].setter = Setter(i);
    for (int f = 0; f < kFrames; ++f) {
      for (Raw& r : raws) {
        r.elapsed += kDt;
        float e = vorta::Evaluate(vorta::Ease::OutQuad, r.elapsed / kDuration);
        r.setter(r.start + (r.end - r.start) * e);
      }
    }
    benchmark::DoNotOptimize(g_values.data());
  }
}
BENCHMARK(BM_RawLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Both names must equal the registered benchmark names, since a pair with a side that has no
  // result prints no line.
  bench_support::RatioReporter reporter(
      {{"BM_Tweens", "BM_RawLoop",
        "tweens / raw ease-and-setter loop, 10,000 floats over 100 frames (target within 2x)"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
