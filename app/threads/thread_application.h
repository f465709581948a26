#pragma once
// ThreadApplication: the snapshot of the main thread and the platform folders that worker
// threads read instead of asking the engine. Taken once on the main thread, right after the
// first scene's objects are created and before any start callback, frame task or worker runs
// (InstallStartupHook puts it on the player's start-up hook); read from any thread afterwards.
// The setters exist for start-up and tests: they must not run while workers read.
#include <atomic>
#include <string>
#include <thread>

namespace vorta {
class Player;
}

namespace Kestrune::Utilities {

class ThreadApplication {
 public:
  // Records the calling thread as the main thread and copies the platform's folders,
  // editor flag and platform number.
  static void InitializeThreadAppication();
  // Makes `player` take the snapshot between the first scene's creation and start callbacks.
  static void InstallStartupHook(vorta::Player& player);

  // True on the recorded main thread (false before the snapshot).
  static bool IsMainThread();

  static std::thread::id mMainThread();
  static void SetMainThread(std::thread::id id);
  static bool isEditor();
  static void SetIsEditor(bool on);
  static const std::string& persistentDataPath();
  static void SetPersistentDataPath(std::string path);
  // Application data folder.
  static const std::string& dataPath();
  static void SetDataPath(std::string path);
  // Shipped data folder.
  static const std::string& streamingAssetsPath();
  static void SetStreamingAssetsPath(std::string path);
  // The engine's runtime platform number.
  static int platform();
  static void SetPlatform(int number);
};

}  // namespace Kestrune::Utilities
