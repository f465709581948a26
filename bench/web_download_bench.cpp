// A 64 MiB download from the loopback test server into a file: the engine's web request
// against the curl command line tool fetching the same URL.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/net/web_request.h"
#include "testing/frame_stepper.h"
#include "testing/http_server.h"
#include "testing/http_wait.h"
#include "testing/temp_dir.h"

namespace {

constexpr size_t kSize = 64u << 20;

// Holds the served file and the output folder for both benchmarks.
struct Site {
  Site() {
    std::string body(kSize, '\0');
    // Multiplying by 131 alone would repeat every 256 bytes; the shifted term changes the pattern
    // every 4096 bytes. Byte 0 is 0, while byte 4096 is 1.
    for (size_t i = 0; i < kSize; ++i) body[i] = static_cast<char>(i * 131 + (i >> 12));
    dir.Write("site/big.bin", body);
    // Made up front because curl does not create missing folders for -o.
    std::filesystem::create_directories(dir / "out");
    server.ServeFolder(dir / "site");
  }
  // Declared before the server so that it is destroyed after it, and the served folder outlives
  // the server.
  testing_support::TempDir dir;
  testing_support::HttpServer server;
};

Site& TheSite() {
  static Site site;
  return site;
}

void BM_WebRequestToFile(benchmark::State& state) {
  Site& site = TheSite();
  testing_support::FrameStepper frames;
  std::filesystem::path out = site.dir / "out" / "engine.bin";
  for (auto _ : state) {
    auto request = vorta::WebRequest::Get(site.server.Url("/big.bin"));
    request->SetTarget(std::make_shared<vorta::FileTarget>(out));
    request->Send();
    // The order of the tests matters: file_size throws when the file is absent, so it is asked
    // only after the request is done and successful.
    if (!testing_support::RunFramesUntil(
            frames, [&] { return request->IsDone(); }, 120) ||
        !request->IsOk() || std::filesystem::file_size(out) != kSize) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_CurlToolToFile(benchmark::State& state) {
  Site& site = TheSite();
  std::string out = (site.dir / "out" / "tool.bin").string();
  // With -f curl exits with an error on an HTTP failure status, where it would otherwise save the
  // error page and return 0.
  std::string command = "curl -s -f -o '" + out + "' '" + site.server.Url("/big.bin") + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0 || std::filesystem::file_size(out) != kSize) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// Wall time is the fair measure here, since curl works in a child process whose CPU time is not
// charged to the benchmark thread.
BENCHMARK(BM_WebRequestToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurlToolToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
