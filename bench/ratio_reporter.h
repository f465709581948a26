#pragma once
// A console reporter that also prints, at the end of the run, the ratio of the mean times of
// named benchmark pairs (ours against the floor it is measured against). With repetitions the
// ratio is that of the two sides' "mean" aggregates, not of one repetition.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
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
      // An aggregate's benchmark_name() carries its statistic; run_name is the benchmark's.
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
        means_[name] = Mean{run.GetAdjustedRealTime(), run.repetitions};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    for (const auto& p : pairs_) {
      auto ours = means_.find(p.ours);
      auto floor = means_.find(p.floor);
      if (ours != means_.end() && floor != means_.end()) {
        if (floor->second.time > 0) {
          out << p.label << ": " << Ratio(ours->second.time / floor->second.time) << "x (means of "
              << ours->second.repetitions;
          if (floor->second.repetitions != ours->second.repetitions) {
            out << " and " << floor->second.repetitions;
          }
          out << " repetitions)\n";
        }
        continue;
      }
      auto ourTime = times_.find(p.ours);
      auto floorTime = times_.find(p.floor);
      if (ourTime != times_.end() && floorTime != times_.end() && floorTime->second > 0) {
        out << p.label << ": " << Ratio(ourTime->second / floorTime->second) << "x\n";
      }
    }
    out.flush();
  }

 private:
  static std::string Ratio(double ratio) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    return text;
  }
  class Mean {
   public:
    double time = 0;
    int64_t repetitions = 0;
  };
  std::vector<Pair> pairs_;
  std::map<std::string, double> times_;  // the last iteration run of each benchmark
  std::map<std::string, Mean> means_;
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
