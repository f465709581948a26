#pragma once
// Runs an engine callback; an exception it throws is logged at Exception level and swallowed,
// so the frame goes on.
#include <exception>

#include "engine/log/engine_log.h"

namespace vorta::detail {

template <class F>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
    EngineLog::Exception(std::current_exception());
  }
}

}  // namespace vorta::detail
