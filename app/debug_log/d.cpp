/*
 * Keeps the process-wide debug switch and writes failed assertions to the engine log without
 * consulting it; the shorter Assert forms only choose the text and pause setting for the last one.
 */
#include "app/debug_log/d.h"

#include <atomic>
#include <string>

#include "engine/core/platform.h"

namespace {
// Read by D on any thread while the main thread may switch it.
std::atomic<bool> g_debugMode{false};
}  // namespace

// Relaxed order is enough, since the flag guards no other data.
bool D::IsDebugMode() noexcept { return g_debugMode.load(std::memory_order_relaxed); }

void D::SetDebugMode(bool on) noexcept { g_debugMode.store(on, std::memory_order_relaxed); }

void D::Assert(bool condition) { Assert(condition, "", true); }

void D::Assert(bool condition, std::string_view text) { Assert(condition, text, false); }

void D::Assert(bool condition, std::string_view text, bool pauseOnFail) {
  if (condition) return;
  std::string line = "assert failed! ";
  line.append(text);
  vorta::EngineLog::Write(vorta::LogLevel::Error, line);
  if (pauseOnFail) vorta::Platform::RequestDebuggerPause();
}
