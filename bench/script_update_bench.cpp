// The check phase of the Lua script update over 2,000 current scripts of 16 KiB (the list comes
// from the loopback HTTPS test server; nothing needs downloading), against reading the same files
// and computing their MD5 with plain code. The check phase is timed alone, from its first log
// line to its last; the whole update (list download included) and the frames the check phase
// took are reported beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/debug_log/d.h"
#include "app/schedulers/coroutine_mgr.h"
#include "app/utils/common_utils.h"
#include "bench/ratio_reporter.h"
#include "engine/core/platform.h"
#include "engine/core/player.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "engine/net/web_request.h"
#include "resources/kr_resource.h"
#include "resources/rms_global.h"
#include "testing/http_certificates.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kScripts = 2000;
constexpr size_t kSize = 16 * 1024;

std::string Rel(int i) { return "Lua/Logic/s" + std::to_string(i) + ".lua"; }

struct Site {
  Site() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      unsetenv(name);
    }
    vorta::EngineLog::SetConsoleEcho(false);
    std::string list;
    std::string body(kSize, '\0');
    for (int f = 0; f < kScripts; ++f) {
      for (size_t i = 0; i < kSize; ++i) body[i] = static_cast<char>(i * 131 + (i >> 9) + f * 7);
      const std::string path = (dir / Rel(f)).generic_string();
      paths.push_back(path);
      dir.Write(Rel(f), body);
      list += Rel(f) + "|" + CommonUtils::MD5(std::string_view(body)) + "\r\n";
    }
    vorta::WebRequest::SetExtraCaFile(certs.CaFile());
    RMSGlobal::PROJECT_HTTP_ADDRESS() = {"127.0.0.1:" + std::to_string(server.Port())};
    std::string url = RMSGlobal::GetLuaPath("LuaScriptPathList.txt");
    url = url.substr(0, url.find('?'));
    const std::string route = url.substr(url.find('/', url.find("://") + 3));
    server.Route(route, [list](const httplib::Request&, httplib::Response& res) {
      res.set_content(list, "text/plain");
    });
  }
  testing_support::TempDir dir;
  testing_support::TestCertificates certs;
  testing_support::HttpServer server{&certs};
  std::vector<std::string> paths;
};

Site& TheSite() {
  static Site site;
  return site;
}

void BM_UpdateCheckPhase(benchmark::State& state) {
  using Steady = std::chrono::steady_clock;
  Site& site = TheSite();
  vorta::PlayerOptions options;
  options.manual_clock = false;
  vorta::Player player(options);
  player.Start("bench", vorta::SceneBuilder());
  vorta::Platform::SetPersistentDataFolder(site.dir.str());
  // The phase's first line goes through D, so debug mode is on; it adds no line to the phase.
  D::SetDebugMode(true);
  Steady::time_point checkStart, checkEnd;
  bool inCheck = false;
  int64_t checkFrames = 0;  // frames in which the check phase ran
  const int token = vorta::EngineLog::Subscribe(
      [&](const std::string& message, const std::string&, vorta::LogLevel) {
        if (message == "Check Local Lua File") {
          checkStart = Steady::now();
          inCheck = true;
          ++checkFrames;
        } else if (message == "Check Local Lua File End") {
          checkEnd = Steady::now();
          inCheck = false;
        }
      });
  double updateSeconds = 0;
  for (auto _ : state) {
    bool done = false;
    bool failed = false;
    const Steady::time_point begin = Steady::now();
    CoroutineMgr::StartCoroutineEx(KRResource::UpdateLuaScripts(
        [&] { done = true; }, [&](const std::string&) { failed = true; }));
    while (!done && !failed) {
      if (inCheck) ++checkFrames;
      player.RunFrame();
      std::this_thread::yield();
    }
    if (failed) {
      state.SkipWithError("update failed");
      break;
    }
    updateSeconds += std::chrono::duration<double>(Steady::now() - begin).count();
    state.SetIterationTime(std::chrono::duration<double>(checkEnd - checkStart).count());
  }
  vorta::EngineLog::Unsubscribe(token);
  D::SetDebugMode(false);
  state.counters["check_frames"] =
      benchmark::Counter(static_cast<double>(checkFrames), benchmark::Counter::kAvgIterations);
  state.counters["whole_update_ms"] =
      benchmark::Counter(updateSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateCheckPhase)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlainReadAndMd5(benchmark::State& state) {
  Site& site = TheSite();
  for (auto _ : state) {
    for (const std::string& path : site.paths) {
      const auto bytes = vorta::io::ReadAllBytes(path);
      if (!bytes) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(CommonUtils::MD5(std::span<const uint8_t>(*bytes)));
    }
  }
}
BENCHMARK(BM_PlainReadAndMd5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter(
      {{"BM_UpdateCheckPhase/manual_time", "BM_PlainReadAndMd5",
        "script update check phase / plain read + MD5, 2,000 x 16 KiB (target within 1.3x)"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
