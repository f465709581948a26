#pragma once
// LogViewer: the in-game log viewer. It records the engine log's main-thread entries from the
// moment it is made (hidden or shown), keeping the newest kCapacity of them; the view itself is
// its scene object, which Show and Hide activate and deactivate. Main thread only.
#include <cstddef>
#include <deque>
#include <string>

#include "engine/core/component.h"
#include "engine/log/engine_log.h"

namespace vorta {

class LogViewer : public Behaviour {
 public:
  VORTA_OBJECT_TYPE("Vorta.LogViewer")

  static constexpr std::size_t kCapacity = 1000;

  class Entry {
   public:
    Entry(LogLevel l, std::string m) : level(l), message(std::move(m)) {}
    LogLevel level;
    std::string message;
  };

  LogViewer();
  ~LogViewer() override;

  void Show();
  void Hide();
  bool IsShown() const;

  const std::deque<Entry>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  void Record(const std::string& message, LogLevel level);

  std::deque<Entry> entries_;
  int token_ = 0;
};

}  // namespace vorta
