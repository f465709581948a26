// 100 files of 1 MiB from the loopback test server, each checked by MD5: the download utility
// (two downloads at a time, as the package downloader runs them; every file synced before its
// rename; frames run back to back on the real clock) against one curl process fetching the same
// 100 URLs followed by one md5sum over the files, and against the same fetch with every file
// synced afterwards (equal durability).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bundles/file_digests.h"
#include "bundles/settings.h"
#include "patch/download_util.h"
#include "engine/core/player.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace {

using AssetSystem::DownloadUtil;

constexpr int kFiles = 100;
constexpr size_t kSize = size_t{1} << 20;
constexpr int kSlots = 2;

std::string Name(int i) { return "f" + std::to_string(i) + ".bin"; }

struct Site {
  Site() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      unsetenv(name);
    }
    std::string body(kSize, '\0');
    for (int f = 0; f < kFiles; ++f) {
      for (size_t i = 0; i < kSize; ++i) body[i] = static_cast<char>(i * 131 + (i >> 12) + f * 7);
      md5[Name(f)] = artifact::bundles::FileMd5(dir.Write("site/" + Name(f), body).string());
    }
    server.ServeFolder(dir / "site");
  }
  testing_support::TempDir dir;
  testing_support::HttpServer server;
  std::map<std::string, std::string> md5;
};

Site& TheSite() {
  static Site site;
  return site;
}

void BM_DownloadUtilWithMd5(benchmark::State& state) {
  Site& site = TheSite();
  // The real clock, as the client runs: the attempt time-outs count real seconds.
  vorta::PlayerOptions options;
  options.manual_clock = false;
  vorta::Player player(options);
  player.RunFrame();
  const std::string folder = (site.dir / "util").generic_string();
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    int next = 0, running = 0, completed = 0;
    bool failed = false;
    const auto start = [&] {
      const std::string name = Name(next++);
      ++running;
      DownloadUtil::CheckFileFunc check = [&site, name](const std::string& path,
                                                        DownloadUtil::CheckAnswerFunc answer) {
        return DownloadUtil::ChecMD5(path, std::move(answer), site.md5[name]);
      };
      AssetSystem::Settings::StartCoroutine(DownloadUtil::Download(
          site.server.Url("/"), folder, name,
          [&](eDownloadMessage msg) {
            --running;
            ++completed;
            failed = failed || msg != eDownloadMessage::DownloadCompleted;
          },
          {}, std::move(check)));
    };
    while (completed < kFiles && !failed) {
      while (running < kSlots && next < kFiles) start();
      player.RunFrame();
      std::this_thread::yield();
    }
    if (failed) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * kSize));
}

// One curl process for all URLs, then one md5sum over the files; `sync` adds an fsync of
// every file.
void CurlAndMd5sum(benchmark::State& state, bool sync) {
  Site& site = TheSite();
  const std::filesystem::path folder = site.dir / "curl";
  std::string fetch = "curl -s -f";
  std::string digest = "md5sum";
  for (int f = 0; f < kFiles; ++f) {
    const std::string out = (folder / Name(f)).string();
    fetch += " -o '" + out + "' '" + site.server.Url("/" + Name(f)) + "'";
    digest += " '" + out + "'";
  }
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (std::system(fetch.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    if (sync) {
      for (int f = 0; f < kFiles; ++f) {
        const int fd = ::open((folder / Name(f)).c_str(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("fsync failed");
        if (fd >= 0) ::close(fd);
      }
    }
    std::FILE* pipe = ::popen(digest.c_str(), "r");
    int matched = 0;
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
      const std::string text(line);
      const std::string name = std::filesystem::path(text.substr(34, text.size() - 35)).filename();
      matched += text.substr(0, 32) == site.md5[name] ? 1 : 0;
    }
    if (!pipe || ::pclose(pipe) != 0 || matched != kFiles) {
      state.SkipWithError("md5sum failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * kSize));
}

void BM_CurlThenMd5sum(benchmark::State& state) { CurlAndMd5sum(state, false); }
void BM_CurlSyncThenMd5sum(benchmark::State& state) { CurlAndMd5sum(state, true); }

BENCHMARK(BM_DownloadUtilWithMd5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlThenMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlSyncThenMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunWithRatios(
      argc, argv,
      {
          {"BM_DownloadUtilWithMd5/real_time", "BM_CurlThenMd5sum/real_time",
           "download utility / curl + md5sum"},
          {"BM_DownloadUtilWithMd5/real_time", "BM_CurlSyncThenMd5sum/real_time",
           "download utility / curl + fsync per file + md5sum"},
      });
}
