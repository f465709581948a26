/*
 * Subscribes a callback to the engine log that appends to a list guarded by a mutex; the queries
 * copy or count that list under the same mutex. The destructor ends the subscription and puts the
 * console echo back.
 */
#include "testing/log_capture.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/core/main_thread.h"

namespace testing_support {

struct LogCapture::Records {
  std::mutex mutex;
  std::vector<Entry> entries;
};

LogCapture::LogCapture(bool mute_console) : records_(std::make_shared<Records>()) {
  // Read before muting, so the destructor restores what was in force earlier; nested captures
  // therefore unwind correctly in reverse order.
  restore_echo_ = vorta::EngineLog::ConsoleEcho();
  if (mute_console) vorta::EngineLog::SetConsoleEcho(false);
  token_ = vorta::EngineLog::SubscribeAnyThread(
      [records = records_](const std::string& m, const std::string& s, LogLevel l) {
        // Asked inside the callback, on the thread that logs, because a later query could not find
        // it out.
        bool main = vorta::IsMainThread();
        std::lock_guard lock(records->mutex);
        records->entries.emplace_back(l, m, s, main);
      });
}

LogCapture::~LogCapture() {
  vorta::EngineLog::UnsubscribeAnyThread(token_);
  vorta::EngineLog::SetConsoleEcho(restore_echo_);
}

// Returns a copy, so the caller can walk it while other threads keep logging.
std::vector<LogCapture::Entry> LogCapture::Entries() const {
  std::lock_guard lock(records_->mutex);
  return records_->entries;
}

std::vector<std::string> LogCapture::Messages() const {
  std::lock_guard lock(records_->mutex);
  std::vector<std::string> out;
  for (auto& e : records_->entries) out.push_back(e.message);
  return out;
}

// Counts entries, not occurrences: a message holding the text twice adds one, and an empty text
// matches every entry.
std::size_t LogCapture::Count(std::string_view text) const {
  std::lock_guard lock(records_->mutex);
  return std::count_if(records_->entries.begin(), records_->entries.end(),
                       [&](const Entry& e) { return e.message.find(text) != std::string::npos; });
}

std::size_t LogCapture::Count(LogLevel level) const {
  std::lock_guard lock(records_->mutex);
  return std::count_if(records_->entries.begin(), records_->entries.end(),
                       [&](const Entry& e) { return e.level == level; });
}

std::size_t LogCapture::Count(LogLevel level, std::string_view text) const {
  std::lock_guard lock(records_->mutex);
  return std::count_if(records_->entries.begin(), records_->entries.end(), [&](const Entry& e) {
    return e.level == level && e.message.find(text) != std::string::npos;
  });
}

void LogCapture::Clear() {
  std::lock_guard lock(records_->mutex);
  records_->entries.clear();
}

}  // namespace testing_support
