/*
 * Keeps the platform's settings and records in one process-wide PlatformState, which the static
 * Platform methods read and write. The folder strings and the list of opened URLs go through a
 * mutex, while the flags, numbers and enums are separate atomics. The two events are handed out by
 * reference outside that lock. The shipped folder has two spellings, plain and package form, and
 * ResolveShippedUrl turns the second back into the first. Reset puts everything back to the
 * starting values.
 */
#include "engine/core/platform.h"

#include <atomic>
#include <mutex>

#include "engine/log/engine_log.h"

namespace vorta {
namespace {

constexpr std::string_view kPackagePrefix = "jar:file://";
constexpr std::string_view kPackageSuffix = "!/assets";

struct PlatformState {
  std::mutex mutex;
  std::string persistent, shipped, app_data;
  std::atomic<PlatformId> kind{PlatformId::Android};
  std::atomic<bool> package_form{false};
  std::atomic<bool> batch{false};
  std::atomic<bool> playing{true};
  std::atomic<int> fps{30};
  std::atomic<bool> never_sleep{false};
  std::atomic<bool> quit{false};
  std::atomic<int> debugger_pauses{0};
  std::atomic<SystemLanguage> language{SystemLanguage::English};
  std::vector<std::string> opened_urls;
  Event<bool> pause_event;
  Event<> quit_event;
};

// Created on first use and never deleted, so code that runs during static destruction can still
// read it.
PlatformState& State() {
  static PlatformState* s = new PlatformState();
  return *s;
}

// Takes a pointer to member, so one locked accessor serves all three folder strings. The copy is
// made while the lock is held, and the caller keeps no reference into shared state.
std::string Get(std::string PlatformState::*field) {
  std::lock_guard lock(State().mutex);
  return State().*field;
}

void Set(std::string PlatformState::*field, std::string value) {
  std::lock_guard lock(State().mutex);
  State().*field = std::move(value);
}

// Relative, "/"-separated, no empty, "." or ".." parts, no backslashes or colons.
bool IsSafeRelative(std::string_view rel) {
  // Empty text passes because it means the folder itself.
  if (rel.empty()) return true;
  if (rel.front() == '/') return false;
  std::size_t start = 0;
  // The bound is <= so that a trailing slash yields one last empty part: for "a/" the second round
  // has start 2 and size 2, the part is empty, and the path is refused.
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view part = rel.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (part.find_first_of("\\:") != std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string Platform::PersistentDataFolder() { return Get(&PlatformState::persistent); }
void Platform::SetPersistentDataFolder(std::string f) {
  Set(&PlatformState::persistent, std::move(f));
}

std::string Platform::ShippedDataFolder() {
  std::string plain = Get(&PlatformState::shipped);
  if (!State().package_form) return plain;
  return std::string(kPackagePrefix) + plain + std::string(kPackageSuffix);
}
void Platform::SetShippedDataFolder(std::string f) { Set(&PlatformState::shipped, std::move(f)); }
void Platform::SetShippedPackageForm(bool on) { State().package_form = on; }
bool Platform::ShippedPackageForm() { return State().package_form; }
std::string Platform::ShippedDataFolderPlain() { return Get(&PlatformState::shipped); }

std::optional<std::string> Platform::ResolveShippedUrl(std::string_view url) {
  std::string plain = Get(&PlatformState::shipped);
  std::string prefix = std::string(kPackagePrefix) + plain + std::string(kPackageSuffix);
  if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  if (rest.empty()) return plain;
  // Without this check "!/assetsX" would pass as a match, since the prefix alone does not end at a
  // path boundary.
  if (rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  if (!IsSafeRelative(rest)) return std::nullopt;
  return rest.empty() ? plain : plain + "/" + std::string(rest);
}

std::string Platform::AppDataFolder() { return Get(&PlatformState::app_data); }
void Platform::SetAppDataFolder(std::string f) { Set(&PlatformState::app_data, std::move(f)); }

std::string Platform::PlatformWord() {
  switch (Kind()) {
    case PlatformId::Desktop: return "PC";
    case PlatformId::IPhone: return "IOS";
    // Shares the final return with any value outside the enum.
    case PlatformId::Android: break;
  }
  return "Android";
}
int Platform::PlatformNumber() { return static_cast<int>(Kind()); }
PlatformId Platform::Kind() { return State().kind.load(); }
void Platform::SetKindForTests(PlatformId kind) { State().kind = kind; }
bool Platform::IsBatchMode() { return State().batch; }
void Platform::SetBatchMode(bool on) { State().batch = on; }
bool Platform::IsPlaying() { return State().playing; }
void Platform::SetPlaying(bool on) { State().playing = on; }

int Platform::TargetFrameRate() { return State().fps; }
// Stored unchecked, so readers must handle zero and negative rates themselves, as Player does
// before dividing.
void Platform::SetTargetFrameRate(int fps) { State().fps = fps; }
bool Platform::NeverSleep() { return State().never_sleep; }
void Platform::SetNeverSleep(bool on) { State().never_sleep = on; }

// Only raises a flag, which stays up until Reset. Player::Run looks at it between frames, so the
// current frame still finishes.
void Platform::RequestQuit() { State().quit = true; }
bool Platform::QuitRequested() { return State().quit; }

Event<bool>& Platform::PauseEvent() { return State().pause_event; }
Event<>& Platform::QuitEvent() { return State().quit_event; }

void Platform::RequestDebuggerPause() { ++State().debugger_pauses; }
int Platform::DebuggerPauseCount() { return State().debugger_pauses; }

SystemLanguage Platform::Language() { return State().language; }
void Platform::SetLanguage(SystemLanguage language) { State().language = language; }

void Platform::OpenURL(const std::string& url) {
  // Logged before the lock is taken, so the mutex is not held during the log call.
  EngineLog::Info("OpenURL: " + url);
  std::lock_guard lock(State().mutex);
  State().opened_urls.push_back(url);
}

std::vector<std::string> Platform::OpenedUrls() {
  std::lock_guard lock(State().mutex);
  return State().opened_urls;
}

void Platform::Reset() {
  auto& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.opened_urls.clear();
    s.persistent.clear();
    s.shipped.clear();
    s.app_data.clear();
  }
  // These values repeat the initialisers in PlatformState, so a changed default must be changed in
  // both places. Each is stored on its own, and a concurrent reader can see some old and some new
  // values.
  s.kind = PlatformId::Android;
  s.package_form = false;
  s.batch = false;
  s.playing = true;
  s.fps = 30;
  s.never_sleep = false;
  s.quit = false;
  s.debugger_pauses = 0;
  s.language = SystemLanguage::English;
  s.pause_event.Clear();
  s.quit_event.Clear();
}

}  // namespace vorta
