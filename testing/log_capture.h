#pragma once
// Log capture for tests: records every engine log entry while it lives, console muted.
#include "engine/log/engine_log.h"

namespace testing_support {
using LogCapture = vorta::LogCapture;
}  // namespace testing_support
