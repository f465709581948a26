// The `artifact` client executable: reads its options, sets up the platform, builds the first
// scene and runs frames until the frame limit or a quit request.
#include <cstdio>
#include <string>

#include "client/options.h"
#include "engine/core/platform.h"
#include "engine/core/player.h"
#include "engine/core/version.h"
#include "engine/log/engine_log.h"
#include "engine/core/clock.h"
#include "engine/core/component.h"
#include "engine/core/scene_object.h"

namespace {

// Prints one line per second of frames.
class FrameReporter : public vorta::Behaviour {
 public:
  void OnUpdate() override {
    ++frames_;
    double now = vorta::Clock::RealTime();
    if (now - last_ >= 1.0) {
      std::printf("frame %lld, %d frames in the last %.2f s\n",
                  static_cast<long long>(vorta::Clock::FrameCount()), frames_, now - last_);
      std::fflush(stdout);
      frames_ = 0;
      last_ = now;
    }
  }

 private:
  int frames_ = 0;
  double last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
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
  vorta::Platform::SetPersistentDataFolder(options.persistent);
  vorta::Platform::SetShippedDataFolder(options.shipped);
  vorta::Platform::SetAppDataFolder(options.data);
  vorta::Platform::SetBatchMode(true);
  vorta::EngineLog::SetConsoleEcho(options.debug);

  vorta::PlayerOptions po;
  po.manual_clock = !options.realtime;
  vorta::Player player(po);
  std::printf("artifact (%s)\n", vorta::EngineVersion());
  player.Start("", [](vorta::Scene& scene) {
    scene.CreateObject("FrameReporter")->CreateComponent<FrameReporter>();
  });
  int64_t ran = player.Run(options.frames);
  std::printf("ran %lld frames\n", static_cast<long long>(ran));
  return 0;
}
