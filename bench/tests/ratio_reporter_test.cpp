// The ratio lines of the benchmark reporter: from the runs of a plain run, and from the mean
// aggregates when the benchmarks ran with repetitions.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

namespace {

using BenchRun = benchmark::BenchmarkReporter::Run;

BenchRun Iteration(const std::string& name, double ms) {
  BenchRun run;
  run.run_name.function_name = name;
  run.time_unit = benchmark::kMillisecond;
  run.iterations = 2;
  run.real_accumulated_time = 2 * ms / 1000.0;
  run.cpu_accumulated_time = run.real_accumulated_time;
  return run;
}

BenchRun Aggregate(const std::string& name, const char* statistic, double ms) {
  BenchRun run = Iteration(name, ms);
  run.run_type = BenchRun::RT_Aggregate;
  run.aggregate_name = statistic;
  run.repetitions = 3;
  return run;
}

// What the reporter prints after the benchmark table.
std::string RatioLines(const std::vector<std::vector<BenchRun>>& groups) {
  bench_support::RatioReporter reporter({{"BM_Ours", "BM_Floor", "ours / floor"}});
  std::ostringstream table;
  reporter.SetOutputStream(&table);
  reporter.SetErrorStream(&table);
  for (const auto& runs : groups) reporter.ReportRuns(runs);
  const std::size_t end = table.str().size();
  reporter.Finalize();
  return table.str().substr(end);
}

TEST(RatioReporter, PlainRunUsesEachSidesTime) {
  EXPECT_EQ(RatioLines({{Iteration("BM_Ours", 30)}, {Iteration("BM_Floor", 20)}}),
            "ours / floor: 1.50x\n");
  // A side that did not run gives no line.
  EXPECT_EQ(RatioLines({{Iteration("BM_Ours", 30)}}), "");
}

TEST(RatioReporter, RepetitionsUseTheMeanAggregates) {
  // The last repetition of each side alone would give 10 / 40; their means give 30 / 20.
  const std::vector<BenchRun> ours = {Iteration("BM_Ours", 50), Iteration("BM_Ours", 30),
                                      Iteration("BM_Ours", 10)};
  const std::vector<BenchRun> oursStats = {Aggregate("BM_Ours", "mean", 30),
                                           Aggregate("BM_Ours", "median", 30),
                                           Aggregate("BM_Ours", "stddev", 20)};
  const std::vector<BenchRun> floor = {Iteration("BM_Floor", 10), Iteration("BM_Floor", 10),
                                       Iteration("BM_Floor", 40)};
  const std::vector<BenchRun> floorStats = {Aggregate("BM_Floor", "mean", 20),
                                            Aggregate("BM_Floor", "median", 10),
                                            Aggregate("BM_Floor", "stddev", 17)};
  const std::string expected = "ours / floor: 1.50x (means of 3 repetitions)\n";
  EXPECT_EQ(RatioLines({ours, oursStats, floor, floorStats}), expected);
  // Aggregates only, as with --benchmark_display_aggregates_only.
  EXPECT_EQ(RatioLines({oursStats, floorStats}), expected);
}

}  // namespace
