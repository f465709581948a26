#pragma once
// A console reporter that also prints, at the end of the run, the ratio of the mean times of
// named benchmark pairs (ours against the floor it is measured against).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  class Pair {
   public:
    Pair(std::string o, std::string f, std::string l)
        : ours(std::move(o)), floor(std::move(f)), label(std::move(l)) {}
    std::string ours;
    std::string floor;
    std::string label;
  };
  explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& p : pairs_) {
      auto ours = times_.find(p.ours);
      auto floor = times_.find(p.floor);
      if (ours != times_.end() && floor != times_.end() && floor->second > 0) {
        std::printf("%s: %.2fx\n", p.label.c_str(), ours->second / floor->second);
      }
    }
  }

 private:
  std::vector<Pair> pairs_;
  std::map<std::string, double> times_;
};

// The main of a benchmark executable: runs the selected benchmarks and prints each pair's ratio.
inline int RunWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
