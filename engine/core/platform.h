#pragma once
// The platform the client runs on: data folders, platform identity, frame-rate and sleep
// settings, the application's pause and quit, and the debugger-pause request.
//
// Folders are set by the executable's options or by tests; nothing in code is absolute.
// Getters are safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"

namespace vorta {

// Platform numbers, as Platform::PlatformNumber() reports them.
enum class PlatformId : int {
  Desktop = 1,
  Android = 2,
  IPhone = 8,
};

// The device's system language, as far as the client tells languages apart.
enum class SystemLanguage : int {
  English = 0,
  Chinese = 1,
  ChineseSimplified = 2,
  ChineseTraditional = 3,
  Other = 4,
};

class Platform {
 public:
  // Writable folder that survives between runs.
  static std::string PersistentDataFolder();
  static void SetPersistentDataFolder(std::string folder);
  // Folder of the data shipped with the application. Normally the plain folder; with the
  // package form on it reads "jar:file://" + folder + "!/assets", which files cannot be opened
  // from directly and web requests map back (ResolveShippedUrl).
  static std::string ShippedDataFolder();
  static void SetShippedDataFolder(std::string folder);
  static void SetShippedPackageForm(bool on);
  static bool ShippedPackageForm();
  // The plain shipped folder, whatever the form.
  static std::string ShippedDataFolderPlain();
  // "jar:file://<folder>!/assets/<rest>" of the current shipped folder → "<folder>/<rest>";
  // nothing for any other text. The rest must be a safe relative path (no "..", no root).
  static std::optional<std::string> ResolveShippedUrl(std::string_view url);
  // The application's own data folder.
  static std::string AppDataFolder();
  static void SetAppDataFolder(std::string folder);

  // "Android" and PlatformId::Android: the client behaves as its Android build. Tests may set
  // another kind ("PC" for Desktop, "IOS" for IPhone) to cover the other branches; nothing in
  // the client changes it.
  static std::string PlatformWord();
  static int PlatformNumber();
  static PlatformId Kind();
  static void SetKindForTests(PlatformId kind);
  static bool IsEditor() { return false; }
  // Whether the application runs as a player (default true); false stands for an authoring
  // preview, where content may be evaluated without the game running.
  static bool IsPlaying();
  static void SetPlaying(bool on);
  static bool IsBatchMode();
  static void SetBatchMode(bool on);

  // Frames per second the real clock aims at (default 30).
  static int TargetFrameRate();
  static void SetTargetFrameRate(int fps);
  static bool NeverSleep();
  static void SetNeverSleep(bool on);

  // Asks the run to end after the current frame.
  static void RequestQuit();
  static bool QuitRequested();

  // Raised on the main thread after the behaviours' pause and quit callbacks.
  static Event<bool>& PauseEvent();
  static Event<>& QuitEvent();

  // Asks an attached debugger to pause: nothing happens headless; the requests are counted.
  static void RequestDebuggerPause();
  static int DebuggerPauseCount();

  // The device's language setting (default English).
  static SystemLanguage Language();
  static void SetLanguage(SystemLanguage language);

  // Asks the platform to open a URL in its browser or store. Headless it logs the URL and
  // records it; OpenedUrls() lists the record, oldest first.
  static void OpenURL(const std::string& url);
  static std::vector<std::string> OpenedUrls();

  // Back to defaults: empty folders, Android, English, no opened URLs, plain shipped form, playing,
  // 30 fps, no quit request, no handlers, count 0 (tests).
  static void Reset();
};

}  // namespace vorta
