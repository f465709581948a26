// Three 64 MiB packages from the loopback test server, each checked by CRC-32: the package
// process (two download slots, then one) against one curl process fetching the same three
// files followed by zlib's crc32 over them, and against the same with every file synced
// (the process syncs each package before its rename). Each package holds one small wanted
// bundle and one large entry the list does not know, so the unpack after each download is
// small and the figures measure the downloads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/threads/thread_application.h"
#include "bench/ratio_reporter.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/settings.h"
#include "engine/core/player.h"
#include "engine/io/files.h"
#include "patch/runtime_package_tools.h"
#include "patch/tools/package_writer.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace {

using AssetSystem::Package;
using AssetSystem::PackageList;
using AssetSystem::RuntimePackageTools;
using AssetSystem::Settings;

constexpr int kPackages = 3;
// 64 MiB is 67,108,864 bytes. The type is size_t, so kPackages * kFiller, 201,326,592 bytes, is
// also worked out in size_t.
constexpr size_t kFiller = size_t{64} << 20;

// Texts appended piece by piece: GCC 12 warns (-Wrestrict) on a literal + std::string at -O2.
std::string Named(const char* prefix, int i, const char* suffix) {
  std::string name(prefix);
  name += std::to_string(i);
  name += suffix;
  return name;
}
std::string PackName(int i) { return Named("p", i, ".pack"); }
// Bundle(0) is "b0" and PackName(0) is "p0.pack". The pack contents, the served files, the list
// entries and the curl command all take their names from these helpers, so they must keep
// agreeing.
std::string Bundle(int i) { return Named("b", i, ""); }

struct Site {
  Site() {
    // The curl process started through std::system inherits this environment, so a proxy named in
    // one of these variables could come between it and the loopback server.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      unsetenv(name);
    }
    artifact::bundles::RestoreHubDefaults();
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath((dir / "persistent").string());
    std::filesystem::create_directories(dir / "site");
    std::vector<uint8_t> filler(kFiller);
    for (int p = 0; p < kPackages; ++p) {
      for (size_t i = 0; i < kFiller; ++i) {
        // The pattern is fixed, so each run builds the same filler. i * 131 repeats every 256
        // bytes, i >> 12 moves the values on by one every 4,096 bytes, and p * 7 sets the packages
        // apart: in package 0, byte 0 is 0 and byte 4,096 is 1, while package 1 starts with 7.
        filler[i] = static_cast<uint8_t>(i * 131 + (i >> 12) + p * 7);
      }
      const std::string text = "bundle " + std::to_string(p);
      artifact::patch_tools::PackageWriter writer;
      writer.Add(Bundle(p), std::vector<uint8_t>(text.begin(), text.end()));
      writer.Add(Named("filler", p, ""), filler);
      const std::string path = (dir / "site" / PackName(p)).string();
      writer.WriteFile(path);
      auto pack = std::make_shared<Package>();
      pack->FileName = PackName(p);
      pack->Catalog = 1;
      // The package names both of its entries, but only the small one gets an AssetBundleInfo
      // below. A finished run therefore saves one entry per package.
      pack->Bundles = {Bundle(p), Named("filler", p, "")};
      // Length and CRC are read from the finished file, so they describe the very bytes the server
      // sends. A length that cannot be read is recorded as 0.
      pack->FileLength = vorta::io::FileLength(path).value_or(0);
      pack->CRC = Settings::GetFileCRC(path);
      list->Packages.push_back(pack);
      // GetFileMD5 takes a path, so the text of the small bundle goes through a scratch file
      // first. Each package overwrites the same file, and the hash has to be taken before the next
      // one does.
      const std::string scratch = (dir / "scratch").string();
      vorta::io::WriteAllText(scratch, text);
      auto info = std::make_shared<AssetBundleSystem::AssetBundleInfo>();
      info->SetBundleName(Bundle(p));
      info->SetFileName(Bundle(p) + ".vorta3d");
      info->SetFileLength(static_cast<int64_t>(text.size()));
      info->SetMD5(Settings::GetFileMD5(scratch));
      info->SetCatalog(1);
      infos.push_back(info);
    }
    server.ServeFolder(dir / "site");
  }
  // Members are destroyed in reverse order, so the server is gone before the temporary folder it
  // serves from. Keep dir declared ahead of server.
  testing_support::TempDir dir;
  testing_support::HttpServer server;
  std::shared_ptr<PackageList> list = std::make_shared<PackageList>();
  std::vector<std::shared_ptr<AssetBundleSystem::AssetBundleInfo>> infos;
};

// Built on the first call and then shared by the benchmarks of this executable. The callers fetch
// it ahead of their timed loops, so writing the packages is not measured.
Site& TheSite() {
  static Site site;
  return site;
}

