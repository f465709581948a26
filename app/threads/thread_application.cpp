/*
 * Keeps one process-wide record of the main thread's id and the platform values, filled by a
 * start-up hook and read through static accessors. The id, editor flag and platform number are
 * atomics, while the three paths are plain strings handed out by reference. A path must therefore
 * be in place before other threads read it, and setting one again changes the string behind
 * references already given out.
 */
#include "app/threads/thread_application.h"

#include <utility>

#include "engine/core/platform.h"
#include "engine/core/player.h"

namespace Kestrune::Utilities {
namespace {

struct Snapshot {
  std::atomic<std::thread::id> main_thread{};
  std::atomic<bool> is_editor{false};
  std::atomic<int> platform{0};
  std::string persistent_data_path;
  std::string data_path;
  std::string streaming_assets_path;
};

// Created on first use, which C++ makes thread-safe for a local static, and not deleted, so path
// references stay valid even while other statics are destroyed at exit.
Snapshot& State() {
  static Snapshot* s = new Snapshot();
  return *s;
}

}  // namespace

void ThreadApplication::InitializeThreadAppication() {
  Snapshot& s = State();
  // Stores the caller's own id, so this must run on the thread that is to count as the main one.
  s.main_thread.store(std::this_thread::get_id());
  s.is_editor.store(vorta::Platform::IsEditor());
  s.persistent_data_path = vorta::Platform::PersistentDataFolder();
  s.data_path = vorta::Platform::AppDataFolder();
  s.streaming_assets_path = vorta::Platform::ShippedDataFolder();
  s.platform.store(vorta::Platform::PlatformNumber());
}

void ThreadApplication::InstallStartupHook(vorta::Player& player) {
  player.SetStartupHook(&ThreadApplication::InitializeThreadAppication);
}

bool ThreadApplication::IsMainThread() {
  // A default id equals no running thread's id, so the comparison fails until one is stored.
  return State().main_thread.load() == std::this_thread::get_id();
}

std::thread::id ThreadApplication::mMainThread() { return State().main_thread.load(); }
void ThreadApplication::SetMainThread(std::thread::id id) { State().main_thread.store(id); }
bool ThreadApplication::isEditor() { return State().is_editor.load(); }
void ThreadApplication::SetIsEditor(bool on) { State().is_editor.store(on); }
const std::string& ThreadApplication::persistentDataPath() { return State().persistent_data_path; }
void ThreadApplication::SetPersistentDataPath(std::string path) {
  State().persistent_data_path = std::move(path);
}
const std::string& ThreadApplication::dataPath() { return State().data_path; }
void ThreadApplication::SetDataPath(std::string path) { State().data_path = std::move(path); }
const std::string& ThreadApplication::streamingAssetsPath() {
  return State().streaming_assets_path;
}
void ThreadApplication::SetStreamingAssetsPath(std::string path) {
  State().streaming_assets_path = std::move(path);
}
int ThreadApplication::platform() { return State().platform.load(); }
void ThreadApplication::SetPlatform(int number) { State().platform.store(number); }

}  // namespace Kestrune::Utilities
