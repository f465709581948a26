// The `artifact` client executable: reads its options, sets up the platform and the client's
// services, builds the first scene (entry object, Lua host, log viewer with --debug) and runs
// frames until the frame limit, a quit request or a quit signal, then prints a summary.
//
// Exit status: 0 when the run ends with no start-up error, 3 when one stands at the end (the
// summary names it), 128 + the signal after SIGINT, SIGTERM or SIGHUP, 2 for bad options, 1
// when the folders cannot be prepared.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/entry/artifact.h"
#include "app/threads/thread_application.h"
#include "client/options.h"
#include "client/quit_signals.h"
#include "client/startup.h"
#include "engine/core/main_thread.h"
#include "engine/core/platform.h"
#include "engine/core/player.h"
#include "engine/core/version.h"
#include "engine/io/files.h"

namespace {

// Folders the run made for options left out; removed at exit.
class ScratchFolders {
 public:
  ~ScratchFolders() {
    for (const std::string& f : made_) vorta::io::DeleteRecursive(f);
  }
  // A fresh empty folder under the system's temporary folder.
  std::string Make(const char* purpose) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("artifact-") + purpose + "-XXXXXX"))
            .string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return {};
    made_.emplace_back(buffer.data());
    return made_.back();
  }

 private:
  std::vector<std::string> made_;
};

constexpr int kStartupErrorStatus = 3;

}  // namespace

int main(int argc, char** argv) {
  // Lines reach a pipe as they are printed (Lua's print included), in order with the engine
  // log's lines on stderr.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  client::Options options;
  std::string error;
  if (!client::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "artifact: %s\n%s", error.c_str(), client::Usage());
    return 2;
  }
  if (options.help) {
    std::printf("%s", client::Usage());
    return 0;
  }
  // The shipped folder is only read: it must exist, and is checked before anything is made.
  if (!options.shipped.empty() && !vorta::io::DirectoryExists(options.shipped)) {
    std::fprintf(stderr, "artifact: --shipped %s: no such folder\n", options.shipped.c_str());
    return 2;
  }
  client::InstallQuitSignals();
  ScratchFolders scratch;
  for (auto [folder, purpose] :
       {std::pair{&options.persistent, "persistent"}, std::pair{&options.shipped, "shipped"},
        std::pair{&options.data, "data"}}) {
    if (folder->empty()) *folder = scratch.Make(purpose);
    if (folder->empty() || !vorta::io::CreateDirectories(*folder, &error)) {
      std::fprintf(stderr, "artifact: cannot prepare the %s folder: %s\n", purpose, error.c_str());
      return 1;
    }
  }
  if (options.debug && !vorta::io::CreateDirectories(options.persistent + "/debugmode", &error)) {
    std::fprintf(stderr, "artifact: cannot create the debugmode folder: %s\n", error.c_str());
    return 1;
  }
  client::ApplyPlatformOptions(options);
  client::InstallServices(client::ContentRootFromOption(options.content));

  vorta::PlayerOptions po;
  po.manual_clock = !options.realtime;
  vorta::Player player(po);
  Kestrune::Utilities::ThreadApplication::InstallStartupHook(player);
  std::printf("artifact (%s)\n", vorta::EngineVersion());
  std::fflush(stdout);
  const bool logViewer = options.debug;
  player.Start("", [logViewer](vorta::Scene& scene) { client::BuildFirstScene(scene, logViewer); });

  int64_t ran = 0;
  if (options.realtime) {
    ran = player.Run(options.frames);
  } else {
    // Manual clock: frames do not wait, so give the HTTP thread a moment between frames in
    // which it has handed nothing over yet.
    while ((options.frames < 0 || ran < options.frames) && !vorta::Platform::QuitRequested() &&
           !player.IsShutDown()) {
      player.RunFrame();
      ++ran;
      if (vorta::PendingMainThreadPosts() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    player.Shutdown();
  }
  const int quitSignal = client::QuitSignal();
  std::string summary = client::Summary(ran);
  if (quitSignal != 0) summary += ", ended by " + client::SignalName(quitSignal);
  std::fflush(stdout);
  std::printf("artifact: %s\n", summary.c_str());
  if (quitSignal != 0) return 128 + quitSignal;
  return Artifact::startupError.empty() ? 0 : kStartupErrorStatus;
}