void RunProcess(benchmark::State& state, int32_t threadCount) {
  Site& site = TheSite();
  vorta::PlayerOptions options;
  options.manual_clock = false;
  vorta::Player player(options);
  player.RunFrame();
  // Needs TheSite() to have run already, since its constructor sets the persistent data path.
  const std::string bundles = Settings::Get(eVarFlag::AssetBundleFilesPath);
  for (auto _ : state) {
    // Without this, packages or bundles left by the previous iteration could still be on disk and
    // spare the process some work. The removal is part of the measured time, as it is on the curl
    // side.
    std::filesystem::remove_all(Settings::Get(eVarFlag::UnpackTempPath));
    std::filesystem::remove_all(bundles);
    auto next = std::make_shared<AssetBundleSystem::AssetBundleList>();
    next->InitList(false);
    for (const auto& info : site.infos) {
      // The entries are copied for each iteration, so nothing the process changes in them reaches
      // the next iteration or site.infos.
      next->Bundles()->push_back(std::make_shared<AssetBundleSystem::AssetBundleInfo>(*info));
    }
    next->SetDictionaryDirty();
    auto old = std::make_shared<AssetBundleSystem::AssetBundleList>();
    old->InitList(false);
    auto save = std::make_shared<AssetBundleSystem::AssetBundleList>();
    save->InitList(true);
    RuntimePackageTools tools(next, old, save,
                              std::make_shared<std::vector<RuntimePackageTools::Entry>>(), false,
                              threadCount, false, true, false);
    bool failed = false;
    // The flag is sticky: once a message other than DownloadCompleted arrives, a later
    // DownloadCompleted does not clear it.
    tools.OnMessage = [&failed](eDownloadMessage msg) {
      failed = failed || msg != eDownloadMessage::DownloadCompleted;
    };
    vorta::FrameTask task = Settings::StartCoroutine(
        tools.ProcessPackage(site.list, 1, site.server.Url("/"), bundles, false));
    // The task moves forward as frames run, so this thread has to keep calling RunFrame until it
    // ends. The yield gives other threads a chance at the core between frames.
    while (task.IsRunning()) {
      player.RunFrame();
      std::this_thread::yield();
    }
    // Success means no failure message and exactly three saved entries, one small bundle from each
    // package. SkipWithError does not leave the loop by itself, hence the break.
    if (failed || save->Dictionary().size() != kPackages) {
      state.SkipWithError("process failed");
      break;
    }
  }
  // Counts the filler only. The small bundles and the pack format's own bytes are left out on both
  // sides, so the two rates stay comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackages * kFiller));
}

void BM_ProcessPackageTwoSlots(benchmark::State& state) { RunProcess(state, 0); }
void BM_ProcessPackageOneSlot(benchmark::State& state) { RunProcess(state, 1); }

// Reads the file in blocks of the caller's buffer and carries the running CRC from one block to
// the next, so memory use does not grow with the file. A file that cannot be opened gives 0, which
// the caller compares with the expected CRC like any other result.
uint32_t FileCrc(const std::string& path, std::vector<uint8_t>& buffer) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
  }
  std::fclose(file);
  return static_cast<uint32_t>(crc);
}

void CurlAndCrc(benchmark::State& state, bool sync) {
  Site& site = TheSite();
  const std::filesystem::path folder = site.dir / "curl";
  // The command is put together once, off the clock, with an output path and a URL for each
  // package. With -f, an HTTP error status counts as a failed transfer and its error page is not
  // saved as a package.
  std::string fetch = "curl -s -f";
  for (int p = 0; p < kPackages; ++p) {
    fetch += " -o '";
    fetch += (folder / PackName(p)).string();
    fetch += "' '";
    fetch += site.server.Url(Named("/p", p, ".pack"));
    fetch += "'";
  }
  std::vector<uint8_t> buffer(RuntimePackageTools::CHECK_CRC_BUFFER_SIZE);
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    // curl's -o does not create missing folders, so the folder must be back in place before the
    // command runs.
    std::filesystem::create_directories(folder);
    if (std::system(fetch.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    for (int p = 0; p < kPackages; ++p) {
      const std::string path = (folder / PackName(p)).string();
      if (sync) {
        // fsync acts on the file and not on one descriptor's writes, so a fresh read-only
        // descriptor is enough to flush what the curl process wrote.
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("fsync failed");
        if (fd >= 0) ::close(fd);
      }
      if (FileCrc(path, buffer) != static_cast<uint32_t>(site.list->Packages[p]->CRC)) {
        state.SkipWithError("crc mismatch");
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackages * kFiller));
}

void BM_CurlThenCrc32(benchmark::State& state) { CurlAndCrc(state, false); }
void BM_CurlSyncThenCrc32(benchmark::State& state) { CurlAndCrc(state, true); }

// Much of the work happens outside the benchmark thread, in the curl process for one, so CPU time
// of this thread would understate it. UseRealTime also adds "/real_time" to the reported names,
// and the pairs in main must spell that suffix.
BENCHMARK(BM_ProcessPackageTwoSlots)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessPackageOneSlot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlThenCrc32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlSyncThenCrc32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A pair prints its ratio only if both of its benchmarks ran, so a filter that drops one side also
// drops that line. In the last pair, a value above 1 means that one slot is slower than two.
int main(int argc, char** argv) {
  return bench_support::RunWithRatios(
      argc, argv,
      {
          {"BM_ProcessPackageTwoSlots/real_time", "BM_CurlThenCrc32/real_time",
           "package process / curl + crc32"},
          {"BM_ProcessPackageTwoSlots/real_time", "BM_CurlSyncThenCrc32/real_time",
           "package process / curl + fsync per file + crc32"},
          {"BM_ProcessPackageOneSlot/real_time", "BM_ProcessPackageTwoSlots/real_time",
           "one slot / two slots"},
      });
}
