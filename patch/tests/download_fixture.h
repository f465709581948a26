#pragma once
// The download utility against a loopback server, one test at a time: the hub on its defaults
// with its debug lines on and its log lines recorded, the thread snapshot on test folders, no
// proxy from the environment, and frames on the manual clock that keep the attempt time-out
// out of reach. Frames are short; tests that wait through retries make them long while no
// server handles a request, so the waits pass in a few frames.
//
// The manual clock moves by frames, the loopback server by real time: an attempt has 1,800
// short frames, which is enough unless more connections arrive at once than the test server
// queues (a refused connection is tried again a second later). Tests keep to a few at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/compression/compress_manager.h"
#include "app/threads/thread_application.h"
#include "bundles/settings.h"
#include "engine/core/clock.h"
#include "engine/core/main_thread.h"
#include "engine/io/files.h"
#include "engine/net/web_request.h"
#include "patch/download_util.h"
#include "testing/frame_stepper.h"
#include "testing/http_server.h"
#include "testing/log_capture.h"
#include "testing/tcp_peer.h"
#include "testing/temp_dir.h"

namespace patch_test {

using AssetSystem::DownloadUtil;
using AssetSystem::Settings;
using Bytes = std::vector<uint8_t>;

inline constexpr double kShortFrame = 1.0 / 30;
inline constexpr double kLongFrame = 0.25;

inline void ClearProxyVariables() {
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    if (std::getenv(name) != nullptr) unsetenv(name);
  }
}

// Writes a file, making its folder first.
inline bool WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return vorta::io::WriteAllText(path, text);
}

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string Gzip(std::string_view plain) {
  return ToText(*CompressManager::Inst().Compress(ToBytes(plain), eCompress::GZip));
}

// Every completion a download reported.
class Completions {
 public:
  DownloadUtil::CompletedFunc Callback() {
    return [this](eDownloadMessage msg) { messages.push_back(msg); };
  }
  bool Any() const { return !messages.empty(); }
  std::vector<eDownloadMessage> messages;
};

class LogLine {
 public:
  LogLine(eLogType t, std::string s) : type(t), text(std::move(s)) {}
  eLogType type;
  std::string text;
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyVariables();
    artifact::bundles::RestoreHubDefaults();
    using Kestrune::Utilities::ThreadApplication;
    ThreadApplication::SetPersistentDataPath((dir / "persistent").generic_string());
    ThreadApplication::SetStreamingAssetsPath((dir / "shipped").generic_string());
    Settings::LogFunction = [this](const std::string& text, eLogType type) {
      lines.emplace_back(type, text);
    };
    const Settings::GetBoolFunc table = Settings::GetBool;
    Settings::GetBool = [table](eBoolVarFlag flag) {
      return flag == eBoolVarFlag::LogDebugInfo || table(flag);
    };
    stepper.Frames(1);
  }
  void TearDown() override {
    server.ReleaseStalls();
    vorta::WebRequest::SetExtraCaFile("");
    DownloadUtil::ADD_TIMESTAMP = true;
    DownloadUtil::ADD_NO_CACHE_HEADER = false;
    artifact::bundles::RestoreHubDefaults();
  }

  // Requests the test's servers are handling.
  virtual int ServerInFlight() const { return server.InFlight(); }
  // Runs frames until `done` holds; false after 60 s of real time (a safety net for a hung
  // test, not a timing check).
  bool Drive(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // While a request travels (sent, not yet held by a test server, or answered and not yet
      // read) the clock holds, so a slow machine never turns into an attempt time-out.
      const bool travelling = vorta::WebRequest::TransfersInFlight() > ServerInFlight();
      const double frame = long_frames && ServerInFlight() == 0 ? kLongFrame : kShortFrame;
      stepper.Frame(travelling ? 0.0 : frame);
      if (done()) return true;
      if (vorta::PendingMainThreadPosts() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return false;
  }
  // Starts `task` on the hub's task host and runs frames until it has reported, then a few
  // more, so that a second report would show.
  void Run(vorta::Enumerator task, const Completions& done) {
    Settings::StartCoroutine(std::move(task));
    ASSERT_TRUE(Drive([&] { return done.Any(); }));
    stepper.Frames(3);
  }
  // Runs a download of its own and gives its one outcome.
  template <class MakeTask>
  eDownloadMessage RunOne(MakeTask make) {
    Completions done;
    Run(make(done.Callback()), done);
    EXPECT_EQ(done.messages.size(), 1u);
    return done.messages.empty() ? eDownloadMessage::Unknown : done.messages.front();
  }

  std::string Folder(const std::string& rel) const { return (dir / rel).generic_string(); }
  // Names in a folder of the test, sorted.
  std::vector<std::string> Listing(const std::string& rel) const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir / rel)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / rel)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  size_t CountLines(eLogType type, std::string_view text) const {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const LogLine& l) {
      return l.type == type && l.text == text;
    }));
  }
  bool HasLine(std::string_view part) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LogLine& l) { return l.text.find(part) != std::string::npos; });
  }

  testing_support::LogCapture quiet;
  testing_support::TempDir dir;
  testing_support::HttpServer server;
  testing_support::FrameStepper stepper{kShortFrame};
  // Long frames between requests (tests that wait through retries).
  bool long_frames = false;
  std::vector<LogLine> lines;
};

}  // namespace patch_test
