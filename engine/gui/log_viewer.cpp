/*
 * Subscribes to the engine log on construction and unsubscribes on destruction. Showing and hiding
 * only switch the owner's active flag, so recording goes on.
 */
#include "engine/gui/log_viewer.h"

#include "engine/core/scene_object.h"

namespace vorta {

LogViewer::LogViewer() {
  token_ = EngineLog::Subscribe([this](const std::string& message, const std::string&,
                                       LogLevel level) { Record(message, level); });
}

LogViewer::~LogViewer() { EngineLog::Unsubscribe(token_); }

void LogViewer::Show() { Owner().SetActiveSelf(true); }
void LogViewer::Hide() { Owner().SetActiveSelf(false); }
bool LogViewer::IsShown() const { return Owner().IsActiveSelf(); }

void LogViewer::Record(const std::string& message, LogLevel level) {
  // Dropping the oldest entry before adding keeps the size at or below kCapacity.
  if (entries_.size() == kCapacity) entries_.pop_front();
  entries_.emplace_back(level, message);
}

}  // namespace vorta
