#pragma once
// Log capture for tests: records every engine log entry, from any thread, while it lives, and
// optionally mutes the console.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log/engine_log.h"

namespace testing_support {

class LogCapture {
 public:
  using LogLevel = vorta::LogLevel;

  class Entry {
   public:
    Entry(LogLevel l, std::string m, std::string s, bool main)
        : level(l), message(std::move(m)), stack_trace(std::move(s)), on_main_thread(main) {}
    LogLevel level;
    std::string message;
    std::string stack_trace;
    bool on_main_thread;
  };

  explicit LogCapture(bool mute_console = true);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> Entries() const;
  std::vector<std::string> Messages() const;
  // Entries whose message contains `text` (at `level`, when given).
  std::size_t Count(std::string_view text) const;
  std::size_t Count(LogLevel level) const;
  std::size_t Count(LogLevel level, std::string_view text) const;
  bool Contains(std::string_view text) const { return Count(text) > 0; }
  void Clear();

 private:
  // Shared with the subscription, which a worker may still be running after this ends.
  struct Records;
  std::shared_ptr<Records> records_;
  int token_ = 0;
  bool restore_echo_ = false;
};

}  // namespace testing_support
